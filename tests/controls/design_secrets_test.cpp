// The design system's page of passphrase entry, the language sheet and the
// tool parts: drawn whole in each palette with each accent, and in Spanish
// and Persian, against its golden frames; its parts named for screen readers;
// its pad to try filling the dots; and reached from the design page's row and
// from the gallery by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/design_page.h"
#include "controls/design_secrets.h"
#include "controls/key_ring.h"
#include "controls/theme_colors.h"
#include "l10n/app_locale.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/gallery/gallery_page.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

namespace secrets = design::secrets;

struct SecretsTheme {
  SecretsTheme(bool light, WremAccent accent, const char* language = "en") {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
    loc::setL10nLocale(loc::localeOf(language));
  }
  ~SecretsTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
    loc::setL10nLocale(loc::Locale("en"));
  }
};

constexpr double kSecretsGoldenScale = 0.5;

struct SecretsRig {
  explicit SecretsRig(double scale = 1.0) {
    host.setRoot(secrets::secretsApp());
    host.advance(1000);
    host.settle();
    if (scale != 1.0) {
      host.resize({1280, secrets::kPageHeight}, scale);
      host.settle();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, secrets::kPageHeight}};
};

}  // namespace

TEST(DesignSecrets, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("secrets-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      SecretsTheme theme(light, a);
      SecretsRig rig(kSecretsGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      auto back = rig.host.rectOfLabel(secrets::kBackLabel);
      ASSERT_TRUE(back);
      EXPECT_EQ(rig.host.pixel(back->left + 6, back->center().dy), WremColors::amber());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignSecrets, GoldenFramesOfTheLanguageSheetInSpanishAndPersian) {
  for (const char* language : {"es", "fa"}) {
    SCOPED_TRACE(language);
    SecretsTheme theme(false, WremAccent::yellow, language);
    SecretsRig rig(kSecretsGoldenScale);
    uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", std::string("secrets-") + language);
  }
}

TEST(DesignSecrets, EveryPartIsNamedAndTheWholePageFits) {
  SecretsTheme theme(false, WremAccent::yellow);
  SecretsRig rig;
  EXPECT_TRUE(rig.host.rectOfLabel(secrets::kPageLabel));
  const std::vector<std::string> labels = {secrets::kPadLabel,     secrets::kTryLabel,
                                           secrets::kLettersLabel, secrets::kFieldsLabel,  secrets::kShownLabel,
                                           secrets::kHiddenLabel,  secrets::kLanguageLabel, secrets::kToolsLabel,
                                           secrets::kBackLabel,    secrets::kPickLabel,    "Language: English",
                                           "Use letters",          "Use digits",           "Show password",
                                           "Hide password",        "Remove the details",   "Mira",
                                           "p4t9zr2c",             "Back"};
  for (const std::string& l : labels) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, secrets::kPageHeight - 20) << l << " is below the drawn height";
  }
}

TEST(DesignSecrets, TheTryPadFillsItsDotsFromTheKeyboard) {
  SecretsTheme theme(false, WremAccent::yellow);
  SecretsRig rig;
  auto* f = rig.host.view().focusManager().primaryFocus();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->debugLabel, "pin pad") << "the pad to try has the keyboard";
  auto dotsText = [&] {
    std::string text;
    std::function<void(const a11y::SemanticsNode&)> walk = [&](const a11y::SemanticsNode& n) {
      if (n.name == "Your PIN" && text.empty()) text = n.text;
      for (const auto& c : n.children) walk(c);
    };
    for (const auto& n : a11y::semanticsTree(rig.host.view())) walk(n);
    return text;
  };
  for (std::uint32_t k : {0x31u, 0xffb2u, 0x33u, 0x34u}) rig.host.key(k);  // 1, keypad 2, 3, 4
  rig.host.settle();
  EXPECT_EQ(dotsText(), "4 digits");
  rig.host.key(keys::BackSpace);
  rig.host.settle();
  EXPECT_EQ(dotsText(), "3 digits");
}

TEST(DesignSecrets, TheDesignPageRowOpensIt) {
  SecretsTheme theme(true, WremAccent::purple);
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, design::kPageHeight});
  host.setRoot(design::designApp());
  host.settle();
  host.scroll({640, 600}, {0, 600});
  host.settle();
  auto row = host.rectOfLabel(secrets::kRowLabel);
  ASSERT_TRUE(row) << "the design page lists the page";
  ASSERT_LE(row->bottom, design::kPageHeight) << "scrolled into view";
  host.tap(row->center());
  host.settle();
  EXPECT_TRUE(host.rectOfLabel(secrets::kFieldsLabel));
}

TEST(DesignSecrets, TheGalleryOpensItByName) {
  SecretsTheme theme(false, WremAccent::yellow);
  const std::vector<gallery::GalleryLink> links = {
      {design::kPageName, "Design system", [] { return design::designPage(); }},
      {secrets::kPageName, "Passphrase, language and tools", [] { return secrets::secretsPage(); }}};
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720});
  host.setRoot(gallery::galleryPage(links, secrets::kPageName));
  host.advance(400);
  EXPECT_TRUE(host.rectOfLabel(secrets::kPadLabel));
}
