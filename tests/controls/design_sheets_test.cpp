// The design system's page of sheets: each sheet opened from its button and
// drawn open against its golden frame (the confirmation in each palette with
// each accent and once right to left, every other sheet in both palettes),
// the buttons named for screen readers, and the page reached from the design
// page and the gallery by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/design_page.h"
#include "controls/design_sheets.h"
#include "controls/key_ring.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct SheetsPageTheme {
  SheetsPageTheme(bool light, WremAccent accent) {
    Platform::setDesktop(true);
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~SheetsPageTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
    Platform::setDesktop(false);
  }
};

constexpr double kSheetsGoldenScale = 0.5;

struct SheetsPageRig {
  explicit SheetsPageRig(El root = design::designSheetsApp()) {
    host.setRoot(std::move(root));
    host.settle();
  }
  void open(const char* button) {
    auto r = host.rectOfLabel(button);
    ASSERT_TRUE(r) << button;
    host.tap(r->center());
    host.settle();
    host.resize({1280, 720}, kSheetsGoldenScale);
    host.frame();
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, 720}};
};

struct OpenCase {
  const char* name;
  const char* button;
};
const std::vector<OpenCase>& openCases() {
  static const std::vector<OpenCase> cases = {
      {"confirm", design::kSheetsOpenConfirm}, {"plain", design::kSheetsOpenPlain},
      {"notice", design::kSheetsOpenNotice},   {"input", design::kSheetsOpenInput},
      {"lines", design::kSheetsOpenInputLines}, {"choice", design::kSheetsOpenChoice},
      {"change", design::kSheetsOpenChange},   {"more", design::kSheetsOpenMore},
      {"list", design::kSheetsOpenList}};
  return cases;
}

}  // namespace

TEST(DesignSheetsPage, TheConfirmationInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("sheets-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      SheetsPageTheme theme(light, a);
      SheetsPageRig rig;
      rig.open(design::kSheetsOpenConfirm);
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignSheetsPage, EverySheetOpenInBothPalettes) {
  for (bool light : {false, true}) {
    for (const OpenCase& c : openCases()) {
      const std::string name = std::string("sheets-") + c.name + "-" + (light ? "light" : "dark");
      SCOPED_TRACE(name);
      SheetsPageTheme theme(light, WremAccent::yellow);
      SheetsPageRig rig;
      rig.open(c.button);
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignSheetsPage, TheConfirmationRightToLeft) {
  SheetsPageTheme theme(true, WremAccent::lime);
  SheetsPageRig rig(provide(TextDirection::rtl, design::designSheetsApp()));
  rig.open(design::kSheetsOpenConfirm);
  uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", "sheets-rtl");
}

TEST(DesignSheetsPage, ButtonsAreNamedAndAnswersShow) {
  SheetsPageTheme theme(false, WremAccent::yellow);
  SheetsPageRig rig;
  for (const OpenCase& c : openCases()) EXPECT_TRUE(rig.host.rectOfLabel(c.button)) << c.button;
  EXPECT_TRUE(rig.host.rectOfLabel(std::string(design::kSheetsAnswerLabel) + ": none"));
  rig.host.tap(rig.host.rectOfLabel(design::kSheetsOpenPlain)->center());
  rig.host.settle();
  auto yes = rig.host.rectOfLabel("Use it");
  ASSERT_TRUE(yes);
  rig.host.tap(yes->center());
  rig.host.settle();
  EXPECT_FALSE(rig.host.rectOfLabel("Use it"));
  EXPECT_TRUE(rig.host.rectOfLabel(std::string(design::kSheetsAnswerLabel) + ": true"));
}
