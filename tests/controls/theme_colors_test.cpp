// The theme's colours: both palettes, every accent's tones on both, the fixed
// colours, switching palette and accent, accent names and the words colour.
#include <gtest/gtest.h>

#include <string>

#include "controls/theme.h"
#include "controls/theme_colors.h"

using namespace velmo::controls;
using velmo::ui::Brightness;

namespace {

// What the colours were before anything in this program could set them: read
// while the program's statics are made, before any test runs.
struct FirstLook {
  bool light;
  WremAccent accent;
  std::uint32_t amber, ink, roseText;
};
const FirstLook kFirstLook = {WremColors::isLight(), WremColors::accent(), WremColors::amber().argb,
                              WremColors::ink().argb, WremColors::roseText().argb};

class ThemeColorsTest : public ::testing::Test {
 protected:
  void SetUp() override { WremColors::resetForTesting(); }
  void TearDown() override { WremColors::resetForTesting(); }
};

struct Named {
  const char* name;
  Color (*get)();
  std::uint32_t dark, light;
};

const Named kPaletteColours[] = {
    {"ink", WremColors::ink, 0xFF0D0B09, 0xFFF2ECDF},
    {"surface", WremColors::surface, 0xFF161310, 0xFFEBE4D5},
    {"surface2", WremColors::surface2, 0xFF201C17, 0xFFE2DAC8},
    {"surface3", WremColors::surface3, 0xFF2A251F, 0xFFD8CEB9},
    {"line", WremColors::line, 0xFF2F2922, 0xFFCBBFA8},
    {"line2", WremColors::line2, 0xFF3D3629, 0xFFBAAC90},
    {"text", WremColors::text, 0xFFF5F1EA, 0xFF1C1813},
    {"text2", WremColors::text2, 0xFFC8C0B5, 0xFF57503F},
    {"text3", WremColors::text3, 0xFFA79E92, 0xFF554E44},
    {"warm", WremColors::warm, 0xFFD6CCBE, 0xFF5F4E38},
    {"green", WremColors::green, 0xFF34D399, 0xFF0E9D6C},
    {"greenSoft", WremColors::greenSoft, 0x2434D399, 0x1F0E9D6C},
    {"violet", WremColors::violet, 0xFFA78BFA, 0xFF6F4FD1},
    {"rose", WremColors::rose, 0xFFF472B6, 0xFFCE3F84},
    {"sky", WremColors::sky, 0xFF4BB8C9, 0xFF0A5F95},
    {"bubbleIn", WremColors::bubbleIn, 0xFF3B332A, 0xFFDDD3BE},
    // The fixed colours.
    {"roseText", WremColors::roseText, 0xFFF472B6, 0xFF9F2962},
    {"greenText", WremColors::greenText, 0xFF34D399, 0xFF096545},
    {"violetText", WremColors::violetText, 0xFFB79CFF, 0xFF5E3BCC},
    {"roseFill", WremColors::roseFill, 0xFFF472B6, 0xFFC93D80},
    {"onViolet", WremColors::onViolet, 0xFF1A0F04, 0xFFFFFFFF},
};

// accent, deep, soft, on-accent, accent text.
struct AccentCase {
  WremAccent accent;
  std::uint32_t dark[5], light[5];
};
const AccentCase kAccentTones[] = {
    {WremAccent::yellow,
     {0xFFF59E0B, 0xFFD97706, 0x24F59E0B, 0xFF1A0F04, 0xFFF59E0B},
     {0xFFA55F06, 0xFF8F5205, 0x1FA55F06, 0xFFFFFBF4, 0xFF824900}},
    {WremAccent::grey,
     {0xFFC9C3B9, 0xFFA39D93, 0x24C9C3B9, 0xFF1A1714, 0xFFC9C3B9},
     {0xFF5C564C, 0xFF45403A, 0x1F5C564C, 0xFFFFFBF4, 0xFF5B554B}},
    {WremAccent::purple,
     {0xFF9D4ED1, 0xFF8837BA, 0x249D4ED1, 0xFFFFFBF4, 0xFFF55AFD},
     {0xFFAA30BA, 0xFF930DA3, 0x1FAA30BA, 0xFFFFFBF4, 0xFF930DA3}},
    {WremAccent::lime,
     {0xFFABDB47, 0xFF9CCA32, 0x24ABDB47, 0xFF1A1418, 0xFFABDB47},
     {0xFF4D7800, 0xFF3E6204, 0x1F4D7800, 0xFFFFFBF4, 0xFF3D6002}},
    {WremAccent::velvet,
     {0xFFC83E4E, 0xFF9C2B39, 0x1FC83E4E, 0xFFFFF7F5, 0xFFEF7E60},
     {0xFF92202E, 0xFF721824, 0x1F92202E, 0xFFFFFBF4, 0xFF92202E}},
    {WremAccent::blue,
     {0xFF359CFC, 0xFF1F8CEB, 0x24359CFC, 0xFF1A1418, 0xFF97CEFF},
     {0xFF1B3FCC, 0xFF0E24B4, 0x1F1B3FCC, 0xFFFFFBF4, 0xFF1B3FCC}},
};

std::string hex(Color c) { return c.hex(); }

void expectTones(const std::uint32_t (&want)[5], const std::string& where) {
  EXPECT_EQ(hex(WremColors::amber()), hex(Color(want[0]))) << where << " amber";
  EXPECT_EQ(hex(WremColors::amberDeep()), hex(Color(want[1]))) << where << " amberDeep";
  EXPECT_EQ(hex(WremColors::amberSoft()), hex(Color(want[2]))) << where << " amberSoft";
  EXPECT_EQ(hex(WremColors::onAmber()), hex(Color(want[3]))) << where << " onAmber";
  EXPECT_EQ(hex(WremColors::amberText()), hex(Color(want[4]))) << where << " amberText";
}

}  // namespace

TEST_F(ThemeColorsTest, BeforeAnyPreferenceTheDarkPaletteWithYellowIsCurrent) {
  EXPECT_FALSE(kFirstLook.light);
  EXPECT_EQ(kFirstLook.accent, WremAccent::yellow);
  EXPECT_EQ(kFirstLook.amber, 0xFFF59E0Bu);
  EXPECT_EQ(kFirstLook.ink, 0xFF0D0B09u);
  EXPECT_EQ(kFirstLook.roseText, 0xFFF472B6u);
}

TEST_F(ThemeColorsTest, EveryNamedColourOnBothPalettes) {
  for (bool light : {false, true}) {
    WremColors::setLight(light);
    EXPECT_EQ(WremColors::isLight(), light);
    for (const auto& c : kPaletteColours) {
      EXPECT_EQ(hex(c.get()), hex(Color(light ? c.light : c.dark))) << c.name << (light ? " light" : " dark");
    }
  }
}

TEST_F(ThemeColorsTest, EveryAccentsTonesOnBothPalettesWhicheverIsSetFirst) {
  for (const auto& a : kAccentTones) {
    const std::string name(accentName(a.accent));
    WremColors::resetForTesting();
    WremColors::setAccent(a.accent);
    expectTones(a.dark, name + " dark");
    WremColors::setLight(true);
    expectTones(a.light, name + " light after the accent");
    WremColors::resetForTesting();
    WremColors::setLight(true);
    WremColors::setAccent(a.accent);
    expectTones(a.light, name + " light before the accent");
    WremColors::setLight(false);
    expectTones(a.dark, name + " dark again");
    EXPECT_EQ(WremColors::accent(), a.accent);
  }
}

TEST_F(ThemeColorsTest, GreyThenLightGivesTheLightGreyTones) {
  WremColors::setAccent(WremAccent::grey);
  EXPECT_EQ(hex(WremColors::amber()), hex(Color(0xFFC9C3B9)));
  WremColors::setLight(true);
  EXPECT_EQ(hex(WremColors::amber()), hex(Color(0xFF5C564C)));
  EXPECT_EQ(WremColors::tones(), accentTones(WremAccent::grey, true));
}

TEST_F(ThemeColorsTest, SoftFillsAreTheAccentAtTheSoftAlpha) {
  for (WremAccent a : kAccents) {
    for (bool light : {false, true}) {
      const AccentTones& t = accentTones(a, light);
      const int alpha = light ? 0x1F : (a == WremAccent::velvet ? 0x1F : 0x24);
      EXPECT_EQ(hex(t.soft), hex(t.accent.withAlpha(alpha))) << accentName(a) << (light ? " light" : " dark");
    }
  }
}

TEST_F(ThemeColorsTest, YellowStaysYellowWhateverTheAccent) {
  for (WremAccent a : kAccents) {
    WremColors::setAccent(a);
    WremColors::setLight(false);
    EXPECT_EQ(hex(WremColors::yellow()), hex(Color(0xFFF59E0B))) << accentName(a);
    EXPECT_EQ(WremColors::warn(), WremColors::yellow());
    EXPECT_EQ(hex(WremColors::yellowDeep()), hex(Color(0xFFD97706)));
    EXPECT_EQ(hex(WremColors::onYellow()), hex(Color(0xFF1A0F04)));
    EXPECT_EQ(hex(WremColors::warnText()), hex(Color(0xFFF59E0B)));
    WremColors::setLight(true);
    EXPECT_EQ(hex(WremColors::yellow()), hex(Color(0xFFA55F06))) << accentName(a);
    EXPECT_EQ(hex(WremColors::warnText()), hex(Color(0xFF824900)));
  }
}

TEST_F(ThemeColorsTest, AccentNames) {
  struct Case {
    std::optional<std::string_view> name;
    WremAccent want;
  };
  const Case cases[] = {
      {"yellow", WremAccent::yellow}, {"grey", WremAccent::grey},   {"purple", WremAccent::purple},
      {"lime", WremAccent::lime},     {"velvet", WremAccent::velvet}, {"blue", WremAccent::blue},
      {"Velvet", WremAccent::yellow}, {"pink", WremAccent::yellow}, {"", WremAccent::yellow},
      {" blue", WremAccent::yellow},  {std::nullopt, WremAccent::yellow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accentByName(c.name), c.want) << (c.name ? std::string(*c.name) : "(none)");
  }
  for (WremAccent a : kAccents) EXPECT_EQ(accentByName(accentName(a)), a);
}

TEST_F(ThemeColorsTest, WordsInTriesRoseGreenVioletYellowThenTheAccent) {
  for (WremAccent a : kAccents) {
    for (bool light : {false, true}) {
      WremColors::setAccent(a);
      WremColors::setLight(light);
      const std::string where = std::string(accentName(a)) + (light ? " light" : " dark");
      EXPECT_EQ(WremColors::wordsIn(WremColors::rose()), WremColors::roseText()) << where;
      EXPECT_EQ(WremColors::wordsIn(WremColors::green()), WremColors::greenText()) << where;
      EXPECT_EQ(WremColors::wordsIn(WremColors::violet()), WremColors::violetText()) << where;
      EXPECT_EQ(WremColors::wordsIn(WremColors::yellow()), WremColors::warnText()) << where;
      EXPECT_EQ(WremColors::wordsIn(WremColors::amber()), WremColors::amberText()) << where;
      // Any other colour, and a tone that is not the accent itself, stays as it is.
      EXPECT_EQ(WremColors::wordsIn(WremColors::sky()), WremColors::sky()) << where;
      EXPECT_EQ(WremColors::wordsIn(WremColors::amberDeep()), WremColors::amberDeep()) << where;
      // A colour compares by value: the other palette's rose is another colour.
      const Color otherRose = (light ? darkPalette() : lightPalette()).rose;
      EXPECT_EQ(WremColors::wordsIn(otherRose), otherRose) << where;
    }
  }
  // With yellow current the yellow test answers first: warnText, the same colour as amberText.
  WremColors::resetForTesting();
  EXPECT_EQ(WremColors::wordsIn(WremColors::amber()), WremColors::warnText());
  EXPECT_EQ(WremColors::warnText(), WremColors::amberText());
}

TEST_F(ThemeColorsTest, OverlayStyleFollowsThePalette) {
  OverlayStyle dark = wremOverlayStyle();
  EXPECT_EQ(dark.statusBarBrightness, Brightness::dark);
  EXPECT_EQ(dark.statusBarIconBrightness, Brightness::light);
  EXPECT_EQ(dark.navigationBarIconBrightness, Brightness::light);
  EXPECT_EQ(wremOverlayStyle(false), dark);
  WremColors::setLight(true);
  OverlayStyle light = wremOverlayStyle();
  EXPECT_EQ(light.statusBarBrightness, Brightness::light);
  EXPECT_EQ(light.statusBarIconBrightness, Brightness::dark);
  EXPECT_EQ(light.navigationBarIconBrightness, Brightness::dark);
  // Not under the navigation bar: its icons stay light on the light palette.
  EXPECT_EQ(wremOverlayStyle(false).navigationBarIconBrightness, Brightness::light);
}
