// The design page's icons and glyphs: drawn whole in each palette with each
// accent against its golden frames, its parts named for screen readers, the
// mirrored specimens, and the ways in (the design page's row, the gallery's
// --page name).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/design_icons.h"
#include "controls/design_page.h"
#include "controls/key_ring.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/gallery/gallery_page.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
namespace icons = velmo::controls::design::icons;

namespace {

struct IconsPageTheme {
  IconsPageTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~IconsPageTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

// Laid out at 1280 and drawn at half that in device pixels, as the design page's frames.
constexpr double kIconsGoldenScale = 0.5;

struct IconsPageRig {
  explicit IconsPageRig(double scale = 1.0, Size size = {1280, icons::kPageHeight}) : host(size) {
    host.setRoot(icons::iconsApp());
    host.settle();
    if (scale != 1.0) {
      host.resize(size, scale);
      host.settle();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
};

}  // namespace

TEST(DesignIcons, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("icons-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      IconsPageTheme theme(light, a);
      IconsPageRig rig(kIconsGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignIcons, EveryPartIsNamedAndTheWholePageFits) {
  IconsPageTheme theme(false, WremAccent::yellow);
  IconsPageRig rig;
  ASSERT_TRUE(rig.host.rectOfLabel(icons::kPageLabel));
  std::vector<std::string> labels = {icons::kTabsLabel,   icons::kEyesLabel,  icons::kMirrorLabel,
                                     icons::kNoticeLabel, icons::kBrandLabel, icons::kBackLabel};
  for (const char* tab : {"chats", "tools", "support", "me"}) {
    labels.push_back(icons::specimenLabel(tab, "icon"));
    labels.push_back(icons::specimenLabel(tab, "chosen icon"));
  }
  for (const char* eye : {"open eye", "crossed eye"}) labels.push_back(icons::specimenLabel(eye, "icon"));
  for (const char* dir : {"ltr", "ltr mirror", "rtl", "rtl mirror"}) labels.push_back(icons::specimenLabel(dir, "back chevron"));
  for (const char* g : {"people", "shield", "clock", "link"}) labels.push_back(icons::specimenLabel(g, "glyph"));
  for (const char* b : {"mastodon", "x", "instagram"}) labels.push_back(icons::specimenLabel(b, "brand glyph"));
  for (const auto& l : labels) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, icons::kPageHeight - 20) << l << " is below the drawn height";
  }
}

TEST(DesignIcons, OnlyTheMirroredChevronTurnsRightToLeft) {
  IconsPageTheme theme(false, WremAccent::yellow);
  IconsPageRig rig;
  // The chevron's tip is at 8 of 24 (22 wide: 7.33), its arms' ends at 15 (13.75).
  auto tipSide = [&](const char* dir) {
    auto r = rig.host.rectOfLabel(icons::specimenLabel(dir, "back chevron"));
    EXPECT_TRUE(r) << dir;
    if (!r) return 0;
    // The 64 tile is centred in its cell, the 22 icon in the tile.
    const double left = r->left + (r->width() - 22) / 2, top = r->top + (64 - 22) / 2.0;
    const bool atLeft = rig.host.pixel(left + 7.6, top + 11) != WremColors::surface2();
    const bool atRight = rig.host.pixel(left + 22 - 7.6, top + 11) != WremColors::surface2();
    return atLeft && !atRight ? -1 : (atRight && !atLeft ? 1 : 0);
  };
  EXPECT_EQ(tipSide("ltr"), -1);
  EXPECT_EQ(tipSide("ltr mirror"), -1);
  EXPECT_EQ(tipSide("rtl"), -1);
  EXPECT_EQ(tipSide("rtl mirror"), 1);
}

TEST(DesignIcons, TheDesignPageAndTheGalleryOpenIt) {
  IconsPageTheme theme(false, WremAccent::yellow);
  {
    // The design page's row at its foot (the page scrolled down to it).
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 1600});
    host.setRoot(design::designApp());
    host.settle();
    auto open = host.rectOfLabel(icons::kOpenLabel);
    ASSERT_TRUE(open);
    host.tap(open->center());
    host.settle();
    EXPECT_TRUE(host.rectOfLabel(icons::kTabsLabel));
    auto back = host.rectOfLabel(icons::kBackLabel);
    ASSERT_TRUE(back);
    host.tap(back->center());
    host.settle();
    EXPECT_FALSE(host.rectOfLabel(icons::kTabsLabel));
    EXPECT_TRUE(host.rectOfLabel(design::kOpenRouteLabel));
  }
  {
    const std::vector<gallery::GalleryLink> links = {
        {icons::kPageName, "Icons and glyphs", [] { return icons::iconsPage(); }}};
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 720});
    host.setRoot(gallery::galleryPage(links, icons::kPageName));
    host.advance(400);
    EXPECT_TRUE(host.rectOfLabel(icons::kTabsLabel)) << "--page design-icons starts on the page";
  }
}
