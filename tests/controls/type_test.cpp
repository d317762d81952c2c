// The type scale: families, fallbacks and the script rules per interface
// language, the three faces' defaults and the named styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/theme.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/fonts.h"

using namespace velmo;
using namespace velmo::controls;
using Strings = std::vector<std::string>;

namespace {

class TypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loc::setL10nLocale(loc::Locale("en"));
    WremColors::resetForTesting();
  }
  void TearDown() override {
    loc::setL10nLocale(loc::Locale("en"));
    WremColors::resetForTesting();
  }
  static void speak(const std::string& language) { loc::setL10nLocale(loc::Locale(language)); }
};

struct LanguageCase {
  const char* language;
  std::string sans, serif, mono;
  Strings sansFallback, serifFallback, monoFallback;
  bool dropsTrackingAndSlant;
  double heightFor12;  // a sans style asked for with line height 1.2
};

const Strings kLatinSans = {"Noto Sans Cyrillic", "Noto Sans Arabic", "Noto Sans Devanagari"};
const Strings kLatinSerif = {"Noto Serif Cyrillic", "Noto Naskh Arabic", "Noto Sans Devanagari"};
const Strings kLatinMono = {"Noto Sans Arabic", "Noto Sans Devanagari"};
const Strings kJoinedSans = {"Instrument Sans", "Noto Sans Cyrillic", "Noto Sans Devanagari"};
const Strings kJoinedSerif = {"Fraunces", "Noto Serif Cyrillic", "Noto Sans Devanagari"};
const Strings kJoinedMono = {"JetBrains Mono", "Noto Sans Devanagari"};

const LanguageCase kLanguages[] = {
    {"en", "Instrument Sans", "Fraunces", "JetBrains Mono", kLatinSans, kLatinSerif, kLatinMono, false, 1.2},
    {"ru", "Instrument Sans", "Fraunces", "JetBrains Mono", kLatinSans, kLatinSerif, kLatinMono, false, 1.2},
    {"ar", "Noto Sans Arabic", "Noto Naskh Arabic", "Noto Sans Arabic", kJoinedSans, kJoinedSerif, kJoinedMono, true,
     1.2},
    {"fa", "Noto Sans Arabic", "Noto Naskh Arabic", "Noto Sans Arabic", kJoinedSans, kJoinedSerif, kJoinedMono, true,
     1.2},
    {"hi", "Instrument Sans", "Fraunces", "JetBrains Mono", kLatinSans, kLatinSerif, kLatinMono, true, 1.3},
    {"vi", "Noto Sans Vietnamese", "Fraunces", "JetBrains Mono", kLatinSans, kLatinSerif, kLatinMono, false, 1.2},
};

}  // namespace

TEST_F(TypeTest, FamiliesFallbacksAndRulesPerLanguage) {
  for (const auto& c : kLanguages) {
    speak(c.language);
    SCOPED_TRACE(c.language);
    EXPECT_EQ(WremType::sansFamily(), c.sans);
    EXPECT_EQ(WremType::serifFamily(), c.serif);
    EXPECT_EQ(WremType::monoFamily(), c.mono);
    EXPECT_EQ(WremType::sansFallbackNow(), c.sansFallback);
    EXPECT_EQ(WremType::serifFallbackNow(), c.serifFallback);
    EXPECT_EQ(WremType::monoFallbackNow(), c.monoFallback);

    const ui::TextStyle sans = WremType::sans({.height = 1.2, .letter = 0.4});
    EXPECT_EQ(sans.fontFamily, c.sans);
    EXPECT_EQ(sans.fontFamilyFallback, c.sansFallback);
    EXPECT_DOUBLE_EQ(*sans.letterSpacing, c.dropsTrackingAndSlant ? 0.0 : 0.4);
    EXPECT_DOUBLE_EQ(*sans.height, c.heightFor12);
    // A height above 1.3 is kept in every language.
    EXPECT_DOUBLE_EQ(*WremType::sans({.height = 1.45}).height, 1.45);

    const ui::TextStyle serif = WremType::serif(20, {.italic = true});
    EXPECT_EQ(serif.fontFamily, c.serif);
    EXPECT_EQ(serif.fontStyle, c.dropsTrackingAndSlant ? ui::FontStyle::normal : ui::FontStyle::italic);
    EXPECT_DOUBLE_EQ(*serif.letterSpacing, c.dropsTrackingAndSlant ? 0.0 : -0.015);

    const ui::TextStyle mono = WremType::mono(12);
    EXPECT_EQ(mono.fontFamily, c.mono);
    EXPECT_DOUBLE_EQ(*mono.letterSpacing, c.dropsTrackingAndSlant ? 0.0 : 0.12);

    EXPECT_DOUBLE_EQ(track(-0.5), c.dropsTrackingAndSlant ? 0.0 : -0.5);
    EXPECT_EQ(slant(), c.dropsTrackingAndSlant ? ui::FontStyle::normal : ui::FontStyle::italic);
    // The toolkit theme's default text takes the language's sans face.
    EXPECT_EQ(buildWremTheme().text.fontFamily, c.sans);
    EXPECT_EQ(buildWremTheme().text.fontFamilyFallback, c.sansFallback);
  }
}

TEST_F(TypeTest, TheFacesDefaultsAndOnlyTheFieldsTheScaleSets) {
  const ui::TextStyle sans = WremType::sans();
  ui::TextStyle want;
  want.color = WremColors::text();
  want.fontSize = 13;
  want.fontWeight = 400;
  want.letterSpacing = 0;
  want.height = 1.5;
  want.fontFamily = "Instrument Sans";
  want.fontFamilyFallback = kLatinSans;
  EXPECT_EQ(sans, want);

  const ui::TextStyle serif = WremType::serif(20);
  EXPECT_DOUBLE_EQ(*serif.fontSize, 20);
  EXPECT_DOUBLE_EQ(*serif.letterSpacing, -0.015);  // in logical pixels, not scaled by the size
  EXPECT_DOUBLE_EQ(*serif.height, 1.05);
  EXPECT_EQ(serif.fontStyle, ui::FontStyle::normal);
  EXPECT_EQ(serif.fontWeight, 400);

  const ui::TextStyle mono = WremType::mono(12);
  EXPECT_EQ(mono.fontWeight, 500);
  EXPECT_DOUBLE_EQ(*mono.letterSpacing, 0.12);
  EXPECT_FALSE(mono.height.has_value());
  EXPECT_FALSE(mono.fontStyle.has_value());
  EXPECT_FALSE(mono.fontVariations.has_value());
}

TEST_F(TypeTest, DevanagariLiftsTightLinesOnly) {
  speak("hi");
  struct Case {
    double asked, got;
  };
  for (const Case c : {Case{1.0, 1.3}, Case{1.05, 1.3}, Case{1.2, 1.3}, Case{1.3, 1.3}, Case{1.45, 1.45},
                       Case{2.0, 2.0}}) {
    EXPECT_DOUBLE_EQ(WremType::lineHeight(c.asked), c.got) << c.asked;
  }
  EXPECT_DOUBLE_EQ(*WremType::serif(20).height, 1.3);  // the serif's own 1.05 too
  EXPECT_FALSE(WremType::mono(12).height.has_value());  // mono sets none
  speak("en");
  EXPECT_DOUBLE_EQ(WremType::lineHeight(1.05), 1.05);
}

TEST_F(TypeTest, ColoursAreReadAtTheCall) {
  EXPECT_EQ(*WremType::sans().color, Color(0xFFF5F1EA));
  WremColors::setLight(true);
  EXPECT_EQ(*WremType::sans().color, WremColors::text());
  EXPECT_EQ(*WremType::mono(11).color, Color(0xFF1C1813));
  const Color given(0xFF102030);
  EXPECT_EQ(*WremType::serif(14, {.color = given}).color, given);
}

TEST_F(TypeTest, NamedStyles) {
  WremColors::setAccent(WremAccent::lime);
  const ui::TextStyle title = WremType::pageTitle();
  EXPECT_EQ(title.fontFamily, "Fraunces");
  EXPECT_DOUBLE_EQ(*title.fontSize, 18);
  EXPECT_EQ(title.fontStyle, ui::FontStyle::italic);
  EXPECT_EQ(title.color, WremColors::text());

  const ui::TextStyle own = WremType::message(true);
  EXPECT_EQ(own.fontFamily, "Instrument Sans");
  EXPECT_DOUBLE_EQ(*own.fontSize, 14);
  EXPECT_DOUBLE_EQ(*own.height, 1.4);
  EXPECT_EQ(own.color, WremColors::onAmber());
  const ui::TextStyle theirs = WremType::message(false, 1.6);
  EXPECT_EQ(theirs.color, WremColors::text());
  EXPECT_DOUBLE_EQ(*theirs.height, 1.6);

  const ui::TextStyle section = WremSection::style();
  EXPECT_DOUBLE_EQ(*section.fontSize, 14);
  EXPECT_EQ(section.fontWeight, 600);
  EXPECT_EQ(section.fontVariations, "wght=600");
  EXPECT_EQ(section.color, WremColors::amberText());
  EXPECT_DOUBLE_EQ(*section.height, 1.3);
  EXPECT_DOUBLE_EQ(*section.letterSpacing, 0.1);

  speak("fa");
  EXPECT_EQ(WremType::pageTitle().fontStyle, ui::FontStyle::normal);
  EXPECT_EQ(WremType::pageTitle().fontFamily, "Noto Naskh Arabic");
  EXPECT_DOUBLE_EQ(*WremSection::style().letterSpacing, 0.0);
}

TEST_F(TypeTest, ALanguageSwitchChangesFamiliesAtTheNextBuildWithoutAnotherStep) {
  const ui::TextStyle before = WremType::sans();
  speak("ar");
  const ui::TextStyle after = WremType::sans();
  EXPECT_EQ(before.fontFamily, "Instrument Sans");
  EXPECT_EQ(after.fontFamily, "Noto Sans Arabic");
  EXPECT_EQ(after.fontFamilyFallback, kJoinedSans);
  speak("vi");
  EXPECT_EQ(WremType::sans().fontFamily, "Noto Sans Vietnamese");
  EXPECT_EQ(WremType::serif(16).fontFamily, "Fraunces");
}

TEST_F(TypeTest, EveryFamilyTheScaleNamesIsInstalledOrAliased) {
  if (!ui::fonts::hasFamily("Instrument Sans")) GTEST_SKIP() << "the application's fonts are not installed here";
  for (const char* language : {"en", "ar", "vi"}) {
    speak(language);
    Strings names = {WremType::sansFamily(), WremType::serifFamily(), WremType::monoFamily()};
    for (const auto* list : {&WremType::sansFallbackNow(), &WremType::serifFallbackNow(), &WremType::monoFallbackNow()}) {
      names.insert(names.end(), list->begin(), list->end());
    }
    for (const auto& n : names) {
      const auto alias = ui::fonts::aliasOf(n);
      EXPECT_TRUE(ui::fonts::hasFamily(n) || (alias && ui::fonts::hasFamily(*alias))) << n;
    }
  }
}
