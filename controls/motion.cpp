#include "controls/motion.h"

#include "controls/motion_theme.h"
#include "ui/animated.h"

namespace velmo::controls {

bool reduceMotion(ui::BuildContext& ctx) {
  const ui::ScreenInfo* s = ui::maybeScreenInfoOf(ctx);
  return s != nullptr && s->disableAnimations;
}

ui::El textGround(ui::El page) { return page; }

ui::El wremRouteTransition(ui::BuildContext& ctx, const ui::Anim& animation, ui::El child) {
  const double rise = ui::motionStill(ctx) ? 0.0 : motion::routeRise;
  ui::Anim c = ui::curved(animation, motion::routeCurve(), motion::routeReverseCurve());
  if (rise == 0) return ui::make<ui::FadeTransition>({.opacity = c, .child = std::move(child)});
  auto slide = ui::drive<ui::Offset>(c, [rise](double t) { return ui::Offset{0, rise * (1 - t)}; });
  return ui::make<ui::FadeTransition>(
      {.opacity = c, .child = ui::make<ui::SlideTransition>({.position = slide, .child = std::move(child)})});
}

ui::RoutePtr wremRoute(std::function<ui::El(ui::BuildContext&)> page, ui::RouteSettings settings) {
  ui::ModalRoute::Props p;
  p.builder = [page = std::move(page)](ui::BuildContext& ctx) { return textGround(page(ctx)); };
  p.transitionDuration = motion::routeIn;
  p.reverseTransitionDuration = motion::routeOut;
  // Under reduced motion the fade keeps its time; only the rise goes.
  p.preserveTimingWhenStill = true;
  p.transitionsBuilder = [](ui::BuildContext& ctx, const ui::Anim& a, const ui::Anim&, ui::El child) {
    return wremRouteTransition(ctx, a, std::move(child));
  };
  p.settings = std::move(settings);
  return std::make_shared<ui::ModalRoute>(std::move(p));
}

ui::RoutePtr wremRoute(ui::El page, ui::RouteSettings settings) {
  return wremRoute([page = std::move(page)](ui::BuildContext&) { return page; }, std::move(settings));
}

std::shared_ptr<ui::SpringSimulation> houseSpring(double start, double end, double velocity) {
  return std::make_shared<ui::SpringSimulation>(motion::houseSpring, start, end, velocity, motion::houseTolerance);
}

namespace {
const ui::SpringSimulation& houseCurveSpring() {
  // Made on first use and shared; evaluating it allocates nothing.
  static const auto* sim = new ui::SpringSimulation(motion::houseSpring, 0, 1, 0, ui::Tolerance{0, 0, 0});
  return *sim;
}
}  // namespace

double HouseCurve::transformInternal(double t) const { return houseCurveSpring().x(motion::houseCurveSpan * t); }

const ui::CurvePtr& houseCurve() {
  static const ui::CurvePtr* c = new ui::CurvePtr(std::make_shared<HouseCurve>());
  return *c;
}

}  // namespace velmo::controls
