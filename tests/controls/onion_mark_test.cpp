// The private route's onion emblem: its box, its stroke factor, and a drawing
// in the one colour that stays inside that box.
#include <gtest/gtest.h>

#include "controls/onion_mark.h"
#include "controls/onion_paint.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

TEST(OnionMark, TheStrokeFactorKeepsTheLinesTheSameWidthOnScreen) {
  EXPECT_DOUBLE_EQ(onionMarkWeight(28), 27.0 / 7.0);
  for (double size : {14.0, 28.0, 56.0, 162.0}) {
    SCOPED_TRACE(size);
    const double scale = size / kOnionHeight;
    EXPECT_NEAR(OnionPainter::kStructureWidth * onionMarkWeight(size) * scale, 2.2 / 1.5, 1e-12);
    EXPECT_NEAR(OnionPainter::kLayersWidth * onionMarkWeight(size) * scale, 1.0, 1e-12);
  }
}

TEST(OnionMark, ThePrivateRouteMarkIsDrawnInItsColourInsideItsBox) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({60, 60});
  const Color red(0xFFFF0000);
  host.setRoot(align(Alignment::topLeft, PrivateRouteMark(red)));
  host.settle();
  const double width = 28 * kOnionWidth / kOnionHeight;  // about 20.74
  int inside = 0, outside = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      const Color c = host.pixel(x, y);
      if (c.red() == 0) continue;  // the ground
      EXPECT_EQ(c.green(), 0) << x << "," << y;
      EXPECT_EQ(c.blue(), 0) << x << "," << y;
      ((x <= width && y <= 28) ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 60) << "the emblem is drawn";
  EXPECT_EQ(outside, 0) << "nothing outside its box of " << width << " by 28";
}
