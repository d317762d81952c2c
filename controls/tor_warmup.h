#pragma once
// The Tor warm-up graph: four onions on a zig-zag path (self, guard, middle,
// the directory of the onion service) that light up one after another as Tor
// starts, builds circuits, publishes the service and becomes reachable, with
// a state word, a headline, a help line, the circuit word and a percentage.
//
// The controls cannot see the engine, so the graph takes the Tor status as a
// position (`GraphStatus`, the engine's status in the same order; the
// application maps one to the other by position) and the hold and readiness
// as plain values.
//
// The decisions are plain functions of the inputs and the phase drawn
// (`warmupLook`), the walk of the phase is a small clocked class
// (`WarmupWalk`), and the drawing is `ZigZagWarmupPainter`.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

// Tor's progress, in order (positions 0 to 4).
enum class GraphStatus { off, starting, bootstrapped, publishing, reachable };
// Why the graph is held although Tor may be up.
enum class GraphHold { none, relay, offline };

struct WarmupInputs {
  GraphStatus status = GraphStatus::off;
  int percent = 0;  // Tor's bootstrap percentage, 0 when unknown
  GraphHold hold = GraphHold::none;
  bool linkReady = false;  // messages can already go out through Tor
  bool operator==(const WarmupInputs&) const = default;
};

// What the graph shows for its inputs and the phase being drawn.
struct WarmupLook {
  bool finishing = false;
  int targetPhase = 0;
  bool held = false, green = false, standby = false;
  ui::Color accent;
  std::string label, headline, help, circuit;
  int displayPct = 0;
  // What the painter is given.
  int active = -1;
  std::vector<int> lit;
  double progress = 0;
};
int warmupTargetPhase(const WarmupInputs& in);
WarmupLook warmupLook(const WarmupInputs& in, int phase);
// The still colour of a graph in standby on the palette in force.
ui::Color warmupStill();
// The hop labels' colour.
ui::Color warmupLabelInk(bool done, bool lit);

// The phase walk: one step towards the target at a time, 1100 ms up and 200 ms
// down, each step told through `onStep`. Starts at its first target.
class WarmupWalk {
 public:
  explicit WarmupWalk(int phase, std::function<void()> onStep = {}) : phase_(phase), onStep_(std::move(onStep)) {}
  int phase() const { return phase_; }
  bool walking() const { return timer_.active(); }
  // Walks to the target; with `jump` the phase becomes the target at once.
  void walkTo(int target, bool jump);
  void cancel() { timer_.cancel(); }

 private:
  int phase_;
  std::function<void()> onStep_;
  rt::Timer timer_;
};

class ZigZagWarmupPainter final : public ui::CustomPainter {
 public:
  static constexpr double kWidth = 296, kHeight = 100;
  ZigZagWarmupPainter(int active, std::vector<int> reached, double progress, bool done, double pulse, double glow);
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // The design space's scale and offset inside a size: fitted, centred.
  static double fitScale(ui::Size size);

  int active;
  std::vector<int> reached;
  double progress;
  bool done;
  double pulse, glow;

 private:
  void drawOnion(ui::Canvas& canvas, int i, ui::Offset c, ui::Color lit) const;
  static void drawPulse(ui::Canvas& canvas, ui::Offset c, double t, double g, ui::Color lit);
  void drawLabel(ui::Canvas& canvas, const char* text, double x, ui::Color ink) const;
};

class TorWarmupGraph final : public ui::StatefulElement {
 public:
  using Props = WarmupInputs;
  explicit TorWarmupGraph(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class TorWarmupGraphState final : public ui::State<TorWarmupGraph> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void didUpdateElement(const TorWarmupGraph& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  int phase() const { return walk_ ? walk_->phase() : 0; }
  double pulse() const { return ctl_ ? ctl_->value() : 0; }
  bool pulsing() const { return ctl_ && ctl_->isAnimating(); }

 private:
  std::shared_ptr<ui::AnimationController> ctl_;
  std::unique_ptr<WarmupWalk> walk_;
  bool reduced_ = false;
};

}  // namespace velmo::controls
