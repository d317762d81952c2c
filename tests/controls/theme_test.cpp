// The toolkit theme built from the current palette, the tree under it, the
// scroll behaviour and the theme's timings with their reduced form.
#include <gtest/gtest.h>

#include "controls/theme.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::controls;
using namespace velmo::ui;

namespace {
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { WremColors::resetForTesting(); }
  void TearDown() override { WremColors::resetForTesting(); }
};
}  // namespace

TEST_F(ThemeTest, TheThemeFollowsThePaletteAndAccent) {
  struct Case {
    bool light;
    WremAccent accent;
  };
  for (const Case c : {Case{false, WremAccent::yellow}, Case{true, WremAccent::yellow}, Case{false, WremAccent::lime},
                       Case{true, WremAccent::velvet}}) {
    WremColors::setLight(c.light);
    WremColors::setAccent(c.accent);
    const WremTheme t = buildWremTheme();
    EXPECT_EQ(t.brightness, c.light ? Brightness::light : Brightness::dark);
    EXPECT_EQ(t.scheme, (WremColorScheme{WremColors::surface(), WremColors::text(), WremColors::amberText(),
                                         WremColors::onAmber(), WremColors::violet(), WremColors::rose()}));
    EXPECT_EQ(t.text.color, WremColors::text());
    EXPECT_EQ(t.scaffold, WremColors::surface());
    EXPECT_EQ(t.canvas, WremColors::surface());
    EXPECT_EQ(t.appBarOverlay, wremOverlayStyle());
    EXPECT_DOUBLE_EQ(t.backChevronSize, 26);
    EXPECT_FALSE(t.inkSplash);
    EXPECT_EQ(t.highlight, Color::transparent());
    EXPECT_TRUE(t.paddedTapTargets);
  }
}

TEST_F(ThemeTest, TheTreeUnderTheThemeHasItsGroundAndDefaultText) {
  HeadlessHost host({120, 60});
  std::optional<TextStyle> seen;
  std::optional<WremTheme> given;
  auto probe = builder([&](BuildContext& ctx) {
    seen = defaultTextStyleOf(ctx).style;
    given = wremThemeOf(ctx);
    return sizedBox(10, 10);
  });
  WremColors::setLight(true);
  const WremTheme theme = buildWremTheme();
  host.setRoot(wremThemed(theme, probe));
  host.pump();
  EXPECT_EQ(host.pixel(100, 50), lightPalette().surface);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->fontFamily, "Instrument Sans");
  EXPECT_EQ(seen->color, lightPalette().text);
  EXPECT_EQ(given, theme);
}

TEST_F(ThemeTest, EveryScrollableBouncesAndIsAlwaysScrollable) {
  const PhysicsPtr p = WremScrollBehavior::physics();
  ASSERT_TRUE(p);
  EXPECT_TRUE(dynamic_cast<const BouncingScrollPhysics*>(p.get()));
  EXPECT_TRUE(p->alwaysScrollable);
  EXPECT_GT(p->wheelOverscroll, 0);  // a wheel or touchpad may pull past the edge
  EXPECT_EQ(WremScrollBehavior::physics(), p);
}

TEST_F(ThemeTest, TimingsAndWhatReducedMotionMakesOfThem) {
  struct Case {
    const Timing& t;
    double in, out, stillIn, stillOut;
    CurvePtr inCurve, outCurve;
  };
  const Case cases[] = {
      {WremTimings::themeSwitch(), 200, 200, 0, 0, curves::linear, curves::linear},
      {WremTimings::sheet(), 260, 200, 0, 0, curves::easeOutCubic, curves::easeInCubic},
      {WremTimings::deskMenu(), 130, 90, 0, 0, curves::easeOutCubic, curves::easeInBack},
      {WremTimings::toast(), 280, 180, 280, 180, curves::easeOutBack, curves::easeIn},  // it still fades
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.t.forward(false).count(), c.in);
    EXPECT_DOUBLE_EQ(c.t.reverse(false).count(), c.out);
    EXPECT_DOUBLE_EQ(c.t.forward(true).count(), c.stillIn);
    EXPECT_DOUBLE_EQ(c.t.reverse(true).count(), c.stillOut);
    EXPECT_EQ(c.t.forwardCurve, c.inCurve);
    EXPECT_EQ(c.t.reverseCurve, c.outCurve);
  }
  EXPECT_EQ(WremTimings::toast().still, StillForm::fadeOnly);
}
