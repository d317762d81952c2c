#pragma once
// Burn-after-read clocks. A received message with a burn time starts its clock
// when the reader has seen it on screen (or touched it), at the latest 24 hours
// after it was sent (db::burnStartBy). ReadBurns is the keeper of one open
// conversation: it notices which waiting rows are in view and has their clocks
// started ("lit") in the database. The pure helpers compute the waits of a
// screen's burn beat, whether a laid-out row is in view and the countdown text.
// Interface thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/chat/clocks.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::messaging::chat {

// The row anchors of a screen: the mounted row (its element's node) of a
// message id, or none.
using RowAnchors = std::function<ui::BuildContext*(const std::string& id)>;

// Whether a row is in view: its nearest enclosing viewport shows a positive
// width of it and at least half of the smaller of its height and the
// viewport's height. False for a row without a laid-out box or viewport.
bool rowInView(const ui::RenderObject* row);

// The wait of a screen's burn beat while clocks run: to the next whole second
// of now (1 to 1000 ms), shortened to the soonest burn time, never below 0;
// none unless running.
SeenWait burnWait(std::int64_t now, bool running, std::optional<std::int64_t> soonest);
// The same beat when some rows still wait for their reader: starts holds the
// latest start of each; the wait is the shorter of the time to the next start
// and the tick (none when nothing runs and no start lies ahead).
SeenWait burnWaitStarts(std::int64_t now, bool anyLit, std::optional<std::int64_t> soonest,
                        const std::vector<std::int64_t>& starts);
// The countdown text of a time left (ms) in the interface language.
std::string burnLeft(std::int64_t ms);

struct ReadBurnsCalls {
  // True when the app lock is not holding and the container is not the quiet one.
  std::function<bool()> mayLight;
  RowAnchors anchors;
  // Starts the clocks of the ids in the database; answers the burn time of each lit one.
  std::function<rt::Task<std::map<std::string, std::int64_t>>(std::vector<std::string>)> light;
  // True when the screen's clock runs, its route is the current one and mayLight holds.
  std::function<bool()> seen;
  // The ids of the rows on screen that wait for their reader and are not burnt.
  std::function<std::vector<std::string>()> waiting;
  // Runs the callback once after the next frame (and asks for that frame).
  std::function<void(std::function<void()>)> afterFrame;
};

class ReadBurns {
 public:
  explicit ReadBurns(ReadBurnsCalls calls);
  ~ReadBurns();
  ReadBurns(const ReadBurns&) = delete;
  ReadBurns& operator=(const ReadBurns&) = delete;

  // Registers the beat on the screen's clock: every 500 ms while rows wait
  // (later while a back-off runs); after a pause it looks afresh.
  void keepTime(SeenTimers& timers);
  // The list may have moved: one check after the next frame.
  void look();
  // Lights the open rows in view now.
  void check();
  // The reader interacted with a waiting row: it is lit at once (past the
  // back-off and the in-view test, never while lighting is not allowed).
  void touched(const std::optional<std::string>& id);
  void dispose();

  // For the screen's diagnostics and the tests.
  int failures() const;
  std::int64_t notBefore() const;
  const std::set<std::string>& lighting() const;
  const std::set<std::string>& givenUp() const;
  SeenWait nextBeat() const;

  struct State;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace velmo::messaging::chat
