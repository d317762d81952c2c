#include "screens/dev_avatar.h"

#include <algorithm>
#include <utility>

#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/paint.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::WremColors;
using DAM = DevAvatarMetrics;

double devTickSide(double size) { return std::clamp(DAM::tickShare * size, DAM::tickMin, DAM::tickMax); }

El devTick(double size) {
  static const auto check = controls::strokePaths({"M6 12l4 4 8-9"});
  return make<Container>(
      {.decoration = BoxDecoration{.color = WremColors::amber(),
                                   .border = Border::all(WremColors::surface(), DAM::tickBorder * size),
                                   .shape = BoxShape::circle},
       .width = size,
       .height = size,
       .child = center(make<controls::StrokeIcon>(
           {.paths = check, .size = DAM::tickCheck * size, .colour = WremColors::surface()}))});
}

std::function<bool()>& devTickGuard() {
  static auto* g = new std::function<bool()>();
  return *g;
}

bool& devTickPopped() {
  static bool popped = false;
  return popped;
}

namespace {

// The amber ring on a square of side s: a blurred glow and, over it, the ring
// stroked with the brand's sweep from the top left to the bottom right.
class DevRingPainter final : public CustomPainter {
 public:
  DevRingPainter() { overflow = 0; }
  void paint(Canvas& canvas, Size size) override {
    const double s = std::min(size.width, size.height);
    const double u = s / 512 * 1.2;
    const Offset c{s / 2, s / 2};
    const double r = 184.3 * u;
    Paint glow = Paint::stroke(controls::DevRingColors::glow.withOpacity(0.35), 51.2 * u);
    glow.blurSigma = 15.4 * u;
    canvas.drawCircle(c, r, glow);
    Paint ring = Paint::stroke(controls::DevRingColors::mid, 38.4 * u);
    ring.shader = Gradient::linear(Alignment::topLeft, Alignment::bottomRight,
                                   {controls::DevRingColors::light, controls::DevRingColors::mid,
                                    controls::DevRingColors::deep});
    canvas.drawCircle(c, r, ring);
  }
  // The ring depends on its size alone.
  bool shouldRepaint(const CustomPainter&) const override { return false; }
};

class DevAvatarState final : public State<DevAvatar> {
 public:
  void initState() override {
    c_ = AnimationController::create(vsync(), {.value = 1.0, .duration = Duration(DAM::popMs), .debugLabel = "dev tick"});
    scale_ = DoubleTween{DAM::popFrom, 1.0}.animate(curved(c_, curves::easeOutBack));
  }
  void didChangeDependencies() override { maybePop(); }
  void didUpdateElement(const DevAvatar&) override { maybePop(); }
  void dispose() override {
    *alive_ = false;
    wait_.cancel();
  }

  El build(BuildContext&) override {
    const auto& p = element().props;
    El disc = excludeSemantics(make<Container>(
        {.decoration = BoxDecoration{.color = WremColors::amberSoft(),
                                     .border = Border::all(WremColors::amber().withOpacity(DAM::borderOpacity),
                                                           DAM::border),
                                     .shape = BoxShape::circle},
         .width = p.size,
         .height = p.size,
         .child = center(make<DevRing>({.side = DAM::ringShare * p.size}))}));
    if (!p.showTick) return disc;
    El tick = make<ScaleTransition>(
        {.scale = scale_,
         .child = make<Semantics>({.label = loc::l10n().devPinned(),
                                   .child = excludeSemantics(devTick(devTickSide(p.size)))})});
    return sizedBox(p.size, p.size,
                    make<Stack>({.children = {disc, make<Positioned>({.bottom = -DAM::tickOverhang,
                                                                       .end = -DAM::tickOverhang,
                                                                       .child = tick})}}));
  }

 private:
  // Offered once a run, to the first placed avatar that asks for it.
  void maybePop() {
    const auto& p = element().props;
    if (!p.popOnce || !p.showTick || devTickPopped()) return;
    devTickPopped() = true;
    const auto& held = devTickGuard();
    if (!held || held()) return;  // behind the lock (or nobody to ask): the tick stays as it is
    if (motionStill(context())) return;
    c_->setValue(0);
    std::weak_ptr<bool> alive = alive_;
    wait_ = rt::Timer::once(DAM::popDelayMs, [this, alive] {
      auto live = alive.lock();
      if (!live || !*live || !mounted()) return;
      rt::detach(c_->forward(), "dev tick pop");
    });
  }

  std::shared_ptr<AnimationController> c_;
  Anim scale_;
  rt::Timer wait_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

El DevRing::build(BuildContext&) const {
  return make<CustomPaint>({.painter = std::make_shared<DevRingPainter>(), .size = Size(props.side, props.side)});
}

std::unique_ptr<StateBase> DevAvatar::createState() const { return std::make_unique<DevAvatarState>(); }

}  // namespace velmo::screens
