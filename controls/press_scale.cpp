#include "controls/press_scale.h"

#include "controls/key_ring.h"
#include "controls/motion.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/screen.h"

namespace velmo::controls {

std::function<void(Haptic)>& hapticSink() {
  static auto* sink = new std::function<void(Haptic)>();
  return *sink;
}

void haptic(Haptic h) {
  if (auto& sink = hapticSink()) sink(h);
}

// ---- PressScale -----------------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> PressScale::createState() const { return std::make_unique<PressScaleState>(); }

bool PressScaleState::reacts() const { return element().props.onTap || element().props.onLongPress; }

void PressScaleState::set(bool pressed) {
  if (!mounted() || !reacts() || pressed == pressed_) return;
  setState([&] { pressed_ = pressed; });
}

void PressScaleState::tap() {
  const auto& p = element().props;
  if (!p.onTap) return;
  auto run = p.onTap;
  if (p.haptic) haptic(Haptic::selectionClick);
  run();
}

void PressScaleState::longPress() {
  auto run = element().props.onLongPress;
  if (!run) return;
  // The pressed look goes before the action runs.
  set(false);
  haptic(Haptic::mediumImpact);
  run();
}

ui::El PressScaleState::build(ui::BuildContext&) {
  using namespace ui;
  const auto& p = element().props;
  const bool acts = reacts();
  El scaled = make<AnimatedScale>({.scale = pressed_ ? p.scale : 1.0,
                                   .duration = motion::press,
                                   .curve = motion::pressCurve(),
                                   .child = p.child});

  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  if (acts) {
    g.onTapDown = [this](const TapDetails&) { set(true); };
    g.onTapUp = [this](const TapDetails&) { set(false); };
    g.onTapCancel = [this] { set(false); };
  }
  if (p.onTap) g.onTap = [this] { tap(); };
  if (p.onLongPress) {
    g.onLongPress = [this] { longPress(); };
    // The desktop's secondary click is the long press, without the impulse or a press.
    if (Platform::isDesktop()) {
      g.onSecondaryTap = [this] {
        if (mounted() && element().props.onLongPress) {
          auto run = element().props.onLongPress;
          run();
        }
      };
    }
  }
  g.child = scaled;
  El body = make<GestureDetector>(std::move(g));

  KeyRing::Props ring;
  ring.child = body;
  if (p.onTap) ring.onActivate = [this] { tap(); };
  ring.radius = BorderRadius::circular(p.radius);
  ring.hover = acts;
  ring.tip = p.label.value_or("");
  if (p.onLongPress) ring.onMenu = p.onLongPress;
  body = make<KeyRing>(std::move(ring));

  if (p.label) {
    Semantics::Props s;
    s.label = *p.label;
    s.button = true;
    s.container = true;
    if (p.onTap) s.onTap = [this] { tap(); };
    s.child = body;
    body = make<Semantics>(std::move(s));
  }
  return body;
}

// ---- Pressable ------------------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> Pressable::createState() const { return std::make_unique<PressableState>(); }

void PressableState::setScale(double s) {
  if (!mounted() || s == scale_) return;
  setState([&] { scale_ = s; });
}

ui::El PressableState::build(ui::BuildContext& ctx) {
  using namespace ui;
  const bool still = controls::motionStill(ctx);
  const bool down = scale_ < 1;
  El scaled = make<AnimatedScale>({.scale = still ? 1.0 : scale_,
                                   .duration = down ? motion::pressableDown : motion::pressableUp,
                                   .curve = down ? motion::pressableDownCurve() : motion::pressableUpCurve(),
                                   .child = element().props.child});
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  g.onTapDown = [this](const TapDetails&) { setScale(motion::pressableScale); };
  g.onTapUp = [this](const TapDetails&) { setScale(1); };
  g.onTapCancel = [this] { setScale(1); };
  g.onTap = [this] {
    haptic(Haptic::selectionClick);
    if (auto run = element().props.onTap) run();
  };
  g.child = scaled;
  return make<GestureDetector>(std::move(g));
}

}  // namespace velmo::controls
