// The shared motion: the standard page route (fade and rise, only the fade
// under reduced motion, 280 ms both ways), the house spring settling, and the
// house curve's shape and ends.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
namespace motion = velmo::controls::motion;

namespace {

constexpr Color kBelow{0xFF102030};
constexpr Color kPage{0xFFE0C040};

El filled(const std::string& label, Color c) { return semanticsLabel(label, coloredBox(c)); }

struct RouteRig {
  explicit RouteRig(bool still) {
    host.view().setMotionStillOverride(still);
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) {
                                                return filled("below", kBelow);
                                              })}}));
    host.pump();
  }
  NavigatorState& n() { return *nav.currentState<NavigatorState>(); }
  rt::ScopedVirtualClock clock;
  GlobalKey nav;
  HeadlessHost host{{200, 400}};
};

}  // namespace

TEST(WremRoute, APushedPageFadesOver280MsAndRisesOnlyWhenMotionIsAllowed) {
  struct Case {
    bool still;
    double riseAtStart;  // pixels below its place at the first frame
  };
  const Case cases[] = {{false, 400 * motion::routeRise}, {true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.still ? "reduced motion" : "motion");
    RouteRig rig(c.still);
    rt::detach(rig.n().push(controls::wremRoute(filled("page", kPage))), "push");
    rig.host.pump();
    auto at = rig.host.rectOfLabel("page");
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->top, c.riseAtStart, 0.5);
    EXPECT_NEAR(at->height(), 400, 0.01);
    // Half way: still fading (under reduced motion too), below the rest place only with motion.
    rig.host.advance(140);
    at = rig.host.rectOfLabel("page");
    ASSERT_TRUE(at);
    if (c.still) {
      EXPECT_DOUBLE_EQ(at->top, 0);
    } else {
      EXPECT_GT(at->top, 0);
      EXPECT_LT(at->top, c.riseAtStart);
    }
    const Color mid = rig.host.pixel(100, 300);
    EXPECT_NE(mid, kPage);
    EXPECT_NE(mid, kBelow);
    // Arrived at 280 ms: whole and in place.
    rig.host.advance(150);
    at = rig.host.rectOfLabel("page");
    ASSERT_TRUE(at);
    EXPECT_DOUBLE_EQ(at->top, 0);
    EXPECT_EQ(rig.host.pixel(100, 300), kPage);
    EXPECT_EQ(rig.host.pixel(100, 2), kPage);
    EXPECT_TRUE(rig.n().current()->hasArrived());
    // Back: the page fades out over 280 ms as well, and the page below never moved.
    rig.n().pop();
    rig.host.advance(140);
    EXPECT_TRUE(rig.host.rectOfLabel("page"));
    EXPECT_NE(rig.host.pixel(100, 300), kBelow);
    rig.host.advance(160);
    EXPECT_FALSE(rig.host.rectOfLabel("page"));
    EXPECT_EQ(rig.host.pixel(100, 300), kBelow);
    auto below = rig.host.rectOfLabel("below");
    ASSERT_TRUE(below);
    EXPECT_DOUBLE_EQ(below->top, 0);
  }
}

TEST(WremRoute, TheTransitionRisesAlongEaseOutCubic) {
  // The offset is the rise times 1 − easeOutCubic(t); nothing under reduced motion.
  rt::ScopedVirtualClock clock;
  Anim ctl = stoppedAt(0.5);
  HeadlessHost host({100, 200});
  host.setRoot(builder([&](BuildContext& ctx) {
    return controls::wremRouteTransition(ctx, ctl, filled("t", kPage));
  }));
  host.pump();
  auto at = host.rectOfLabel("t");
  ASSERT_TRUE(at);
  EXPECT_NEAR(at->top, 200 * motion::routeRise * (1 - curves::easeOutCubic->transform(0.5)), 1e-6);
  host.view().setMotionStillOverride(true);
  host.pump();
  at = host.rectOfLabel("t");
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->top, 0);
}

TEST(HouseSpring, SettlesAtItsEndWithinTheTolerances) {
  struct Case {
    double start, end, velocity;
  };
  const Case cases[] = {{0.72, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0.5, 1, -3}, {200, 0, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " → " << c.end << " at " << c.velocity);
    auto sim = controls::houseSpring(c.start, c.end, c.velocity);
    EXPECT_DOUBLE_EQ(sim->x(0), c.start);
    EXPECT_DOUBLE_EQ(sim->dx(0), c.velocity);
    EXPECT_FALSE(sim->isDone(0));
    double t = 0;
    while (!sim->isDone(t) && t < 5) t += 0.001;
    ASSERT_LT(t, 2.0) << "never settled";
    // Done means within the distance and velocity tolerances, and then exactly the end.
    EXPECT_DOUBLE_EQ(sim->x(t), c.end);
    EXPECT_EQ(sim->tolerance.distance, 0.005);
    EXPECT_EQ(sim->tolerance.velocity, 0.05);
    EXPECT_EQ(sim->tolerance.time, 0.001);
  }
  // From 0.72 it overshoots a little (under-damped) before it settles.
  auto sim = controls::houseSpring(0.72, 1);
  double peak = 0;
  for (double t = 0; t < 1; t += 0.001) peak = std::max(peak, sim->x(t));
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(peak, 1.02);
}

TEST(HouseCurve, IsTheSpringsFirstThreeTenthsOfASecond) {
  const auto& curve = *controls::houseCurve();
  EXPECT_EQ(curve.transform(0), 0.0);
  EXPECT_EQ(curve.transform(1), 1.0);
  // Where it first reaches 1, and its peak (at half the damped period, 0.2067 s).
  double crossing = -1, peakAt = 0, peak = 0;
  for (int i = 1; i < 1000; ++i) {
    const double t = i / 1000.0, v = curve.transform(t);
    if (crossing < 0 && v >= 1) crossing = t;
    if (v > peak) {
      peak = v;
      peakAt = t;
    }
  }
  // The spring first reaches 1 at 0.1587 s (the damped phase at π − atan(ω_d / 17)), 0.529 of the span.
  EXPECT_NEAR(crossing, 0.529, 0.01);
  EXPECT_NEAR(peakAt, 0.69, 0.01);
  EXPECT_NEAR(peak, 1.030, 0.002);
  EXPECT_NEAR(curve.transform(0.999), 1.008, 0.002);
  // The toolkit's house curve is the same curve.
  for (double t : {0.05, 0.2, 0.5, 0.62, 0.69, 0.9}) {
    EXPECT_NEAR(curve.transform(t), curves::house->transform(t), 1e-12) << t;
  }
  // It rises from 0 without jumping.
  EXPECT_GT(curve.transform(0.01), 0.0);
  EXPECT_LT(curve.transform(0.01), 0.01);
}

TEST(MotionStill, AsksTheNearestScreenInformation) {
  struct Case {
    const char* what;
    bool viewStill;
    std::optional<bool> subtreeDisables;  // a subtree's own screen information
    bool still;
  };
  const Case cases[] = {{"the view moves", false, std::nullopt, false},
                        {"the view is still", true, std::nullopt, true},
                        {"a moving subtree of a still view", true, false, false},
                        {"a still subtree of a moving view", false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool still = !c.still, reduce = !c.still;
    El probe = builder([&](BuildContext& ctx) {
      still = controls::motionStill(ctx);
      reduce = controls::reduceMotion(ctx);
      return sizedBox(1, 1);
    });
    rt::ScopedVirtualClock clock;
    HeadlessHost host({50, 50});
    host.view().setMotionStillOverride(c.viewStill);
    if (c.subtreeDisables) {
      ScreenInfo info;
      info.disableAnimations = *c.subtreeDisables;
      host.setRoot(screenScope(info, probe));
    } else {
      host.setRoot(probe);
    }
    host.pump();
    EXPECT_EQ(still, c.still);
    EXPECT_EQ(reduce, c.still);
  }
}
