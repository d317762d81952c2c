// The desktop scrollbar: the thumb's size and place follow the extents and the
// offset (reversed views have offset 0 at the bottom), dragging the thumb moves
// the offset in proportion and clamps at the ends, a press on the track pages
// towards it, and a view whose content fits has no bar and lets presses through.
#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/scroll.h"

using namespace velmo;
using namespace velmo::ui;

namespace {

const Color kThumb = Color(0xFFFF0000);
const Color kContent = Color(0xFF102030);

// A 400 × 300 view over content `height` high, with an opaque red thumb 8 wide at x 390..398.
struct Bar {
  rt::ScopedVirtualClock clock;
  ScrollController controller;
  GlobalKey bar{"bar"};
  HeadlessHost host{{400, 300}};
  int taps = 0;
  Bar(double height, bool reverse = false) {
    GestureDetector::Props tap;
    tap.onTap = [this] { taps++; };
    tap.child = sizedBox(std::nullopt, height, coloredBox(kContent));
    El content = make<GestureDetector>(std::move(tap));
    El view = make<SingleChildScrollView>({.reverse = reverse, .controller = &controller, .child = content});
    host.setRoot(make<Scrollbar>(Key(bar), {.controller = &controller, .thumbColor = kThumb,
                                            .activeThumbColor = kThumb, .child = view}));
    host.settle();
  }
  ScrollbarGeometry g() { return bar.currentState<ScrollbarState>()->geometry(); }
  Offset thumbCentre() { return g().thumb.center(); }
};

}  // namespace

TEST(Scrollbar, TheThumbFollowsTheExtentsAndTheOffset) {
  // Viewport 300 over 2000: track 296 long (2 margins), thumb 296 × 300 / 2000 = 44.4 long.
  struct Case {
    bool reverse;
    double offset;
    double thumbTop;
  };
  const double travel = 296 - 44.4;
  for (const Case& c : std::vector<Case>{{false, 0, 2},
                                         {false, 850, 2 + travel / 2},
                                         {false, 1700, 2 + travel},
                                         {true, 0, 2 + travel},
                                         {true, 1700, 2}}) {
    SCOPED_TRACE(testing::Message() << "reverse " << c.reverse << " offset " << c.offset);
    Bar b(2000, c.reverse);
    b.controller.jumpTo(c.offset);
    b.host.settle();
    const auto g = b.g();
    ASSERT_TRUE(g.visible);
    EXPECT_NEAR(g.thumb.height(), 44.4, 0.01);
    EXPECT_NEAR(g.thumb.top, c.thumbTop, 0.01);
    EXPECT_NEAR(g.thumb.left, 390, 0.01);
    EXPECT_EQ(b.host.pixel(394, g.thumb.center().dy), kThumb);
    EXPECT_EQ(b.host.pixel(394, g.thumb.top > 150 ? 10 : 290), kContent);
  }
  // A long content gets a thumb no shorter than its minimum.
  Bar tall(200000);
  EXPECT_NEAR(tall.g().thumb.height(), 24, 0.01);
}

TEST(Scrollbar, DraggingTheThumbMovesTheOffsetInProportionAndClamps) {
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reversed" : "forward");
    Bar b(2000, reverse);
    const Offset start = b.thumbCentre();
    const double dir = reverse ? -1 : 1;  // the way the thumb moves to scroll further
    const double perPixel = 1700 / (296 - 44.4);
    b.host.pointerDown(start);
    b.host.pointerMove(start + Offset{0, dir * 50});
    b.host.pump();
    EXPECT_NEAR(b.controller.offset(), 50 * perPixel, 0.01);
    EXPECT_TRUE(b.bar.currentState<ScrollbarState>()->dragging());
    // Far past the end: held at the end; back past the start: held at 0.
    b.host.pointerMove(start + Offset{0, dir * 1000});
    EXPECT_DOUBLE_EQ(b.controller.offset(), 1700);
    b.host.pointerMove(start + Offset{0, -dir * 1000});
    EXPECT_DOUBLE_EQ(b.controller.offset(), 0);
    // Sideways movement does not matter; the release ends the drag.
    b.host.pointerMove(start + Offset{-150, dir * 20});
    EXPECT_NEAR(b.controller.offset(), 20 * perPixel, 0.01);
    b.host.pointerUp(start + Offset{-150, dir * 20});
    EXPECT_FALSE(b.bar.currentState<ScrollbarState>()->dragging());
    b.host.settle();
    EXPECT_NEAR(b.controller.offset(), 20 * perPixel, 0.01);
    EXPECT_EQ(b.taps, 0);  // the content saw none of it
  }
}

TEST(Scrollbar, APressOnTheTrackPagesTowardsIt) {
  Bar b(2000);
  b.host.tap({394, 250});  // below the thumb
  b.host.settle();
  EXPECT_NEAR(b.controller.offset(), 255, 0.01);  // 85 % of the view
  b.controller.jumpTo(1650);
  b.host.settle();
  b.host.tap({394, 295});  // below the thumb, now near the bottom
  b.host.settle();
  EXPECT_DOUBLE_EQ(b.controller.offset(), 1700);  // not past the end
  b.host.tap({394, 10});  // above it
  b.host.settle();
  EXPECT_NEAR(b.controller.offset(), 1700 - 255, 0.01);
  EXPECT_EQ(b.taps, 0);

  // Reversed: the top of the track is the far end.
  Bar r(2000, true);
  r.host.tap({394, 10});
  r.host.settle();
  EXPECT_NEAR(r.controller.offset(), 255, 0.01);
}

TEST(Scrollbar, ContentThatFitsHasNoBarAndTakesThePress) {
  Bar b(200);
  EXPECT_FALSE(b.g().visible);
  b.host.tap({394, 100});
  EXPECT_EQ(b.taps, 1);
  EXPECT_NE(b.host.pixel(394, 100), kThumb);
}
