// The shared transitions on the virtual clock: the staggered entrance and its
// bursts, the entrance watchdog, the glide that keeps a row in place, the
// opening of fresh rows, the fade-over's restarts, the unfold and the fold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/entrance.h"
#include "controls/fade_over.h"
#include "controls/motion_theme.h"
#include "controls/swaps.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "tests/ui/support.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scroll.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using uitest::box;

namespace {

constexpr Color kTransWhite{0xFFFFFFFF};
constexpr Color kTransBlack{0xFF000000};

// A host on the virtual clock with a black ground; the burst times and the
// entrance hooks start afresh for each test.
struct TransRig {
  TransRig() {
    StaggerIn::bursts() = {};
    setEntranceHooks({.done = nullptr, .trace = [this](const std::string& l) { traced.push_back(l); }});
    host.view().setBackground(kTransBlack);
  }
  ~TransRig() { setEntranceHooks({}); }
  void still(bool on) { host.view().setMotionStillOverride(on); }
  void screenReader(bool on) {
    DesktopSettings s = host.view().settings();
    s.screenReader = on;
    host.view().setSettings(s);
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{300, 400}};
  std::vector<std::string> traced;
};

El labelled(const std::string& l, double w, double h, Color c = kTransWhite) { return semanticsLabel(l, box(w, h, c)); }

// Builds through `fn` again whenever `n` changes.
template <class T>
El follow(rt::ValueNotifier<T>& n, std::function<El(const T&)> fn) {
  return make<ValueListenableBuilder<T>>(
      {.valueListenable = &n, .builder = [fn](BuildContext&, const T& v, const El&) { return fn(v); }});
}

}  // namespace

// ---- StaggerIn ------------------------------------------------------------------------------------------------------

TEST(StaggerIn, TwelveRowsBuiltInOneFrameEnterAt30MsStepsUpTo180) {
  TransRig rig;
  std::vector<GlobalKey> keys(12);
  std::vector<El> rows;
  for (int i = 0; i < 12; ++i) {
    rows.push_back(make<StaggerIn>(Key(keys[i]), {.slot = i, .child = labelled("row " + std::to_string(i), 100, 20)}));
  }
  rig.host.setRoot(Column({.crossAxisAlignment = CrossAxisAlignment::start, .children = rows}));
  rig.host.pump();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    auto* s = keys[i].currentState<StaggerInState>();
    ASSERT_TRUE(s && s->animates());
    const int delay = std::min(i * 30, 180);
    EXPECT_FALSE(s->plan().quick);
    EXPECT_EQ(s->plan().delayMs, delay);
    EXPECT_EQ(s->plan().totalMs, delay + 220);
    EXPECT_DOUBLE_EQ(s->plan().rise, 0.08);
    // At the start every row is invisible and 8 % of its height below its place.
    EXPECT_DOUBLE_EQ(s->opacity(), 0);
    EXPECT_NEAR(s->shiftShare(), 0.08, 1e-9);
  }
  // 100 ms in: the first rows are on their way, the later ones still wait.
  rig.host.advance(100, 10);
  EXPECT_GT(keys[0].currentState<StaggerInState>()->opacity(), 0.3);
  EXPECT_GT(keys[3].currentState<StaggerInState>()->opacity(), 0);   // began at 90 ms
  EXPECT_DOUBLE_EQ(keys[4].currentState<StaggerInState>()->opacity(), 0);  // begins at 120 ms
  // Slots 6 and above all begin at 180 ms and go together.
  rig.host.advance(150, 10);
  const double six = keys[6].currentState<StaggerInState>()->opacity();
  EXPECT_GT(six, 0);
  EXPECT_DOUBLE_EQ(keys[11].currentState<StaggerInState>()->opacity(), six);
  // Each takes 220 ms after its delay: at 400 ms everything is in place.
  rig.host.advance(150, 10);
  for (int i = 0; i < 12; ++i) {
    EXPECT_DOUBLE_EQ(keys[i].currentState<StaggerInState>()->opacity(), 1) << i;
    EXPECT_DOUBLE_EQ(keys[i].currentState<StaggerInState>()->shiftShare(), 0) << i;
  }
  // Drawn where they belong: the last row's label sits at its own place.
  auto r = rig.host.rectOfLabel("row 11");
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->top, 220, 0.01);
}

TEST(StaggerIn, BurstsDecideTheDelayTheLengthAndTheRise) {
  struct Arrival {
    int slot;
    std::int64_t at;
    bool quick;
    int delay, total;
    double rise;
  };
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
  };
  const Case cases[] = {
      {"a row 300 ms into the burst enters quickly",
       {{0, 1000, false, 0, 220, 0.08}, {1, 1100, false, 30, 250, 0.08}, {5, 1300, true, 0, 140, 0.03}}},
      {"two entrances 500 ms apart: the second begins a new burst",
       {{0, 1000, false, 0, 220, 0.08}, {2, 1500, false, 60, 280, 0.08}}},
      {"arrivals close together keep the burst alive past 400 ms",
       {{0, 1000, false, 0, 220, 0.08}, {1, 1150, false, 30, 250, 0.08}, {2, 1450, true, 0, 140, 0.03}}},
      {"exactly 200 ms in is not yet quick; exactly 400 ms back is the same burst",
       {{3, 1000, false, 90, 310, 0.08}, {3, 1200, false, 90, 310, 0.08}, {9, 1600, true, 0, 140, 0.03}}},
      {"negative slots wait nothing", {{-2, 1000, false, 0, 220, 0.08}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaggerIn::bursts() = {};
    for (const Arrival& a : c.arrivals) {
      const StaggerIn::Plan p = StaggerIn::plan(a.slot, a.at);
      EXPECT_EQ(p.quick, a.quick) << a.at;
      EXPECT_EQ(p.delayMs, a.delay) << a.at;
      EXPECT_EQ(p.totalMs, a.total) << a.at;
      EXPECT_DOUBLE_EQ(p.rise, a.rise) << a.at;
    }
  }
}

TEST(StaggerIn, ARowArriving300MsIntoABurstOnScreenEntersQuickly) {
  TransRig rig;
  rt::ValueNotifier<bool> second(false);
  GlobalKey first, late;
  rig.host.setRoot(follow<bool>(second, [&](const bool& two) {
    std::vector<El> rows{make<StaggerIn>(Key(first), {.slot = 0, .child = labelled("a", 100, 20)})};
    if (two) rows.push_back(make<StaggerIn>(Key(late), {.slot = 1, .child = labelled("b", 100, 20)}));
    return Column({.children = rows});
  }));
  rig.host.pump();
  rig.host.advance(300, 10);
  second.setValue(true);
  rig.host.pump();
  auto* s = late.currentState<StaggerInState>();
  ASSERT_TRUE(s && s->animates());
  EXPECT_TRUE(s->plan().quick);
  EXPECT_NEAR(s->shiftShare(), 0.03, 1e-9);
  rig.host.advance(140, 10);
  EXPECT_DOUBLE_EQ(s->opacity(), 1);
}

TEST(StaggerIn, ContentShowsAtOnceWhereEntrancesAreOffWhileSwapsStillAnimate) {
  struct Case {
    const char* name;
    bool still, screenReader, done, tickersOff;
    bool swapAnimates;
  };
  const Case cases[] = {
      {"accessible navigation", false, true, false, false, true},
      {"entrances done (behind the lock)", false, false, true, false, true},
      {"reduced motion", true, false, false, false, false},
      {"tickers off at that place", false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransRig rig;
    rig.still(c.still);
    rig.screenReader(c.screenReader);
    if (c.done) setEntranceHooks({.done = [] { return true; }});
    rt::ValueNotifier<int> shown(0);
    GlobalKey row;
    rig.host.setRoot(follow<int>(shown, [&](const int& v) {
      El entering = make<StaggerIn>(Key(row), {.slot = 3, .child = labelled("entering", 100, 20)});
      if (c.tickersOff) entering = make<TickerMode>({.enabled = false, .child = entering});
      return Column({.children = {entering, make<FadeSwap>({.child = keyed(Key::of(v), labelled("swap " + std::to_string(v), 100, 20))})}});
    }));
    rig.host.pump();
    auto* s = row.currentState<StaggerInState>();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->animates());
    EXPECT_DOUBLE_EQ(s->opacity(), 1);
    EXPECT_DOUBLE_EQ(s->shiftShare(), 0);
    // The swap: half way through, the outgoing child is still there unless motion is reduced.
    shown.setValue(1);
    rig.host.pump();
    rig.host.advance(120, 10);
    EXPECT_EQ(rig.host.rectOfLabel("swap 0").has_value(), c.swapAnimates);
    EXPECT_TRUE(rig.host.rectOfLabel("swap 1").has_value());
    rig.host.advance(200, 10);
    EXPECT_FALSE(rig.host.rectOfLabel("swap 0").has_value());
  }
}

TEST(StaggerIn, TurningEntrancesOffMidwayPutsTheEntranceAtItsEnd) {
  TransRig rig;
  GlobalKey row;
  rig.host.setRoot(make<StaggerIn>(Key(row), {.slot = 4, .child = labelled("row", 100, 20)}));
  rig.host.pump();
  rig.host.advance(50, 10);
  auto* s = row.currentState<StaggerInState>();
  ASSERT_TRUE(s && s->animates());
  EXPECT_LT(s->opacity(), 1);
  rig.screenReader(true);
  rig.host.pump();
  EXPECT_DOUBLE_EQ(s->opacity(), 1);
  EXPECT_EQ(rig.traced, std::vector<std::string>{"entrance put at its end"});
}

TEST(StaggerIn, StaggerAllWrapsEveryItemButFlexibleSpaces) {
  TransRig rig;
  std::vector<El> kids{box(10, 10), Spacer(), box(10, 10), Expanded(box(10, 10)), box(10, 10)};
  const std::vector<El> out = staggerAll(kids, 2);
  ASSERT_EQ(out.size(), kids.size());
  const int slots[] = {2, -1, 4, -1, 6};
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto* s = dynamic_cast<const StaggerIn*>(out[i].get());
    if (slots[i] < 0) {
      EXPECT_EQ(s, nullptr) << i;
      EXPECT_EQ(out[i], kids[i]) << i;
    } else {
      ASSERT_NE(s, nullptr) << i;
      EXPECT_EQ(s->props.slot, slots[i]);
      EXPECT_EQ(s->props.child, kids[i]);
    }
  }
  // Under reduced motion staggerAllIn leaves the list alone.
  for (bool still : {false, true}) {
    rig.still(still);
    std::vector<El> seen;
    rig.host.setRoot(builder([&](BuildContext& ctx) {
      seen = staggerAllIn(ctx, {box(10, 10), box(10, 10)});
      return box(1, 1);
    }));
    rig.host.pump();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(dynamic_cast<const StaggerIn*>(seen[0].get()) != nullptr, !still);
  }
}

TEST(StaggerIn, TheChildStaysInTheScreenReaderTreeWhileInvisible) {
  TransRig rig;
  rig.host.setRoot(make<StaggerIn>({.slot = 6, .child = labelled("waiting", 100, 20)}));
  rig.host.pump();
  EXPECT_TRUE(rig.host.rectOfLabel("waiting").has_value());
}

// ---- Entrance --------------------------------------------------------------------------------------------------------

namespace {

// An entrance clock whose ticker never ticks (its scheduler runs no frames).
struct StalledClock {
  StalledClock() {
    ctl = AnimationController::create(vsync, {0.0, Duration(220), std::nullopt, 0, 1, AnimationBehavior::normal, "stalled"});
  }
  ~StalledClock() { ctl->dispose(); }
  std::shared_ptr<FrameScheduler> scheduler = FrameScheduler::create();
  Vsync vsync = std::make_shared<SchedulerTickerProvider>(scheduler);
  Controller ctl;
};

}  // namespace

TEST(Entrance, AStalledClockIsPutAtItsEndAfterThreeFramesOrItsDurationAnd300Ms) {
  struct Case {
    const char* name;
    bool frames;  // frames come (the watch ends it) or none do (the watchdog does)
  };
  for (const Case& c : {Case{"three stalled frames", true}, Case{"no frames: duration + 300 ms", false}}) {
    SCOPED_TRACE(c.name);
    TransRig rig;
    BuildContext* ctx = nullptr;
    rig.host.setRoot(builder([&](BuildContext& b) {
      ctx = &b;
      return box(10, 10);
    }));
    rig.host.pump();
    ASSERT_TRUE(ctx);
    StalledClock clock;
    Entrance e;
    e.play(*ctx, clock.ctl);
    EXPECT_EQ(clock.ctl->status(), AnimationStatus::forward);
    if (c.frames) {
      rig.host.frame();
      rig.host.frame();
      EXPECT_DOUBLE_EQ(clock.ctl->value(), 0);
      EXPECT_TRUE(rig.traced.empty());
      rig.host.frame();
    } else {
      rig.clock->advance(519);
      EXPECT_DOUBLE_EQ(clock.ctl->value(), 0);
      rig.clock->advance(1);
    }
    EXPECT_DOUBLE_EQ(clock.ctl->value(), 1);
    EXPECT_EQ(rig.traced, std::vector<std::string>{"entrance put at its end"});
    EXPECT_TRUE(rig.host.frameRequested() || !c.frames);
    // Once ended, nothing more happens.
    rig.clock->advance(1000);
    EXPECT_EQ(rig.traced.size(), 1u);
  }
}

TEST(Entrance, AMovingClockIsLeftAloneAndADisposedEntranceDoesNothing) {
  TransRig rig;
  GlobalKey row;
  rig.host.setRoot(make<StaggerIn>(Key(row), {.slot = 0, .child = labelled("row", 100, 20)}));
  rig.host.pump();
  rig.host.advance(1000, 16);
  EXPECT_DOUBLE_EQ(row.currentState<StaggerInState>()->opacity(), 1);
  EXPECT_TRUE(rig.traced.empty());

  BuildContext* ctx = row.currentContext();
  StalledClock clock;
  {
    Entrance e;
    e.play(*ctx, clock.ctl);
    e.dispose();
    e.end();
  }
  rig.clock->advance(1000);
  rig.host.frame();
  rig.host.frame();
  rig.host.frame();
  EXPECT_DOUBLE_EQ(clock.ctl->value(), 0);
  EXPECT_TRUE(rig.traced.empty());
}

TEST(Entrance, WhereEntrancesAreOffTheClockIsAtItsEndAtOnce) {
  TransRig rig;
  rig.screenReader(true);
  BuildContext* ctx = nullptr;
  rig.host.setRoot(builder([&](BuildContext& b) {
    ctx = &b;
    return box(10, 10);
  }));
  rig.host.pump();
  StalledClock clock;
  Entrance e;
  e.play(*ctx, clock.ctl);
  EXPECT_DOUBLE_EQ(clock.ctl->value(), 1);
  EXPECT_TRUE(rig.traced.empty());
}

// ---- ShiftInPlace ----------------------------------------------------------------------------------------------------

TEST(ShiftInPlace, ARowRemovedAboveGlidesUpUnlessMotionIsReducedOrTheMoveIsTooFar) {
  struct Case {
    const char* name;
    double above;
    bool still, scrolled;
    bool glides;
  };
  const Case cases[] = {
      {"64 units on screen", 64, false, false, true},
      {"64 units in a scrolling list", 64, false, true, true},
      {"under reduced motion it jumps", 64, true, false, false},
      {"beyond 1200 units it jumps", 1300, false, true, false},
      {"less than a unit is no move", 0.5, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransRig rig;
    rig.still(c.still);
    rt::ValueNotifier<bool> top(true);
    GlobalKey row;
    rig.host.setRoot(follow<bool>(top, [&](const bool& withTop) {
      std::vector<El> rows;
      if (withTop) rows.push_back(box(100, c.above, kTransWhite, Key("top")));
      rows.push_back(make<ShiftInPlace>(Key(row), {.child = labelled("row", 100, 40), .duration = motion::shiftInPlace,
                                                   .slot = withTop ? 1 : 0}));
      rows.push_back(box(100, 2000));
      El col = Column({.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = CrossAxisAlignment::start, .children = rows});
      return c.scrolled ? make<SingleChildScrollView>({.child = col}) : col;
    }));
    rig.host.pump();
    rig.host.pump();
    auto* s = row.currentState<ShiftInPlaceState>();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->lastPosition());
    EXPECT_NEAR(*s->lastPosition(), c.above, 0.01);
    top.setValue(false);
    rig.host.pump();  // the rebuild; the row measures after this frame
    rig.host.pump();  // the first frame of the glide
    const double first = s->shift();
    auto r = rig.host.rectOfLabel("row");
    ASSERT_TRUE(r);
    if (c.glides) {
      EXPECT_NEAR(first, c.above, 1.0);
      EXPECT_NEAR(r->top, c.above, 1.0) << "drawn where it was";
      rig.host.advance(150, 10);
      EXPECT_GT(s->shift(), 0);
      EXPECT_LT(s->shift(), c.above);
      rig.host.advance(160, 10);
    }
    EXPECT_NEAR(s->shift(), 0, 1e-9);
    r = rig.host.rectOfLabel("row");
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->top, 0, 0.01);
  }
}

TEST(ShiftInPlace, AGlideThatChangesAgainMidwayStartsFromWhereTheRowIsDrawn) {
  TransRig rig;
  rt::ValueNotifier<int> above(2);
  GlobalKey row;
  rig.host.setRoot(follow<int>(above, [&](const int& n) {
    std::vector<El> rows;
    for (int i = 0; i < n; ++i) rows.push_back(box(100, 50, kTransWhite, Key::of(i)));
    rows.push_back(make<ShiftInPlace>(Key(row), {.child = labelled("row", 100, 40), .slot = n}));
    return Column({.mainAxisSize = MainAxisSize::min, .children = rows});
  }));
  rig.host.pump();
  rig.host.pump();
  above.setValue(1);
  rig.host.pump();
  rig.host.pump();
  rig.host.advance(100, 10);
  auto* s = row.currentState<ShiftInPlaceState>();
  const double drawnAt = 50 + s->shift();  // where the row shows now
  above.setValue(0);
  rig.host.pump();
  rig.host.pump();
  auto r = rig.host.rectOfLabel("row");
  ASSERT_TRUE(r);
  // The second glide starts below the row's new place by the first glide's rest and the new move.
  EXPECT_GT(r->top, 50);
  EXPECT_LE(std::abs(r->top - drawnAt), 52);
  rig.host.advance(400, 10);
  EXPECT_NEAR(rig.host.rectOfLabel("row")->top, 0, 0.01);
}

// ---- GrowIn ------------------------------------------------------------------------------------------------------------

TEST(GrowIn, AFreshRowOpensThenShowsAndUnderReducedMotionOnlyFades) {
  struct Case {
    bool still;
    double heightAt0, heightAtHalf;
  };
  for (const Case& c : {Case{false, 0, 40 * (1 - std::pow(1 - 0.5, 3))}, Case{true, 40, 40}}) {
    SCOPED_TRACE(c.still ? "reduced motion" : "motion");
    TransRig rig;
    rig.still(c.still);
    GlobalKey row;
    rig.host.setRoot(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                             .children = {make<GrowIn>(Key(row), {.fresh = true, .child = box(100, 40, kTransWhite)})}}));
    rig.host.pump();
    EXPECT_NEAR(row.currentContext()->size().height, c.heightAt0, 0.5);
    rig.host.advance(160, 10);
    // Ease-out cubic is not exactly the cubic power curve: only the order of things is checked.
    if (c.still) {
      EXPECT_NEAR(row.currentContext()->size().height, 40, 0.01);
      // The fade runs linearly over 320 ms: half way the white row is half grey.
      EXPECT_NEAR(rig.host.pixel(50, 20).red(), 128, 8);
    } else {
      EXPECT_GT(row.currentContext()->size().height, 20);
      EXPECT_LT(row.currentContext()->size().height, 40);
    }
    rig.host.advance(170, 10);
    EXPECT_NEAR(row.currentContext()->size().height, 40, 0.01);
    EXPECT_EQ(rig.host.pixel(50, 20), kTransWhite);
  }
}

TEST(GrowIn, TheHeightAndTheFadeFollowTheClock) {
  struct Case {
    double v;
    bool still;
    double height, opacity;
  };
  const Case cases[] = {
      {0, false, 0, 0},   {0.2, false, curves::easeOutCubic->transform(0.2), 0},
      {0.6, false, curves::easeOutCubic->transform(0.6), curves::easeOut->transform(0.5)},
      {1, false, 1, 1},   {0.25, true, 1, 0.25}, {1, true, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(GrowIn::heightAt(c.v, c.still), c.height) << c.v << c.still;
    EXPECT_NEAR(GrowIn::opacityAt(c.v, c.still), c.opacity, 1e-12) << c.v << c.still;
  }
}

TEST(GrowIn, ARowThatIsNotFreshIsShownAtOnce) {
  TransRig rig;
  GlobalKey row;
  rig.host.setRoot(Column({.children = {make<GrowIn>(Key(row), {.fresh = false, .child = box(100, 40)})}}));
  rig.host.pump();
  EXPECT_NEAR(row.currentContext()->size().height, 40, 0.01);
  EXPECT_FALSE(rig.host.frameRequested());
}

// ---- FadeOver -----------------------------------------------------------------------------------------------------------

TEST(FadeOver, NewOldContentMidFadeRestartsFromFullOpacityAndTheSameCoverDoesNot) {
  TransRig rig;
  rt::ValueNotifier<std::string> cover("a");
  GlobalKey fade;
  rig.host.setRoot(follow<std::string>(cover, [&](const std::string& c) {
    El over = c.empty() ? nullptr : keyed(Key(c), labelled("cover " + c, 300, 400, kTransWhite));
    return make<FadeOver>(Key(fade), {.child = labelled("child", 300, 400, kTransBlack), .over = over});
  }));
  rig.host.pump();
  auto* s = fade.currentState<FadeOverState>();
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->shown(), 1);
  rig.host.advance(180, 10);
  const double half = s->shown();
  EXPECT_NEAR(half, 1 - curves::easeOutCubic->transform(0.5), 0.02);
  // The same cover, built again: the fade goes on.
  cover.notifyListeners();
  rig.host.pump();
  EXPECT_NEAR(s->shown(), half, 0.02);
  // Another cover: it replaces the first and the fade starts again.
  cover.setValue("b");
  rig.host.pump();
  EXPECT_NEAR(s->shown(), 1, 0.02);
  EXPECT_TRUE(rig.host.rectOfLabel("cover b").has_value() == false) << "the cover is hidden from screen readers";
  EXPECT_EQ(rig.host.pixel(150, 200).red(), 255);
  rig.host.advance(200, 10);
  EXPECT_GT(s->shown(), 0);
  rig.host.advance(200, 10);
  // Completed: the cover is dropped.
  EXPECT_EQ(s->cover(), nullptr);
  EXPECT_EQ(rig.host.pixel(150, 200), kTransBlack);
}

TEST(FadeOver, WithoutACoverOnlyTheChildShowsAndNothingRuns) {
  TransRig rig;
  GlobalKey fade;
  rig.host.setRoot(make<FadeOver>(Key(fade), {.child = labelled("child", 300, 400, kTransWhite)}));
  rig.host.pump();
  EXPECT_EQ(fade.currentState<FadeOverState>()->cover(), nullptr);
  EXPECT_FALSE(rig.host.frameRequested());
  EXPECT_EQ(rig.host.pixel(10, 10), kTransWhite);
}

TEST(FadeOver, UnderReducedMotionTheCoverIsNotDrawnAndTheChildTakesInput) {
  TransRig rig;
  rig.still(true);
  int taps = 0;
  rig.host.setRoot(make<FadeOver>({.child = make<GestureDetector>({.onTap = [&] { ++taps; }, .child = box(300, 400, kTransBlack)}),
                                   .over = box(300, 400, kTransWhite)}));
  rig.host.pump();
  EXPECT_EQ(rig.host.pixel(10, 10), kTransBlack);
  rig.host.tap({10, 10});
  EXPECT_EQ(taps, 1);
}

// ---- Unfold, FadeFold, EaseSize -------------------------------------------------------------------------------------

TEST(Unfold, ClosedItTakesNoHeightAndOpeningUnfoldsTheChild) {
  TransRig rig;
  rt::ValueNotifier<bool> open(false);
  rig.host.setRoot(follow<bool>(open, [](const bool& o) {
    return Column({.mainAxisSize = MainAxisSize::min,
                   .children = {make<Unfold>({.open = o, .child = box(100, 50), .duration = motion::unfold}),
                                labelled("after", 100, 10)}});
  }));
  rig.host.pump();
  EXPECT_NEAR(rig.host.rectOfLabel("after")->top, 0, 0.01);
  open.setValue(true);
  rig.host.pump();
  rig.host.advance(130, 10);
  const double mid = rig.host.rectOfLabel("after")->top;
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 50);
  rig.host.advance(140, 10);
  EXPECT_NEAR(rig.host.rectOfLabel("after")->top, 50, 0.01);
  open.setValue(false);
  rig.host.pump();
  rig.host.advance(300, 10);
  EXPECT_NEAR(rig.host.rectOfLabel("after")->top, 0, 0.01);
}

TEST(FadeFold, FoldsAwayAndUnfoldsWhenTurnedBackMidway) {
  TransRig rig;
  rt::ValueNotifier<bool> folding(false);
  GlobalKey fold;
  rig.host.setRoot(follow<bool>(folding, [&](const bool& f) {
    return Column({.mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = CrossAxisAlignment::start,
                   .children = {make<FadeFold>(Key(fold), {.folding = f, .child = box(100, 40, kTransWhite)})}});
  }));
  rig.host.pump();
  auto height = [&] { return fold.currentContext()->size().height; };
  EXPECT_NEAR(height(), 40, 0.01);
  folding.setValue(true);
  rig.host.pump();
  rig.host.advance(140, 10);
  EXPECT_NEAR(height(), 40 * (1 - curves::easeInOutCubic->transform(0.5)), 1.0);
  // Gone (fully transparent) by 62.5 % of the time.
  rig.host.advance(35, 5);
  EXPECT_EQ(rig.host.pixel(50, 5), kTransBlack);
  // Turned back: it unfolds and shows again.
  folding.setValue(false);
  rig.host.pump();
  rig.host.advance(300, 10);
  EXPECT_NEAR(height(), 40, 0.01);
  EXPECT_EQ(rig.host.pixel(50, 20), kTransWhite);
}

TEST(FadeFold, TheFadeAndTheFoldFollowTheValue) {
  struct Case {
    double v;
    bool still;
    double opacity, height;
  };
  const Case cases[] = {
      {0, false, 1, 1}, {0.5, false, 0.2, 1 - curves::easeInOutCubic->transform(0.5)}, {0.625, false, 0, 1 - curves::easeInOutCubic->transform(0.625)},
      {1, false, 0, 0}, {0.5, true, 0.2, 1},  {1, true, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(FadeFold::opacityAt(c.v), c.opacity, 1e-12) << c.v;
    EXPECT_NEAR(FadeFold::heightAt(c.v, c.still), c.height, 1e-12) << c.v << c.still;
  }
}

TEST(FadeFold, UnderReducedMotionItFadesOver160MsAndKeepsItsHeight) {
  TransRig rig;
  rig.still(true);
  rt::ValueNotifier<bool> folding(false);
  GlobalKey fold;
  rig.host.setRoot(follow<bool>(folding, [&](const bool& f) {
    return Column({.mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = CrossAxisAlignment::start,
                   .children = {make<FadeFold>(Key(fold), {.folding = f, .child = box(100, 40, kTransWhite)})}});
  }));
  rig.host.pump();
  folding.setValue(true);
  rig.host.pump();
  rig.host.advance(50, 10);
  EXPECT_NEAR(fold.currentContext()->size().height, 40, 0.01);
  EXPECT_GT(rig.host.pixel(50, 20).red(), 0);
  rig.host.advance(60, 10);
  EXPECT_NEAR(fold.currentContext()->size().height, 40, 0.01);
  EXPECT_EQ(rig.host.pixel(50, 20), kTransBlack);
}

TEST(EaseSize, EasesAChangeOfSizeAndKeepsTheHeightForIntrinsicQuestions) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "reduced motion" : "motion");
    TransRig rig;
    rig.still(still);
    rt::ValueNotifier<double> h(100);
    GlobalKey eased;
    rig.host.setRoot(follow<double>(h, [&](const double& v) {
      return Column({.mainAxisSize = MainAxisSize::min,
                     .crossAxisAlignment = CrossAxisAlignment::start,
                     .children = {make<EaseSize>(Key(eased), {.child = box(100, v), .duration = motion::easeSize})}});
    }));
    rig.host.pump();
    h.setValue(40);
    rig.host.pump();
    rig.host.advance(100, 10);
    RenderBox* b = eased.currentContext()->renderBox();
    if (still) {
      EXPECT_NEAR(b->size().height, 40, 0.01);
    } else {
      EXPECT_GT(b->size().height, 40);
      // Asked for its height while it shrinks, it answers the height on screen.
      EXPECT_GE(b->minIntrinsicHeight(100), b->size().height - 0.01);
    }
    rig.host.advance(300, 10);
    EXPECT_NEAR(b->size().height, 40, 0.01);
  }
}
