#pragma once
// The shared motion rules: the reduced-motion tests every animation asks when
// it is built, the standard route of pushed pages, the house spring that
// settles drags and arrivals, and the house curve (that spring's first 0.3 s
// as an easing curve). Timings and constants are in motion_theme.h.
#include <functional>
#include <memory>

#include "ui/animation.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::controls {

// True when the nearest screen information of ctx asks for reduced motion;
// false when there is none or the platform does not say. It is the toolkit's
// own test (the one its implicit animations ask), so both read the same.
using ui::motionStill;
// The strict test: true exactly when the platform's screen information says
// animations are disabled.
bool reduceMotion(ui::BuildContext& ctx);

// The ground a pushed page stands on: transparent, so the page's text and
// ink have a ground below them without a colour of their own.
ui::El textGround(ui::El page);

// The standard page route: the page on its text ground, fading in over 280 ms
// along ease-out cubic (back along ease-in cubic) and rising by 3.5 % of its
// height; under reduced motion it only fades, still over 280 ms. The page
// below does not move.
ui::RoutePtr wremRoute(std::function<ui::El(ui::BuildContext&)> page, ui::RouteSettings settings = {});
ui::RoutePtr wremRoute(ui::El page, ui::RouteSettings settings = {});
// The route's transition alone (the fade and the rise, or only the fade).
ui::El wremRouteTransition(ui::BuildContext& ctx, const ui::Anim& animation, ui::El child);

// A spring simulation from start to end with the house spring (mass 1,
// stiffness 520, damping 34), done within 0.005 in distance, 0.001 s and
// 0.05 in velocity; once done it answers exactly `end`.
std::shared_ptr<ui::SpringSimulation> houseSpring(double start, double end, double velocity = 0);

// The house curve: progress(t) is the house spring's position from 0 to 1
// after 0.3 × t seconds (about 1.030 at its peak near t = 0.69); exactly 0 and
// 1 at the ends. One spring simulation, made on first use, serves every call.
class HouseCurve final : public ui::Curve {
 protected:
  double transformInternal(double t) const override;
};
// The one shared house curve.
const ui::CurvePtr& houseCurve();

}  // namespace velmo::controls
