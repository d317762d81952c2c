// The introduced-by chip: nothing shows before its delay; then it pops in
// out of its start edge, the left in left-to-right text and the right in
// right-to-left text, and comes to rest at full size. Golden frames of the
// settled chip in both directions, verified, light and dark.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controls/intro_chip.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct IntroChipTheme {
  explicit IntroChipTheme(bool light) { WremColors::setLight(light); }
  ~IntroChipTheme() { WremColors::resetForTesting(); }
};

El introChipAt(TextDirection dir, bool verified = true) {
  return directionality(
      dir, coloredBox(WremColors::surface(),
                      padding(EdgeInsets::symmetric(10, 6),
                              align(Alignment::centerStart,
                                    make<IntroducedBy>({.line = "Introduced by Ana Lind",
                                                        .seed = "amber-fox-river",
                                                        .avatar = 290,
                                                        .verified = verified,
                                                        .delayMs = 120})))));
}

}  // namespace

TEST(IntroducedBy, WaitsItsDelayThenGrowsOutOfItsStartEdge) {
  const std::string line = "Introduced by Ana Lind";
  for (const TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
    const bool rtl = dir == TextDirection::rtl;
    SCOPED_TRACE(rtl ? "rtl" : "ltr");
    IntroChipTheme theme(true);
    rt::ScopedVirtualClock clock;
    HeadlessHost host(Size(420, 60));
    host.setRoot(introChipAt(dir));
    host.advance(100);
    const Color ground = WremColors::surface();
    const double startX = rtl ? 395 : 25;
    EXPECT_EQ(host.pixel(startX, 30), ground) << "nothing before the delay";

    host.advance(20 + 70);  // a quarter of the pop
    const auto mid = host.rectOfLabel(line);
    host.advance(400);
    host.settle();
    const auto rest = host.rectOfLabel(line);
    ASSERT_TRUE(mid && rest);
    EXPECT_LT(mid->width(), rest->width() * 0.95) << "still growing";
    if (rtl) {
      EXPECT_GT(rest->right, 300) << "the chip stands at the right";
      EXPECT_GT(mid->left, rest->left + 10) << "the far (left) edge still comes in";
    } else {
      EXPECT_LT(rest->left, 120) << "the chip stands at the left";
      EXPECT_LT(mid->right, rest->right - 10) << "the far (right) edge still comes in";
    }
    // The start edge is the fixed one: the text moves far less there.
    const double startMoves = rtl ? std::abs(rest->right - mid->right) : std::abs(mid->left - rest->left);
    const double endMoves = rtl ? std::abs(mid->left - rest->left) : std::abs(rest->right - mid->right);
    EXPECT_LT(startMoves, endMoves / 2);
  }
}

TEST(IntroducedBy, GoldenFramesAtRestInBothDirections) {
  for (const bool light : {true, false}) {
    IntroChipTheme theme(light);
    rt::ScopedVirtualClock clock;
    HeadlessHost host(Size(320, 90), 2.0);
    host.setRoot(coloredBox(WremColors::surface(),
                            Column({.children = {sizedBox(std::nullopt, 45, introChipAt(TextDirection::ltr)),
                                                 sizedBox(std::nullopt, 45, introChipAt(TextDirection::rtl, false))}})));
    host.advance(600);
    host.settle();
    uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-",
                           light ? "intro-chip-light" : "intro-chip-dark");
  }
}
