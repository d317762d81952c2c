// The animation engine on the virtual clock: curves, springs, controllers,
// muted and paced tickers, reduced motion, implicit animations and the switcher.
#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/animated.h"

using namespace velmo;
using namespace velmo::ui;
using uitest::box;

namespace {

// A frame scheduler driven by hand, for controllers without a view.
struct Frames {
  std::shared_ptr<FrameScheduler> sched = FrameScheduler::create();
  std::shared_ptr<SchedulerTickerProvider> vsync = std::make_shared<SchedulerTickerProvider>(sched);
  rt::VirtualClock& clock;
  explicit Frames(rt::VirtualClock& c) : clock(c) {}
  // Moves the clock in 16 ms steps, running a frame after each when one is asked for.
  void run(int ms) {
    for (int t = 0; t < ms; t += 16) {
      const int step = std::min(16, ms - t);
      clock.advance(step);
      if (sched->frameRequested()) sched->handleFrame(FrameScheduler::nowMs());
    }
  }
};

}  // namespace

TEST(Curves, EndsAreExactAndShapesAreRight) {
  for (const auto& c : {curves::linear, curves::easeIn, curves::easeOut, curves::easeInCubic, curves::easeOutCubic,
                        curves::easeInOutCubic, curves::easeInOutSine, curves::easeOutBack, curves::house}) {
    EXPECT_EQ(c->transform(0), 0.0);
    EXPECT_EQ(c->transform(1), 1.0);
  }
  // The classic Bézier approximations of 1 − (1 − t)³, t³ and the in-out cubic.
  EXPECT_NEAR(curves::easeOutCubic->transform(0.5), 0.875, 0.03);
  EXPECT_NEAR(curves::easeInCubic->transform(0.5), 0.125, 0.03);
  EXPECT_NEAR(curves::easeInOutCubic->transform(0.5), 0.5, 0.03);
  EXPECT_LT(curves::easeInOutCubic->transform(0.2), 0.1);
  EXPECT_GT(curves::easeInOutCubic->transform(0.8), 0.9);
  EXPECT_GT(curves::easeOutBack->transform(0.7), 1.0) << "overshoots before it settles";
  // The house spring overshoots by about 3 % near 0.69 and is still a little above 1 at the end.
  double peak = 0, peakAt = 0;
  for (int i = 1; i < 1000; ++i) {
    const double v = curves::house->transform(i / 1000.0);
    if (v > peak) {
      peak = v;
      peakAt = i / 1000.0;
    }
  }
  EXPECT_NEAR(peak, 1.030, 0.002);
  EXPECT_NEAR(peakAt, 0.69, 0.02);
  EXPECT_NEAR(curves::house->transform(0.99), 1.008, 0.002);
  // Intervals: nothing before the start, everything after the end.
  auto in = interval(0.2, 0.6, curves::linear);
  EXPECT_EQ(in->transform(0.1), 0.0);
  EXPECT_NEAR(in->transform(0.4), 0.5, 1e-9);
  EXPECT_EQ(in->transform(0.8), 1.0);
}

TEST(Springs, SettleExactlyOnTheTarget) {
  const Tolerance house{0.005, 0.001, 0.05};
  SpringSimulation s({1, 520, 34}, 0.72, 1, 0, house);
  EXPECT_NEAR(s.x(0), 0.72, 1e-12);
  EXPECT_FALSE(s.isDone(0.05));
  double t = 0;
  while (!s.isDone(t) && t < 5) t += 0.001;
  EXPECT_LT(t, 1.0);
  EXPECT_EQ(s.x(t), 1.0);
  // A spring started with velocity moves that way first.
  SpringSimulation pushed({1, 520, 34}, 0, 1, -20, house);
  EXPECT_LT(pushed.x(0.01), 0);
  // Critically and over-damped springs do not overshoot.
  SpringSimulation crit(SpringDescription::withDampingRatio(1, 500, 1), 0, 1, 0);
  SpringSimulation over(SpringDescription::withDampingRatio(1, 500, 2), 0, 1, 0);
  for (double x = 0; x < 1; x += 0.01) {
    EXPECT_LE(crit.x(x), 1.0 + 1e-9);
    EXPECT_LE(over.x(x), 1.0 + 1e-9);
  }
}

TEST(Controllers, RunOnTheFrameClock) {
  rt::ScopedVirtualClock clock;
  Frames f(clock.get());
  auto c = AnimationController::create(f.vsync, {.duration = Duration(240), .reverseDuration = Duration(180)});
  std::vector<AnimationStatus> statuses;
  int changes = 0;
  auto hs = rt::listen(c->statusChanges(), [&] { statuses.push_back(c->status()); });
  auto hv = rt::listen(c->changes(), [&] { ++changes; });
  bool done = false;
  c->forward().onDone([&] { done = true; });
  f.run(112);
  EXPECT_NEAR(c->value(), 112.0 / 240, 1e-9);
  EXPECT_TRUE(c->isAnimating());
  EXPECT_NEAR(c->velocity(), 1000.0 / 240, 1e-6);
  f.run(140);
  EXPECT_EQ(c->value(), 1.0);
  EXPECT_TRUE(done);
  EXPECT_FALSE(c->isAnimating());
  EXPECT_FALSE(f.sched->frameRequested()) << "a finished animation asks for no more frames";
  EXPECT_EQ(statuses, (std::vector<AnimationStatus>{AnimationStatus::forward, AnimationStatus::completed}));
  EXPECT_GE(changes, 15);

  c->reverse();
  f.run(96);
  EXPECT_NEAR(c->value(), 1 - 96.0 / 180, 1e-9);
  f.run(100);
  EXPECT_EQ(c->value(), 0.0);
  EXPECT_EQ(c->status(), AnimationStatus::dismissed);
}

TEST(Controllers, RepeatCountsCyclesAndStops) {
  rt::ScopedVirtualClock clock;
  Frames f(clock.get());
  auto c = AnimationController::create(f.vsync, {.duration = Duration(2400)});
  c->repeat(std::nullopt, std::nullopt, false, std::nullopt, 3);
  f.run(1200);
  EXPECT_NEAR(c->value(), 0.5, 1e-9);
  f.run(2400);
  EXPECT_NEAR(c->value(), 0.5, 1e-9);
  EXPECT_TRUE(c->isAnimating());
  f.run(3700);
  EXPECT_FALSE(c->isAnimating());
  EXPECT_EQ(c->value(), 1.0);
  // Back and forth: the second half of each pair runs backwards.
  c->setValue(0);
  c->repeat(std::nullopt, std::nullopt, true);
  f.run(2400 + 600);
  EXPECT_NEAR(c->value(), 0.75, 1e-9);
  c->stop();
  EXPECT_FALSE(f.sched->frameRequested() && c->isAnimating());
}

TEST(Controllers, ReducedMotionMakesNormalAnimationsInstant) {
  rt::ScopedVirtualClock clock;
  Frames f(clock.get());
  f.vsync->setMotionStill(true);
  auto normal = AnimationController::create(f.vsync, {.duration = Duration(300)});
  auto kept = AnimationController::create(f.vsync, {.duration = Duration(300), .behavior = AnimationBehavior::preserve});
  bool done = false;
  normal->forward().onDone([&] { done = true; });
  kept->forward();
  EXPECT_TRUE(done);
  EXPECT_EQ(normal->value(), 1.0);
  EXPECT_EQ(normal->status(), AnimationStatus::completed);
  EXPECT_EQ(kept->value(), 0.0);
  f.run(160);
  EXPECT_NEAR(kept->value(), 160.0 / 300, 1e-9);
  // A loop stands still instead of spinning with no duration.
  normal->repeat();
  EXPECT_FALSE(normal->isAnimating());
}

TEST(Controllers, SpringsFlingAndSettle) {
  rt::ScopedVirtualClock clock;
  Frames f(clock.get());
  auto c = AnimationController::unbounded(f.vsync, 0.72);
  c->animateWith(std::make_shared<SpringSimulation>(SpringDescription{1, 520, 34}, 0.72, 1.0, 0,
                                                    Tolerance{0.005, 0.001, 0.05}));
  f.run(48);
  EXPECT_GT(c->value(), 0.72);
  f.run(1000);
  EXPECT_EQ(c->value(), 1.0);
  EXPECT_FALSE(c->isAnimating());
  auto b = AnimationController::create(f.vsync, {.value = 0.3});
  b->fling(-2);
  f.run(1000);
  EXPECT_EQ(b->value(), 0.0);
  EXPECT_EQ(b->status(), AnimationStatus::dismissed);
}

TEST(Tickers, MutedTickersAskForNoFramesAndPacedOnesTickSlower) {
  rt::ScopedVirtualClock clock;
  Frames f(clock.get());
  auto c = AnimationController::create(f.vsync, {.duration = Duration(200)});
  f.vsync->setMuted(true);
  c->forward();
  EXPECT_FALSE(f.sched->frameRequested());
  f.run(100);
  EXPECT_EQ(c->value(), 0.0);
  f.vsync->setMuted(false);
  f.run(16);
  EXPECT_NEAR(c->value(), 116.0 / 200, 1e-9) << "time kept running while muted";

  int ticks30 = 0, ticks20 = 0, ticksFree = 0;
  PacedTicker p30(*f.vsync, 30, [&](Duration) { ++ticks30; });
  PacedTicker p20(*f.vsync, 20, [&](Duration) { ++ticks20; });
  auto free = f.vsync->createTicker([&](Duration) { ++ticksFree; });
  p30.start();
  p20.start();
  free->start();
  f.run(1000);
  EXPECT_NEAR(ticksFree, 62, 2);
  EXPECT_GE(ticks30, 24);
  EXPECT_LE(ticks30, 34);
  EXPECT_GE(ticks20, 16);
  EXPECT_LE(ticks20, 22);
}

namespace {
// An element that runs one controller for as long as it is shown.
class Spinner final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};
class SpinnerState final : public State<Spinner> {
 public:
  void initState() override {
    ctl = AnimationController::create(vsync(), {.duration = Duration(1000)});
    ctl->forward();
  }
  void dispose() override { ctl->dispose(); }
  El build(BuildContext&) override { return box(10, 10); }
  Controller ctl;
};
std::unique_ptr<StateBase> Spinner::createState() const { return std::make_unique<SpinnerState>(); }
}  // namespace

TEST(Tickers, OffstageSubtreesAreMuted) {
  rt::ScopedVirtualClock clock;
  GlobalKey k;
  HeadlessHost host({100, 100});
  auto page = [&](bool off) { return make<Offstage>({off, createKeyed<Spinner>(k)}); };
  host.setRoot(page(true));
  host.advance(300);
  auto* st = k.currentState<SpinnerState>();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->ctl->value(), 0.0);
  EXPECT_FALSE(host.frameRequested());
  host.setRoot(page(false));
  host.advance(32);
  EXPECT_GT(st->ctl->value(), 0.3);
}

TEST(Implicit, OpacityScaleSizeAndColourMoveToTheirTargets) {
  rt::ScopedVirtualClock clock;
  GlobalKey op, sz, tw;
  HeadlessHost host({300, 300});
  double seen = -1;
  auto tree = [&](bool on) {
    return Column({.children = {
                       make<AnimatedOpacity>(Key(op), {.opacity = on ? 1.0 : 0.0, .duration = Duration(200), .child = box(20, 20)}),
                       make<AnimatedSize>(Key(sz), {.duration = Duration(200), .child = box(on ? 150 : 50, 10)}),
                       make<TweenAnimationBuilder<Color>>(
                           Key(tw), {.end = on ? Color(0xFFFFFFFF) : Color(0xFF000000), .duration = Duration(100),
                                     .builder = [&](BuildContext&, const Color& c, const El&) {
                                       seen = c.red();
                                       return box(10, 10, c);
                                     }}),
                   }});
  };
  host.setRoot(tree(false));
  host.pump();
  auto* ro = dynamic_cast<RenderOpacity*>(op.currentContext()->renderObject());
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(ro->opacity(), 0.0);
  EXPECT_EQ(sz.currentContext()->size().width, 50);
  EXPECT_EQ(seen, 0);

  host.setRoot(tree(true));
  host.pump();
  host.advance(48);
  EXPECT_NEAR(ro->opacity(), 48.0 / 200, 0.01);
  EXPECT_NEAR(seen, 255 * 48.0 / 100, 3);
  host.advance(52);
  EXPECT_NEAR(ro->opacity(), 0.5, 0.01);
  EXPECT_NEAR(sz.currentContext()->size().width, 100, 1);
  EXPECT_EQ(seen, 255);
  host.advance(120);
  EXPECT_EQ(ro->opacity(), 1.0);
  EXPECT_EQ(sz.currentContext()->size().width, 150);
  // Reduced motion: the next change lands at once.
  host.view().setMotionStillOverride(true);
  host.setRoot(tree(false));
  host.pump();
  EXPECT_EQ(ro->opacity(), 0.0);
  EXPECT_EQ(sz.currentContext()->size().width, 50);
  EXPECT_FALSE(host.frameRequested());
}

TEST(Implicit, ContainerLookAnimatesFillRadiusAndBorder) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 200});
  auto tree = [&](bool on) {
    BoxDecoration d;
    d.color = on ? Color(0xFFFFFFFF) : Color(0xFF000000);
    d.borderRadius = BorderRadius::circular(on ? 20 : 0);
    return center(make<AnimatedContainer>({.decoration = d, .width = 100, .height = 100, .duration = Duration(200)}));
  };
  host.setRoot(tree(false));
  host.pump();
  host.setRoot(tree(true));
  host.pump();
  host.advance(96);
  const Color mid = host.pixel(100, 100);
  EXPECT_NEAR(mid.red(), 255 * 96.0 / 200, 4);
  host.advance(200);
  EXPECT_EQ(host.pixel(100, 100), Color(0xFFFFFFFF));
  // The rounded corner leaves the very corner of the box empty.
  EXPECT_EQ(host.pixel(51, 51), Color(0xFF000000));
}

TEST(Switcher, KeepsTheOutgoingChildUntilItHasFaded) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 100});
  auto tree = [&](const std::string& label) {
    return make<AnimatedSwitcher>({.child = keyed(Key(label), semanticsLabel(label, box(40, 40))), .duration = Duration(240)});
  };
  host.setRoot(tree("one"));
  host.pump();
  EXPECT_TRUE(host.rectOfLabel("one"));
  host.setRoot(tree("two"));
  host.pump();
  host.advance(112);
  EXPECT_TRUE(host.rectOfLabel("one")) << "the outgoing child stays while it fades";
  EXPECT_TRUE(host.rectOfLabel("two"));
  host.advance(160);
  EXPECT_FALSE(host.rectOfLabel("one"));
  EXPECT_TRUE(host.rectOfLabel("two"));
  // The same key: no transition, the child is updated in place.
  host.setRoot(tree("two"));
  host.pump();
  EXPECT_FALSE(host.frameRequested());
  // Under reduced motion the swap is at once.
  host.view().setMotionStillOverride(true);
  host.setRoot(tree("three"));
  host.pump();
  host.pump();
  EXPECT_FALSE(host.rectOfLabel("two"));
  EXPECT_TRUE(host.rectOfLabel("three"));
}

TEST(Switcher, CustomTransitionAndLayout) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 200});
  std::vector<int> previousCounts;
  auto tree = [&](const std::string& label, double h) {
    return align(Alignment::topLeft,
                 make<AnimatedSwitcher>(
                     {.child = keyed(Key(label), box(50, h)), .duration = Duration(200),
                      .switchInCurve = curves::easeOutCubic, .switchOutCurve = curves::easeInCubic,
                      .transitionBuilder = [](El child, Anim a) { return make<SizeTransition>({a, Axis::vertical, -1, child}); },
                      .layoutBuilder = [&](El current, const std::vector<El>& previous) {
                        previousCounts.push_back(int(previous.size()));
                        std::vector<El> kids = previous;
                        if (current) kids.push_back(current);
                        return Column({.mainAxisSize = MainAxisSize::min, .children = kids});
                      }}));
  };
  host.setRoot(tree("a", 40));
  host.pump();
  host.setRoot(tree("b", 80));
  host.pump();
  EXPECT_EQ(previousCounts.back(), 1);
  host.advance(400);
  EXPECT_EQ(previousCounts.back(), 0);
}
