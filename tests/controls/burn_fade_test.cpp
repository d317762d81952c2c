// Burning and leaving rows: the mask's climbing edge, the glow band, the edge
// strip and the embers of the fixed table over the burn, a burn that leaves
// nothing behind, the plain fade under reduced motion, the sprites a burning
// bubble paints from, and the fold of a leaving row after its delay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/burn_fade.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

El burnScope(bool still, El child) {
  ScreenInfo info;
  info.size = {300, 200};
  info.disableAnimations = still;
  return screenScope(info, std::move(child));
}

const Color kGround(0xFF101418);
const Color kBubble(0xFF4488CC);

El burningBubble(bool still, bool burning) {
  return burnScope(still, coloredBox(kGround, center(make<BurnFade>(
                                                  {.burning = burning,
                                                   .child = sizedBox(200, 100, coloredBox(kBubble))}))));
}

}  // namespace

TEST(BurnFade, TheMaskEdgeClimbsFromTheBottom) {
  struct Case {
    double t, whole, gone;
  };
  const Case cases[] = {
      {0, 0.84, 1},       // the bottom 16 % already fades
      {0.5, 0.34, 0.52},
      {0.9, 0, 0.12},
      {1, 0, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const BurnFade::MaskStops m = BurnFade::maskAt(c.t);
    EXPECT_NEAR(m.whole, c.whole, 1e-9);
    EXPECT_NEAR(m.gone, c.gone, 1e-9);
  }
}

TEST(EmberPainter, BandEdgeAndEmbersFollowTheBurn) {
  struct Case {
    double t;
    bool band, edge;
  };
  const Case cases[] = {{0, true, false}, {0.02, true, false}, {0.03, true, true},
                        {0.959, true, true}, {0.96, false, true}, {0.97, false, false}, {1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(EmberPainter::bandAt(c.t), c.band);
    EXPECT_EQ(EmberPainter::edgeAt(c.t), c.edge);
  }
  const Size box{200, 100};
  // The first ember is born at once on the bottom edge, at full size.
  const EmberPainter::Ember first = EmberPainter::emberAt(0, 0, box);
  ASSERT_TRUE(first.shown);
  EXPECT_NEAR(first.centre.dx, 24, 1e-9);
  EXPECT_NEAR(first.centre.dy, 98, 1e-9);
  EXPECT_NEAR(first.radius, 2.1, 1e-9);
  // It dies at 0.32, risen by 28 % of the height and drifted 8 towards larger x.
  const EmberPainter::Ember dying = EmberPainter::emberAt(0, 0.32, box);
  ASSERT_TRUE(dying.shown);
  EXPECT_NEAR(dying.centre.dx, 32, 1e-9);
  EXPECT_NEAR(dying.centre.dy, 70, 1e-9);
  EXPECT_NEAR(dying.life, 0, 1e-9);
  EXPECT_FALSE(EmberPainter::emberAt(0, 0.33, box).shown);
  // The ember that starts at 0.8 shows from 0.64 to 0.96.
  EXPECT_FALSE(EmberPainter::emberAt(10, 0.639, box).shown);
  EXPECT_TRUE(EmberPainter::emberAt(10, 0.641, box).shown);
  EXPECT_TRUE(EmberPainter::emberAt(10, 0.96, box).shown);
  EXPECT_FALSE(EmberPainter::emberAt(10, 0.961, box).shown);
  // A drift of −1 moves towards smaller x.
  EXPECT_LT(EmberPainter::emberAt(1, 0.3, box).centre.dx, 0.24 * 200);
  // At the end of the burn nothing is drawn.
  for (int i = 0; i < EmberPainter::kEmbers; ++i) EXPECT_FALSE(EmberPainter::emberAt(i, 1, box).shown) << i;
}

TEST(BurnFade, ABurnLeavesNothingOfTheBubbleAndUnderReducedMotionItOnlyFades) {
  struct Case {
    bool still;
    double midMs, endMs;
  };
  const Case cases[] = {{false, 300, 560}, {true, 80, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.still ? "still" : "moving");
    rt::ScopedVirtualClock clock;
    HeadlessHost host({300, 200});
    host.setRoot(burningBubble(c.still, false));
    host.settle();
    EXPECT_EQ(host.pixel(150, 140), kBubble);
    EXPECT_EQ(host.pixel(150, 60), kBubble);
    host.setRoot(burningBubble(c.still, true));
    host.pump();
    host.advance(c.midMs);
    if (c.still) {
      // A plain fade: the top and the bottom alike.
      EXPECT_EQ(host.pixel(150, 60), host.pixel(150, 140));
      EXPECT_NE(host.pixel(150, 60), kBubble);
    } else {
      // The bottom has burnt away while the top still shows.
      EXPECT_EQ(host.pixel(150, 60), kBubble);
      EXPECT_NE(host.pixel(150, 145), kBubble);
    }
    // Rebuilt still burning, it goes on to the end.
    host.setRoot(burningBubble(c.still, true));
    host.advance(c.endMs - c.midMs);
    host.settle();
    for (double y : {55.0, 100.0, 145.0}) EXPECT_EQ(host.pixel(150, y), kGround) << y;
  }
}

TEST(EmberPainter, ABurningBubbleDrawsFromAFewSpritesKeptAcrossFrames) {
  WremColors::setAccent(WremAccent::yellow);
  rt::ScopedVirtualClock clock;
  EmberPainter::dropSprites();
  HeadlessHost host({300, 200});
  host.setRoot(burningBubble(false, true));
  host.advance(260);
  const std::size_t halfway = EmberPainter::spriteCount();
  EXPECT_GT(halfway, 0u);
  host.settle();
  const std::size_t once = EmberPainter::spriteCount();
  // A second bubble of the same size burns from the same sprites.
  host.setRoot(burningBubble(false, false));
  host.settle();
  host.setRoot(coloredBox(kGround));
  host.settle();
  host.setRoot(burningBubble(false, true));
  host.advance(600);
  host.settle();
  EXPECT_EQ(EmberPainter::spriteCount(), once);
  EXPECT_LT(once, 100u);
  WremColors::resetForTesting();
}

TEST(LeaveFold, NothingHappensDuringTheDelayThenTheRowFoldsOver240Ms) {
  using ui::Duration;
  struct Case {
    double delay;
    bool still;
    double v, fold;
  };
  const Case cases[] = {
      {520, false, 0.5, 0},                // 380 ms of 760: inside the delay
      {520, false, 520.0 / 760, 0},        // the fold begins when the burn ends
      {520, false, 640.0 / 760, 0.5},
      {520, false, 1, 1},
      {0, false, 0.5, 0.5},                // no delay: at once over 240 ms
      {520, true, 0.5, 0.5},               // still: no delay part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delay << (c.still ? " still " : " ") << c.v);
    EXPECT_NEAR(LeaveFold::foldAt(c.v, Duration(c.delay), c.still), c.fold, 1e-9);
  }
  EXPECT_DOUBLE_EQ(LeaveFold::runOf(Duration(520), false).count(), 760);
  EXPECT_DOUBLE_EQ(LeaveFold::runOf(Duration(0), false).count(), 240);
  EXPECT_DOUBLE_EQ(LeaveFold::runOf(Duration(520), true).count(), 160);
  EXPECT_DOUBLE_EQ(LeaveFold::heightAt(0.7, true), 1.0);

  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "still" : "moving");
    rt::ScopedVirtualClock clock;
    GlobalKey row;
    auto fold = [&](bool leaving) {
      return burnScope(still, Column({.children = std::vector<El>{
                                          keyed(row, make<LeaveFold>({.leaving = leaving,
                                                                      .delay = Duration(520),
                                                                      .child = sizedBox(300, 60, coloredBox(kBubble))})),
                                      }}));
    };
    HeadlessHost host({300, 200});
    host.setRoot(fold(false));
    host.settle();
    host.setRoot(fold(true));
    host.pump();
    if (still) {
      host.advance(100);
      EXPECT_DOUBLE_EQ(host.rectOf(row)->height(), 60);  // keeps its height while it fades
      host.advance(100);
      host.settle();
      EXPECT_DOUBLE_EQ(host.rectOf(row)->height(), 60);
      EXPECT_NE(host.pixel(150, 30), kBubble);
    } else {
      host.advance(500);
      EXPECT_DOUBLE_EQ(host.rectOf(row)->height(), 60);
      EXPECT_EQ(host.pixel(150, 30), kBubble);
      host.advance(150);
      EXPECT_LT(host.rectOf(row)->height(), 60);
      EXPECT_GT(host.rectOf(row)->height(), 0);
      host.advance(200);
      host.settle();
      EXPECT_DOUBLE_EQ(host.rectOf(row)->height(), 0);
    }
  }
}
