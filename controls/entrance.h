#pragma once
// Entrance motion: the staggered entrance of items that arrive together
// (StaggerIn, staggerAll, staggerAllIn), the Entrance companion that makes
// sure an entrance never stays stuck at its start, the test of whether
// entrances play at a place (entranceOff), and ShiftInPlace, the glide that
// keeps a row where it was when rows above it come or go.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

// ---- What the lock and the trace tell the entrances ----------------------------------------------------------

// `done` answers whether entrances have been shown already (false until the
// lock gate's first pass; afterwards whether the application is locked), so
// that entrances do not play behind or after the lock. `trace` takes the
// entrance's trace line. The desktop start fills both; without them entrances
// play and the line goes nowhere.
struct EntranceHooks {
  std::function<bool()> done;
  std::function<void(const std::string&)> trace;
};
void setEntranceHooks(EntranceHooks hooks);
// Whether entrances are done (the hook's answer; false without one).
bool entranceDone();

// True when the platform asks for animations to be disabled or for accessible
// navigation (a screen reader drives the screen), or tickers are off at ctx.
bool entranceOff(ui::BuildContext& ctx);

// ---- Entrance ----------------------------------------------------------------------------------------------------

// Plays an entrance controller and puts it at its end when it does not
// advance: after three frames in which its value has not moved, or after its
// duration + 300 ms, writing "entrance put at its end" to the trace and asking
// for a frame. Where entrances are off, the controller is put at its end at once.
class Entrance {
 public:
  Entrance() = default;
  ~Entrance() { dispose(); }
  Entrance(const Entrance&) = delete;
  Entrance& operator=(const Entrance&) = delete;

  void play(ui::BuildContext& ctx, const ui::Controller& controller, std::optional<double> from = std::nullopt);
  void end();
  void dispose();
  bool disposed() const { return *gone_; }

 private:
  void watch(int stalled);
  ui::Controller ctl_;
  ui::View* view_ = nullptr;
  rt::Timer watchdog_;
  double startValue_ = 0;
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
};

// ---- StaggerIn ---------------------------------------------------------------------------------------------------

// Fades the child in and lets it rise from a little below its place, waiting
// `slot` × 30 ms (at most 180 ms) when it arrives with others in one burst; an
// item that comes late in a burst (more than 200 ms in) enters quickly without
// waiting. The child stays in the screen-reader tree throughout.
class StaggerIn final : public ui::StatefulElement {
 public:
  struct Props {
    int slot = 0;
    ui::El child;
  };
  explicit StaggerIn(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;

  // The burst times shared by every StaggerIn of the process (monotonic ms).
  struct Bursts {
    std::optional<std::int64_t> burstBegan;
    std::optional<std::int64_t> latest;
  };
  static Bursts& bursts();
  // What an entrance arriving now in slot `slot` does (the burst times move on).
  struct Plan {
    bool quick = false;
    int delayMs = 0;
    int totalMs = 0;
    double rise = 0;  // the share of its height it rises from
  };
  static Plan plan(int slot, std::int64_t nowMs);
};

// The state of a StaggerIn (tests read how it is drawn).
class StaggerInState final : public ui::State<StaggerIn> {
 public:
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The opacity and the downward shift (in units) it is drawn with now.
  double opacity() const;
  double shiftShare() const;
  bool animates() const { return ctl_ != nullptr; }
  const StaggerIn::Plan& plan() const { return plan_; }

 private:
  Entrance entrance_;
  ui::Controller ctl_;
  ui::Anim shown_;
  rt::ListenerHandle tick_;
  StaggerIn::Plan plan_;
  bool started_ = false;
};

// The children, each wrapped in StaggerIn with slot `from` + its position,
// except flexible spacers and expanded children, which stay as they are.
std::vector<ui::El> staggerAll(std::vector<ui::El> children, int from = 0);
// The children unchanged under reduced motion, else staggerAll of them.
std::vector<ui::El> staggerAllIn(ui::BuildContext& ctx, std::vector<ui::El> children);

// ---- ShiftInPlace ------------------------------------------------------------------------------------------------

// Keeps a row visually in place when rows above it come or go: after its
// first frame and after each change of `slot` it measures where it is (its
// offset to reveal in the nearest scrolling viewport, or its height on screen
// outside one); when it moved by 1 to 1200 units it is drawn where it was and
// glides to its new place along the house curve over `duration`. Key it by
// the row's identity.
class ShiftInPlace final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
    ui::Duration duration{300};  // every use passes motion::shiftInPlace
    int slot = 0;
  };
  explicit ShiftInPlace(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ShiftInPlaceState final : public ui::State<ShiftInPlace> {
 public:
  void initState() override;
  void didUpdateElement(const ShiftInPlace& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // How far below its place the row is drawn now.
  double shift() const;
  std::optional<double> lastPosition() const { return last_; }

 private:
  void measureAfterFrame();
  void measure();
  ui::Controller c_;
  rt::ListenerHandle tick_;
  double offset_ = 0;
  std::optional<double> last_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::controls
