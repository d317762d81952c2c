#pragma once
// The chat page drawn headless over the chat model's real database and
// scripted neighbours: showing it (alone or on a navigator), the virtual
// clock's seconds with the frames they let run, waiting for a condition, and
// finding what it shows by its screen-reader labels.
#include <functional>
#include <optional>
#include <string>

#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "screens/chat_screen.h"
#include "tests/screens/chat_kit.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/focus.h"
#include "ui/navigator.h"

namespace velmo::screens::chat::test {

class ChatPageTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    loc::setDesktopFlag(true);
    host.view().setMotionStillOverride(true);
  }
  void TearDown() override {
    host.setRoot(ui::shrink());
    host.pump();
    ChatTest::TearDown();
  }
  std::shared_ptr<ChatNeighbours> neighbours() { return std::shared_ptr<ChatNeighbours>(std::shared_ptr<void>(), &n); }
  ui::El page(std::optional<std::string> jumpTo = std::nullopt) {
    return ui::make<ChatScreen>({.peerId = kPeer, .n = neighbours(), .jumpToUid = std::move(jumpTo)});
  }
  void show(std::optional<std::string> jumpTo = std::nullopt) {
    host.setRoot(page(std::move(jumpTo)));
    host.pump();
  }
  // The page as the first route of a navigator (the page's pops and pushes land there).
  ui::NavigatorState& showOnNavigator() {
    host.setRoot(ui::make<ui::Navigator>(ui::Key(navKey), {.initialRoutes = {ui::pageRoute([this](ui::BuildContext&) {
                                                             return page();
                                                           })}}));
    host.pump();
    return *navKey.currentState<ui::NavigatorState>();
  }
  // One second on the virtual clock, with the frames and the background steps it lets run.
  void second() {
    clock_->advance(1000);
    for (int i = 0; i < 5; ++i) {
      rt::pumpFor(std::chrono::milliseconds(1));
      host.pump();
    }
  }
  // Pumps the page and the background steps until the condition holds.
  bool until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      rt::pumpFor(std::chrono::milliseconds(1));
      host.pump();
    }
    return done();
  }
  bool shown(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  bool tapOn(const std::string& label) {
    const auto r = host.rectOfLabel(label);
    if (!r) return false;
    host.tap(r->center());
    host.pump();
    return true;
  }
  std::string meta(std::int64_t at, const std::string& rest = "") {
    return loc::hourMinute(loc::LocalTime::fromEpochMs(at)) + rest;
  }
  // A contact column of the peer's row.
  std::int64_t contactInt(const std::string& column) {
    db::Db d = run(dbp->open());
    const auto rows = run(d->query("SELECT * FROM contacts WHERE wrem_id = ?", db::Args{kPeer}));
    return rows.empty() ? -1 : rows.front()[column].intOr(-1);
  }

  ui::HeadlessHost host{{480, 720}};
  ui::GlobalKey navKey;
};

}  // namespace velmo::screens::chat::test
