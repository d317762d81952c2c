// The say-hi card: the sticker box's two sizes, the hand's swing, one wave
// only (from the hand or the button, also under reduced motion), the place
// of a given sticker handed with the wave, and golden frames of the drawn
// hand in both palettes and directions, resting and mid-swing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "controls/say_hi_card.h"
#include "controls/theme_colors.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct SayHiTheme {
  explicit SayHiTheme(bool light) {
    WremColors::setLight(light);
    WremColors::setAccent(WremAccent::yellow);
  }
  ~SayHiTheme() { WremColors::resetForTesting(); }
};

struct Waves {
  std::vector<std::pair<Rect, double>> got;
};

El sayHiFrame(Waves& w, El sticker = nullptr, TextDirection dir = TextDirection::ltr) {
  return directionality(dir, coloredBox(WremColors::surface(),
                                        make<SayHiCard>({.sticker = std::move(sticker),
                                                         .onWave = [&w](Rect at, double clock) {
                                                           w.got.emplace_back(at, clock);
                                                         }})));
}

TEST(SayHiCard, TheBoxIsTallWithRoomAndTheSwingDiesAway) {
  EXPECT_EQ(SayHiCard::boxSide(439), SayHiMetrics::boxShort);
  EXPECT_EQ(SayHiCard::boxSide(440), SayHiMetrics::boxTall);
  EXPECT_EQ(SayHiCard::boxSide(std::numeric_limits<double>::infinity()), SayHiMetrics::boxTall);
  EXPECT_NEAR(SayHiCard::handAngle(0), 0, 1e-12);
  EXPECT_NEAR(SayHiCard::handAngle(1), 0, 1e-12);
  EXPECT_NEAR(SayHiCard::handAngle(0.125), 0.42 * 0.875, 1e-9) << "the first swing's peak";
  EXPECT_LT(std::abs(SayHiCard::handAngle(0.625)), std::abs(SayHiCard::handAngle(0.125))) << "the second is smaller";
}

TEST(SayHiCard, ItWavesOnceFromTheHandOrTheButtonAlsoUnderReducedMotion) {
  const auto& l = loc::l10n();
  for (bool still : {false, true}) {
    for (bool byHand : {false, true}) {
      SCOPED_TRACE(std::string(still ? "still" : "moving") + (byHand ? ", the hand" : ", the button"));
      SayHiTheme theme(true);
      rt::ScopedVirtualClock clock;
      HeadlessHost host({420, 600});
      host.view().setMotionStillOverride(still);
      Waves w;
      host.setRoot(sayHiFrame(w));
      host.advance(400);
      host.settle();
      ASSERT_TRUE(host.rectOfLabel(l.chatSayHiSoThey()));
      ASSERT_TRUE(host.rectOfLabel(l.chatTheyWonTKnow()));
      const auto button = host.rectOfLabel(l.chatWave());
      ASSERT_TRUE(button) << "the button is named Wave";
      // The hand sits above the title, in the middle of the card.
      const auto title = host.rectOfLabel(l.chatSayHiSoThey());
      const Offset hand{button->center().dx, title->top - SayHiMetrics::boxTall / 2};
      for (int i = 0; i < 2; ++i) {
        host.tap(byHand ? hand : button->center());
        host.advance(100);
      }
      ASSERT_EQ(w.got.size(), 1u) << "one wave";
      EXPECT_EQ(w.got[0].first, Rect()) << "the drawn hand has no place to fly from";
      EXPECT_EQ(w.got[0].second, -1);
    }
  }
}

TEST(SayHiCard, AGivenStickerHandsItsPlaceOnScreenWithTheWave) {
  SayHiTheme theme(true);
  rt::ScopedVirtualClock clock;
  HeadlessHost host({420, 600});
  host.view().setMotionStillOverride(true);
  Waves w;
  host.setRoot(sayHiFrame(w, semanticsLabel("the sticker", coloredBox(WremColors::amber(), shrink()))));
  host.settle();
  host.tap(host.rectOfLabel(loc::l10n().chatWave())->center());
  host.settle();
  ASSERT_EQ(w.got.size(), 1u);
  EXPECT_NEAR(w.got[0].first.width(), SayHiMetrics::boxTall, 0.5);
  EXPECT_NEAR(w.got[0].first.height(), SayHiMetrics::boxTall, 0.5);
  EXPECT_GT(w.got[0].first.top, 0);
}

TEST(SayHiCard, GoldenFramesInBothPalettesAndDirections) {
  for (bool light : {false, true}) {
    for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
      for (bool swinging : {false, true}) {
        const std::string name = std::string("say-hi-") + (light ? "light" : "dark") +
                                 (dir == TextDirection::rtl ? "-rtl" : "") + (swinging ? "-swing" : "");
        SCOPED_TRACE(name);
        SayHiTheme theme(light);
        rt::ScopedVirtualClock clock;
        HeadlessHost host({380, 420});
        Waves w;
        host.setRoot(sayHiFrame(w, nullptr, dir));
        // In after 300 ms; the first wiggle starts at 650 ms and is near its first peak 90 ms later.
        host.advance(swinging ? 740 : 400);
        uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", name);
      }
    }
  }
}

}  // namespace
