// The design page's section on toasts and menus: drawn whole in each palette
// with each accent against its golden frames, its parts named for screen
// readers, each specimen's menu placed by the one placement rule, and the
// design page and the gallery opening it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/design_menus.h"
#include "controls/design_page.h"
#include "controls/desk_menu.h"
#include "controls/key_ring.h"
#include "controls/theme.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/gallery/gallery_page.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct MenusTheme {
  MenusTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~MenusTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

struct MenusRig {
  explicit MenusRig(double scale = 1.0) {
    host.setRoot(design::menusApp());
    host.settle();
    if (scale != 1.0) {
      host.resize({1280, design::kMenusPageHeight}, scale);
      host.settle();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, design::kMenusPageHeight}};
};

}  // namespace

TEST(DesignMenus, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("menus-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      MenusTheme theme(light, a);
      MenusRig rig(0.5);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignMenus, EveryPartIsNamedAndEachMenuSitsWhereTheRuleSays) {
  MenusTheme theme(false, WremAccent::yellow);
  MenusRig rig;
  for (const char* l : {design::kMenusPageLabel, design::kToastsLabel, design::kToastEnteringLabel,
                        design::kToastRestingLabel, design::kToastDraggedLabel, design::kMenusLtrLabel,
                        design::kMenusRtlLabel}) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, design::kMenusPageHeight) << l << " is below the drawn height";
  }
  for (const char* toast : {"Invite link copied", "Settings saved", "Pair code copied"}) {
    EXPECT_TRUE(rig.host.rectOfLabel(toast)) << toast;
  }
  // By the right edge the panel opens to the left of the pointer; the window
  // and its menu are the first of their names (left to right).
  auto window = rig.host.rectOfLabel(design::kAtRightEdge);
  auto menu = rig.host.rectOfLabel(std::string(design::kAtRightEdge) + " menu");
  ASSERT_TRUE(window && menu);
  EXPECT_LT(menu->right, window->right - 20);
  EXPECT_GE(menu->width(), WremMetrics::deskMenuMinWidth);
  EXPECT_LE(menu->width(), WremMetrics::deskMenuMaxWidth);
  // The reaction strip's emoji and the rows are read by their labels.
  EXPECT_TRUE(rig.host.rectOfLabel(kDeskReactionEmoji[0]));
  EXPECT_TRUE(rig.host.rectOfLabel("Copy invite, Cleared after a minute"));
  auto rows = rig.host.rectOfLabel(design::kMenusRtlLabel);
  ASSERT_TRUE(rows);
  EXPECT_LE(rows->bottom, design::kMenusPageHeight - 10) << "the whole page is drawn";
}

TEST(DesignMenus, TheDesignPageAndTheGalleryOpenIt) {
  MenusTheme theme(false, WremAccent::yellow);
  {
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, design::kPageHeight + 200});
    host.setRoot(design::designApp());
    host.settle();
    auto row = host.rectOfLabel(design::kMenusRowLabel);
    ASSERT_TRUE(row);
    host.tap(row->center());
    host.settle();
    EXPECT_TRUE(host.rectOfLabel(design::kMenusLtrLabel));
  }
  {
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 720});
    const std::vector<gallery::GalleryLink> links = {
        {design::kMenusPageName, "Toasts and menus", [] { return design::menusPage(); }}};
    host.setRoot(gallery::galleryPage(links, design::kMenusPageName));
    host.advance(400);
    EXPECT_TRUE(host.rectOfLabel(design::kToastsLabel)) << "--page design-menus starts on the page";
  }
}
