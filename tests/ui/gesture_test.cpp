// Input: taps, double taps, long presses, secondary taps, drags with release
// velocity, the arena between them, hit-test behaviours, the global pointer
// route, hover, cursors and tooltips.
#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "tests/ui/support.h"

using namespace velmo;
using namespace velmo::ui;
using uitest::box;

namespace {
struct Counts {
  int tap = 0, down = 0, cancel = 0, secondary = 0, doubleTap = 0, longPress = 0, dragStart = 0, dragEnd = 0;
  double dragged = 0, velocity = 0;
};

El target(Counts& c, bool withDouble = false, bool withLong = false, bool withDrag = false) {
  GestureDetector::Props p;
  p.onTap = [&c] { ++c.tap; };
  p.onTapDown = [&c](const TapDetails&) { ++c.down; };
  p.onTapCancel = [&c] { ++c.cancel; };
  p.onSecondaryTap = [&c] { ++c.secondary; };
  if (withDouble) p.onDoubleTap = [&c] { ++c.doubleTap; };
  if (withLong) p.onLongPress = [&c] { ++c.longPress; };
  if (withDrag) {
    p.onVerticalDragStart = [&c](const DragStartDetails&) { ++c.dragStart; };
    p.onVerticalDragUpdate = [&c](const DragUpdateDetails& d) { c.dragged += d.primaryDelta; };
    p.onVerticalDragEnd = [&c](const DragEndDetails& d) {
      ++c.dragEnd;
      c.velocity = d.primaryVelocity;
    };
  }
  p.child = box(100, 100);
  return center(make<GestureDetector>(std::move(p)));
}
const Offset kMid{100, 100};
}  // namespace

TEST(Gestures, ATapIsDownThenUpInPlace) {
  rt::ScopedVirtualClock clock;
  Counts c;
  HeadlessHost host({200, 200});
  host.setRoot(target(c));
  host.pump();
  host.tap(kMid);
  EXPECT_EQ(c.tap, 1);
  EXPECT_EQ(c.down, 1);
  EXPECT_EQ(c.cancel, 0);
  // Outside the area nothing happens.
  host.tap({5, 5});
  EXPECT_EQ(c.tap, 1);
  // The secondary button is its own tap.
  host.tap(kMid, kSecondaryButton);
  EXPECT_EQ(c.secondary, 1);
  EXPECT_EQ(c.tap, 1);
}

TEST(Gestures, DraggingOffCancelsTheTap) {
  rt::ScopedVirtualClock clock;
  Counts c;
  HeadlessHost host({200, 200});
  host.setRoot(target(c));
  host.pump();
  host.pointerDown(kMid);
  host.advance(150);  // the tap-down shows after a short press
  EXPECT_EQ(c.down, 1);
  host.pointerMove(kMid + Offset{30, 0});
  host.pointerUp(kMid + Offset{30, 0});
  EXPECT_EQ(c.tap, 0);
  EXPECT_EQ(c.cancel, 1);
}

TEST(Gestures, DoubleTapWinsOverTapWithinItsWindow) {
  rt::ScopedVirtualClock clock;
  Counts c;
  HeadlessHost host({200, 200});
  host.setRoot(target(c, true));
  host.pump();
  host.tap(kMid);
  host.advance(100);
  host.tap(kMid + Offset{3, 3});
  EXPECT_EQ(c.doubleTap, 1);
  EXPECT_EQ(c.tap, 0);
  host.advance(500);
  EXPECT_EQ(c.tap, 0);
  // A single tap is a tap once the double-tap window has passed.
  host.tap(kMid);
  EXPECT_EQ(c.tap, 0);
  host.advance(350);
  EXPECT_EQ(c.tap, 1);
  EXPECT_EQ(c.doubleTap, 1);
}

TEST(Gestures, ALongPressNeedsItsTimeAndBeatsTheTap) {
  rt::ScopedVirtualClock clock;
  Counts c;
  HeadlessHost host({200, 200});
  host.setRoot(target(c, false, true));
  host.pump();
  host.pointerDown(kMid);
  host.advance(400);
  EXPECT_EQ(c.longPress, 0);
  host.advance(120);
  EXPECT_EQ(c.longPress, 1);
  host.pointerUp(kMid);
  EXPECT_EQ(c.tap, 0);
  EXPECT_EQ(c.cancel, 1) << "the tap that had shown itself is cancelled";
  // A short press is a tap.
  host.pointerDown(kMid);
  host.advance(200);
  host.pointerUp(kMid);
  EXPECT_EQ(c.tap, 1);
  EXPECT_EQ(c.longPress, 1);
}

TEST(Gestures, ALongPressThatWinsTheArenaEarlyStillWaitsItsTime) {
  struct Case {
    const char* what;
    bool alone;  // a long press with no tap beside it wins the arena at the press
    std::function<void(HeadlessHost&)> then;
    int longPresses;
  };
  const Case cases[] = {
      {"alone, held", true, [](HeadlessHost& h) { h.advance(600); }, 1},
      {"alone, released early", true, [](HeadlessHost& h) { h.advance(300); h.pointerUp(kMid); h.advance(400); }, 0},
      {"alone, dragged off", true, [](HeadlessHost& h) { h.pointerMove({100, 160}); h.advance(600); }, 0},
      // The tap leaves when dragged off, which hands the arena to the long press.
      {"with a tap, dragged off", false, [](HeadlessHost& h) { h.pointerMove({100, 160}); h.pointerMove({100, 190}); h.advance(600); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::ScopedVirtualClock clock;
    int longPresses = 0, taps = 0;
    GestureDetector::Props p;
    p.onLongPress = [&] { ++longPresses; };
    if (!c.alone) p.onTap = [&] { ++taps; };
    p.child = box(100, 100);
    HeadlessHost host({200, 200});
    host.setRoot(center(make<GestureDetector>(std::move(p))));
    host.pump();
    host.pointerDown(kMid);
    host.advance(100);
    EXPECT_EQ(longPresses, 0);
    c.then(host);
    EXPECT_EQ(longPresses, c.longPresses);
    host.pointerUp(kMid);
    EXPECT_EQ(taps, 0);
  }
}

TEST(Gestures, VerticalDragsReportDistanceAndReleaseVelocity) {
  rt::ScopedVirtualClock clock;
  Counts c;
  HeadlessHost host({200, 200});
  host.setRoot(target(c, false, false, true));
  host.pump();
  // 60 px down in 10 moves, 16 ms apart: 375 px/s.
  host.drag(kMid + Offset{0, -30}, kMid + Offset{0, 30}, 10, 16, PointerDevice::touch);
  EXPECT_EQ(c.dragStart, 1);
  EXPECT_EQ(c.dragEnd, 1);
  EXPECT_NEAR(c.dragged, 60, 1e-9);
  EXPECT_NEAR(c.velocity, 375, 20);
  EXPECT_EQ(c.tap, 0) << "the drag won the arena";
  // A horizontal move cancels the tap; the vertical drag, left alone in the
  // arena, takes the pointer but moves by nothing.
  host.drag(kMid + Offset{-30, 0}, kMid + Offset{30, 0}, 10, 16, PointerDevice::touch);
  EXPECT_EQ(c.tap, 0);
  EXPECT_NEAR(c.dragged, 60, 1e-9);
  // A still release has no velocity.
  host.pointerDown(kMid, 1, PointerDevice::touch);
  for (int i = 1; i <= 5; ++i) {
    host.advance(16);
    host.pointerMove(kMid + Offset{0, 8.0 * i}, 1, PointerDevice::touch);
  }
  host.advance(200);
  host.pointerUp(kMid + Offset{0, 40}, 1, PointerDevice::touch);
  EXPECT_EQ(c.dragEnd, 3);
  EXPECT_EQ(c.velocity, 0);
}

TEST(Gestures, HitTestBehavioursDecideWhoIsHit) {
  struct Case {
    HitTestBehavior behavior;
    bool ignore;
    bool absorb;
    bool frontHit;
    bool backHit;
  };
  // The front listener's child is an empty box (not hit itself); the back one is solid.
  const Case cases[] = {
      {HitTestBehavior::deferToChild, false, false, false, true},
      {HitTestBehavior::opaque, false, false, true, false},
      {HitTestBehavior::translucent, false, false, true, true},
      {HitTestBehavior::opaque, true, false, false, true},
      {HitTestBehavior::opaque, false, true, false, false},
  };
  for (const auto& k : cases) {
    int front = 0, back = 0;
    El frontEl = make<Listener>({.onPointerDown = [&](const PointerEvent&) { ++front; }, .behavior = k.behavior,
                                 .child = sizedBox(100, 100)});
    if (k.ignore) frontEl = make<IgnorePointer>({true, frontEl});
    if (k.absorb) frontEl = make<AbsorbPointer>({true, frontEl});
    HeadlessHost host({200, 200});
    host.setRoot(center(make<Stack>(
        {.children = {make<Listener>({.onPointerDown = [&](const PointerEvent&) { ++back; }, .child = box(100, 100)}),
                      frontEl}})));
    host.pump();
    host.tap(kMid);
    EXPECT_EQ(front > 0, k.frontHit) << int(k.behavior) << k.ignore << k.absorb;
    EXPECT_EQ(back > 0, k.backHit) << int(k.behavior) << k.ignore << k.absorb;
  }
  // Two tap detectors both hit: the arena gives the tap to one of them only.
  int a = 0, b = 0;
  HeadlessHost host({200, 200});
  host.setRoot(center(make<Stack>({.children = {make<GestureDetector>({.onTap = [&] { ++b; }, .child = box(100, 100)}),
                                                make<GestureDetector>({.onTap = [&] { ++a; },
                                                                       .behavior = HitTestBehavior::translucent,
                                                                       .child = sizedBox(100, 100)})}})));
  host.pump();
  host.tap(kMid);
  EXPECT_EQ(a + b, 1);
}

TEST(Gestures, TheGlobalRouteSeesEveryPointerDownFirst) {
  std::vector<std::string> order;
  HeadlessHost host({200, 200});
  host.setRoot(center(make<Listener>({.onPointerDown = [&](const PointerEvent&) { order.push_back("area"); },
                                      .child = box(100, 100)})));
  host.pump();
  const auto id = host.view().gestures().router.addGlobalRoute([&](const PointerEvent& e) {
    if (e.isDown()) order.push_back("global " + std::to_string(int(e.position.dx)));
  });
  host.tap(kMid, kSecondaryButton);
  host.tap({5, 5});
  EXPECT_EQ(order, (std::vector<std::string>{"global 100", "area", "global 5"}));
  host.view().gestures().router.removeGlobalRoute(id);
  host.tap(kMid);
  EXPECT_EQ(order.size(), 4u);
}

TEST(Gestures, HoverEntersExitsAndChoosesTheCursor) {
  std::vector<std::string> log;
  HeadlessHost host({300, 200});
  auto region = [&](const std::string& name, MouseCursor cursor, El child) {
    return make<MouseRegion>({[&log, name](const PointerEvent&) { log.push_back("enter " + name); },
                              [&log, name](const PointerEvent&) { log.push_back("exit " + name); }, nullptr, cursor,
                              true, child});
  };
  host.setRoot(align(Alignment::topLeft, region("outer", MouseCursor::defer(),
                                                padding(EdgeInsets::all(50), region("inner", MouseCursor::click(),
                                                                                    box(50, 50))))));
  host.pump();
  host.hover({10, 10});
  EXPECT_EQ(host.cursor(), MouseCursor::basic());
  host.hover({75, 75});
  EXPECT_EQ(host.cursor(), MouseCursor::click());
  host.hover({10, 10});
  host.hover({250, 150});
  EXPECT_EQ(log, (std::vector<std::string>{"enter outer", "enter inner", "exit inner", "exit outer"}));
  EXPECT_EQ(host.cursor(), MouseCursor::basic());
  // A region that appears under a still mouse is entered after the frame.
  host.hover({75, 75});
  log.clear();
  host.setRoot(align(Alignment::topLeft, sizedBox(200, 200)));
  host.pump();
  EXPECT_TRUE(log.empty()) << "removed regions are forgotten without calls";
  EXPECT_EQ(host.cursor(), MouseCursor::basic());
}

TEST(Gestures, TooltipsShowAfterTheirDelayAndGoOnExit) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({300, 200});
  host.setRoot(center(make<Tooltip>({.message = "Settings", .waitMs = 500, .child = box(40, 40)})));
  host.pump();
  host.hover({150, 100});
  host.advance(400);
  EXPECT_FALSE(host.rectOfLabel("Settings"));
  host.advance(200);
  auto tip = host.rectOfLabel("Settings");
  ASSERT_TRUE(tip);
  EXPECT_GT(tip->top, 120) << "shown under its target";
  host.hover({10, 10});
  EXPECT_FALSE(host.rectOfLabel("Settings"));
  // Pressing hides it too.
  host.hover({150, 100});
  host.advance(600);
  EXPECT_TRUE(host.rectOfLabel("Settings"));
  host.tap({150, 100});
  EXPECT_FALSE(host.rectOfLabel("Settings"));
}

TEST(Gestures, ARemovedTargetDuringAPressIsForgotten) {
  rt::ScopedVirtualClock clock;
  Counts c;
  HeadlessHost host({200, 200});
  host.setRoot(target(c));
  host.pump();
  host.pointerDown(kMid);
  host.setRoot(center(box(10, 10)));
  host.pump();
  host.pointerMove(kMid + Offset{1, 1});
  host.pointerUp(kMid);
  EXPECT_EQ(c.tap, 0);
}
