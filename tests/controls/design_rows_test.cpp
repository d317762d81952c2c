// The design system's page of cards, switches, buttons, page heads, bars and
// faces: drawn whole in each palette with each accent and once right to left
// against its golden frames, its parts named for screen readers, and reached
// from the design page and the gallery by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/design_page.h"
#include "controls/design_rows.h"
#include "controls/key_ring.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/gallery/gallery_page.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct RowsPageTheme {
  RowsPageTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~RowsPageTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

constexpr double kRowsGoldenScale = 0.5;

// The unknown bar sweeps for ever, so the page is drawn after a fixed stretch
// of virtual time rather than when it settles.
struct RowsPageRig {
  explicit RowsPageRig(El root = design::designRowsApp(), double scale = 1.0) {
    host.setRoot(std::move(root));
    host.advance(100);
    if (scale != 1.0) {
      host.resize({1280, design::kRowsPageHeight}, scale);
      host.frame();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, design::kRowsPageHeight}};
};

}  // namespace

TEST(DesignRowsPage, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("rows-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      RowsPageTheme theme(light, a);
      RowsPageRig rig(design::designRowsApp(), kRowsGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignRowsPage, GoldenFrameRightToLeft) {
  RowsPageTheme theme(true, WremAccent::lime);
  RowsPageRig rig(provide(TextDirection::rtl, design::designRowsApp()), kRowsGoldenScale);
  auto ghost = rig.host.rectOfLabel(design::kRowsGhostLabel);
  ASSERT_TRUE(ghost);
  EXPECT_GT(ghost->left, 640) << "the buttons start at the right";
  uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", "rows-rtl");
}

TEST(DesignRowsPage, EveryPartIsNamedAndTheWholePageFits) {
  RowsPageTheme theme(false, WremAccent::yellow);
  RowsPageRig rig;
  for (const char* l : {design::kRowsPageLabel, design::kRowsCardsLabel, design::kRowsSettingsLabel,
                        design::kRowsSwitchOnLabel, design::kRowsButtonsLabel, design::kRowsFilledLabel,
                        design::kRowsBusyLabel, design::kRowsActionsLabel, design::kRowsHeadsLabel, design::kRowsBarsLabel, design::kRowsFacesLabel,
                        design::kRowsGhostLabel, design::kRowsQuietLabel, design::kRowsInertLabel}) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, design::kRowsPageHeight) << l;
  }
  auto faces = rig.host.rectOfLabel(design::kRowsFacesLabel);
  ASSERT_TRUE(faces);
  EXPECT_LE(faces->bottom, design::kRowsPageHeight - 20) << "the whole page is drawn";
  // Three switches (one disabled) and four rows with switches, each one toggle (one without an action,
  // so disabled); one live region with its value; no face is read.
  int toggles = 0, disabled = 0;
  std::string barValue;
  std::function<void(const std::vector<a11y::SemanticsNode>&)> walk = [&](const auto& nodes) {
    for (const auto& n : nodes) {
      if (n.role == a11y::Role::toggleButton) {
        ++toggles;
        if (!n.enabled) ++disabled;
      }
      if (n.live && n.name == design::kRowsBarLabel) barValue = n.text;
      walk(n.children);
    }
  };
  walk(a11y::semanticsTree(rig.host.view()));
  EXPECT_EQ(toggles, 7);
  EXPECT_EQ(disabled, 2);
  EXPECT_EQ(barValue, "60%");
  EXPECT_FALSE(rig.host.rectOfLabel("AFR"));
  auto ghost = rig.host.rectOfLabel(design::kRowsGhostLabel);
  ASSERT_TRUE(ghost);
  EXPECT_EQ(rig.host.pixel(ghost->left + 0.5, ghost->center().dy), WremColors::amber()) << "the ghost's border";
}

TEST(DesignRowsPage, TheDesignPageAndTheGalleryOpenIt) {
  RowsPageTheme theme(false, WremAccent::yellow);
  {
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 720});
    host.setRoot(design::designApp());
    host.advance(400);
    // The link sits at the page's foot: scroll it into view by the wheel, then open it.
    host.scroll({640, 360}, {0, 2000});
    host.advance(400);
    auto link = host.rectOfLabel(design::kRowsLinkLabel);
    ASSERT_TRUE(link);
    host.tap(link->center());
    host.advance(600);
    EXPECT_TRUE(host.rectOfLabel(design::kRowsCardsLabel));
  }
  {
    const std::vector<gallery::GalleryLink> links = {
        {design::kRowsPageName, "Rows, bars and faces", [] { return design::designRowsPage(); }}};
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 720});
    host.setRoot(gallery::galleryPage(links, design::kRowsPageName));
    host.advance(400);
    EXPECT_TRUE(host.rectOfLabel(design::kRowsCardsLabel)) << "--page design-rows starts on the page";
  }
}
