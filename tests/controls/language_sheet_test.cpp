// The language sheet: what is written when (only a changed choice), the
// first of quick taps, the rows' names and subtitles in another interface
// language, the stored row centred on opening, reduced motion, the desktop
// wordings, and the rows as a radio group for screen readers.
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/language_sheet.h"
#include "controls/sheet.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "l10n/app_locale.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct LangRig {
  explicit LangRig(const char* stored, bool still = false) {
    loc::setL10nLocale(loc::Locale("en"));
    loc::resetAppLocaleForTest();
    loc::setPreferredLocalesSource([] { return std::vector<loc::Locale>{loc::Locale("en")}; });
    if (stored) store->raw()["options.app_locale"] = std::string(stored);
    rt::Preferences::installStore(store);
    rt::waitFor(loc::loadAppLocale());
    host.view().setMotionStillOverride(still);
    host.setRoot(make<Navigator>(
        Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return coloredBox(WremColors::surface()); }, {"home"})}}));
    host.pump();
  }
  ~LangRig() {
    rt::Preferences::installStore(nullptr);
    loc::setPreferredLocalesSource(nullptr);
    loc::resetAppLocaleForTest();
    loc::setL10nLocale(loc::Locale("en"));
    loc::setDesktopFlag(false);
    WremColors::resetForTesting();
  }
  BuildContext& ctx() { return nav.currentState<NavigatorState>()->overlay()->context(); }
  // Opens the sheet as the settings do; the sheet's state through its key.
  rt::Task<void> pick() {
    auto t = pickLanguage(ctx());
    host.settle();
    return t;
  }
  rt::Task<std::optional<std::string>> open() {
    auto t = showWremSheet<std::string>(
        ctx(), [this](BuildContext&) { return createKeyed<LanguageSheet>(Key(sheet), LanguageSheet::Props{}); },
        {.scroll = true});
    host.settle();
    return t;
  }
  LanguageSheetState* state() { return sheet.currentState<LanguageSheetState>(); }
  void tapRow(const std::string& spoken) {
    auto r = host.rectOfLabel(spoken);
    ASSERT_TRUE(r) << spoken;
    host.tap(r->center());
  }
  bool written() const { return store->raw().count("options.app_locale") != 0; }
  std::vector<a11y::SemanticsNode> radios() {
    std::vector<a11y::SemanticsNode> out;
    std::function<void(const a11y::SemanticsNode&)> walk = [&](const a11y::SemanticsNode& n) {
      if (n.role == a11y::Role::radioButton) out.push_back(n);
      for (const auto& c : n.children) walk(c);
    };
    for (const auto& n : a11y::semanticsTree(host.view())) walk(n);
    return out;
  }
  rt::ScopedVirtualClock clock;
  std::shared_ptr<rt::MemoryPreferencesStore> store = std::make_shared<rt::MemoryPreferencesStore>();
  GlobalKey nav, sheet{"language sheet"};
  HeadlessHost host{{900, 1400}};
};

}  // namespace

TEST(LanguageSheetChoice, OnlyAChangedChoiceIsWritten) {
  LangRig rig(nullptr);
  ASSERT_EQ(loc::rememberedChoice(), "system");
  {
    auto picking = rig.pick();
    rig.tapRow("Match phone, English");
    rig.host.advance(400);
    rig.host.settle();
    rt::drainPosted();
    ASSERT_TRUE(picking.done()) << "the sheet closed";
    EXPECT_FALSE(rig.written()) << "the stored choice again writes nothing";
  }
  {
    auto picking = rig.pick();
    rig.tapRow("Deutsch, German");
    rig.host.advance(100);
    EXPECT_FALSE(picking.done()) << "the choice shows for a moment first";
    rig.host.advance(300);
    rig.host.settle();
    rt::waitFor(picking);
    EXPECT_EQ(loc::rememberedChoice(), "de");
    EXPECT_TRUE(rig.written());
  }
}

TEST(LanguageSheetChoice, TwoQuickTapsChooseTheFirst) {
  LangRig rig("en");
  auto opened = rig.open();
  rig.tapRow("Deutsch, German");
  rig.tapRow("Français, French");
  EXPECT_EQ(rig.state()->picked(), "de");
  rig.host.advance(400);
  rig.host.settle();
  ASSERT_TRUE(opened.done());
  EXPECT_EQ(rt::waitFor(opened).value(), std::optional<std::string>("de"));
}

TEST(LanguageSheetRows, NamesAndSubtitlesFollowTheInterfaceLanguage) {
  {
    LangRig rig("en");
    EXPECT_EQ(LanguageSheet::subtitleOf("en"), std::nullopt) << "English in English has no subtitle";
    EXPECT_EQ(LanguageSheet::subtitleOf("de"), std::optional<std::string>("German"));
    auto opened = rig.open();
    EXPECT_TRUE(rig.host.rectOfLabel("English"));
    EXPECT_TRUE(rig.host.rectOfLabel("Deutsch, German"));
  }
  {
    LangRig rig("es");
    ASSERT_EQ(loc::currentLanguage(), "es");
    const std::string here = languageNameHere("de");
    EXPECT_EQ(LanguageSheet::subtitleOf("de"), std::optional<std::string>(here));
    auto opened = rig.open();
    EXPECT_TRUE(rig.host.rectOfLabel("Deutsch, " + here)) << "the native name with its name in Spanish";
  }
}

TEST(LanguageSheetRows, TheStoredRowIsCentredOnOpening) {
  struct Case {
    const char* stored;
    const char* spoken;
  };
  // Turkish sits mid-list and is centred exactly; Persian, second to last, is
  // brought as near the middle as the list's end allows.
  for (const Case& c : {Case{"tr", "Türkçe, Turkish"}, Case{"fa", "فارسی, Persian"}}) {
    SCOPED_TRACE(c.stored);
    LangRig rig(c.stored);
    rig.host.resize({900, 700});
    auto opened = rig.open();
    rig.host.advance(1000);
    rig.host.settle();
    ASSERT_TRUE(rig.state());
    Node* row = rig.state()->openedRow().currentContext();
    ASSERT_TRUE(row);
    ScrollableState* list = Scrollable::of(*row);
    ASSERT_TRUE(list);
    const auto& pos = list->position();
    EXPECT_GT(pos.pixels(), 0) << "the list scrolled";
    const Rect view = list->viewportBox()->globalRect();
    auto rect = rig.host.rectOfLabel(c.spoken);
    ASSERT_TRUE(rect);
    const double off = rect->center().dy - view.center().dy;
    if (pos.pixels() < pos.maxScrollExtent() - 0.5) {
      EXPECT_NEAR(off, 0, 1.5) << "centred";
    } else {
      EXPECT_GT(off, 0) << "below the middle only because the list ends";
      EXPECT_LE(rect->bottom, view.bottom);
    }
  }
}

TEST(LanguageSheetMotion, EntranceStaggerAndReducedMotion) {
  EXPECT_DOUBLE_EQ(LanguageSheet::rowStart(0), 0);
  EXPECT_DOUBLE_EQ(LanguageSheet::rowStart(10), 0.45);
  EXPECT_DOUBLE_EQ(LanguageSheet::rowStart(17), 0.5) << "limited to half the entrance";
  EXPECT_DOUBLE_EQ(LanguageSheet::rowProgress(3, LanguageSheet::rowStart(3)), 0);
  EXPECT_DOUBLE_EQ(LanguageSheet::rowProgress(17, 1.0), 1);
  EXPECT_GT(LanguageSheet::rowProgress(1, 0.3), LanguageSheet::rowProgress(8, 0.3));
  {
    LangRig rig("en");
    auto opened = rig.open();
    rig.host.advance(2000);
    EXPECT_DOUBLE_EQ(rig.state()->entrance()->value(), 1);
  }
  {
    LangRig rig("en", true);
    auto opened = showWremSheet<std::string>(
        rig.ctx(), [&rig](BuildContext&) { return createKeyed<LanguageSheet>(Key(rig.sheet), LanguageSheet::Props{}); },
        {.scroll = true});
    rig.host.pump();
    ASSERT_TRUE(rig.state());
    EXPECT_DOUBLE_EQ(rig.state()->entrance()->value(), 1) << "all rows at once";
    rig.tapRow("Italiano, Italian");
    rig.host.pump();
    EXPECT_TRUE(opened.done()) << "closes at once";
    EXPECT_EQ(rt::waitFor(opened).value(), std::optional<std::string>("it"));
  }
}

TEST(LanguageSheetWords, DesktopAndPhoneWordings) {
  for (bool desk : {false, true}) {
    SCOPED_TRACE(desk ? "desktop" : "phone");
    LangRig rig(nullptr);
    loc::setDesktopFlag(desk);
    EXPECT_EQ(languageValue(), desk ? "Match system (English)" : "Match phone (English)");
    auto opened = rig.open();
    EXPECT_TRUE(rig.host.rectOfLabel(desk ? "Match system, English" : "Match phone, English"));
  }
  LangRig rig("pt");
  EXPECT_EQ(languageValue(), "Português (Brasil)");
}

TEST(LanguageSheetReader, EighteenRadioButtonsWithTheChosenOneChecked) {
  LangRig rig("de");
  auto opened = rig.open();
  rig.host.advance(1000);
  const auto radios = rig.radios();
  ASSERT_EQ(radios.size(), 18u);
  EXPECT_EQ(radios[0].name, "Match phone, English");
  int checked = 0;
  for (const auto& r : radios) {
    if (r.checked.value_or(false)) {
      ++checked;
      EXPECT_EQ(r.name, "Deutsch, German");
    }
    EXPECT_TRUE(r.onTap);
  }
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(a11y::atkRole(a11y::Role::radioButton), ATK_ROLE_RADIO_BUTTON);
}

TEST(LanguageSheetGlyphs, TableGlyphsAndUnknownCodes) {
  EXPECT_EQ(languageSample("en").glyph, "&");
  EXPECT_TRUE(languageSample("en").italic);
  EXPECT_EQ(languageSample("zh_Hant").glyph, "繁");
  EXPECT_FALSE(languageSample("fa").italic);
  EXPECT_EQ(languageSample("sv").glyph, "sv");
  EXPECT_FALSE(languageSample("sv").italic);
  EXPECT_EQ(nativeLanguageName("uk"), "Українська");
  EXPECT_EQ(nativeLanguageName("sv"), "sv");
}
