// The design-system page: drawn whole in each palette with each accent and
// once right to left against its golden frames, its controls named for screen
// readers, its specimens in their looks, the standard route it pushes, and
// the gallery opening it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/design_page.h"
#include "controls/key_ring.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/gallery/gallery_page.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// The palette and accent for one test, and the keyboard lead the page turns on.
struct DesignTheme {
  DesignTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~DesignTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

// The page is laid out at 1280 logical pixels and drawn at half that in device
// pixels: the golden frames stay small and still show every colour and part.
constexpr double kGoldenScale = 0.5;

struct DesignRig {
  explicit DesignRig(El root = design::designApp(), double scale = 1.0) {
    host.setRoot(std::move(root));
    host.settle();
    // The frame is drawn once, whole, at the scale asked for.
    if (scale != 1.0) {
      host.resize({1280, design::kPageHeight}, scale);
      host.settle();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, design::kPageHeight}};
};

// Compares the frame with tests/controls/goldens/<name>.png; with
// VELMO_UPDATE_GOLDENS=1 the golden is written instead.
void expectDesignGolden(HeadlessHost& host, const std::string& name) {
  uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", name);
}

}  // namespace

TEST(DesignPage, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name =
          std::string("design-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      DesignTheme theme(light, a);
      DesignRig rig(design::designApp(), kGoldenScale);
      // The ground is the palette's surface, and the page's first button wears the accent.
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      auto open = rig.host.rectOfLabel(design::kOpenRouteLabel);
      ASSERT_TRUE(open);
      EXPECT_EQ(rig.host.pixel(open->left + 6, open->center().dy), WremColors::amber());
      expectDesignGolden(rig.host, name);
    }
  }
}

TEST(DesignPage, GoldenFrameRightToLeft) {
  DesignTheme theme(false, WremAccent::yellow);
  DesignRig rig(provide(TextDirection::rtl, design::designApp()), kGoldenScale);
  // The title starts at the right.
  auto title = rig.host.rectOfLabel(design::kOpenRouteLabel);
  ASSERT_TRUE(title);
  EXPECT_LT(title->left, 640) << "the route button goes to the left edge";
  expectDesignGolden(rig.host, "design-rtl");
}

TEST(DesignPage, EveryPartAndControlIsNamedAndTheWholePageFits) {
  DesignTheme theme(false, WremAccent::yellow);
  DesignRig rig;
  for (const char* l : {design::kPageLabel, design::kPaletteLabel, design::kAccentsLabel, design::kTypeLabel,
                        design::kPressLabel, design::kAtRestLabel, design::kPressedLabel, design::kFocusedLabel,
                        design::kOpenRouteLabel}) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, design::kPageHeight) << l << " is below the drawn height";
  }
  auto section = rig.host.rectOfLabel(design::kPressLabel);
  ASSERT_TRUE(section);
  EXPECT_LE(section->bottom, design::kPageHeight - 20) << "the whole page is drawn";
}

TEST(DesignPage, SpecimensShowRestPressAndFocus) {
  DesignTheme theme(true, WremAccent::lime);
  DesignRig rig;
  rig.host.writePng(uitest::shotDir() + "/controls-design-specimens.png");
  auto rest = rig.host.rectOfLabel(design::kAtRestLabel);
  auto pressed = rig.host.rectOfLabel(design::kPressedLabel);
  auto focused = rig.host.rectOfLabel(design::kFocusedLabel);
  ASSERT_TRUE(rest && pressed && focused);
  // Held down, the middle one is drawn smaller (its label's box keeps its size;
  // the face inside it shrinks, leaving the ground at its corner).
  EXPECT_EQ(rig.host.pixel(rest->left + 1, rest->center().dy), WremColors::amber());
  EXPECT_EQ(rig.host.pixel(pressed->left + 1, pressed->center().dy), WremColors::surface());
  // The focused one has the accent ring just outside its face.
  EXPECT_TRUE(KeyLead::on().value());
  EXPECT_EQ(rig.host.pixel(focused->center().dx, focused->top - 2), WremColors::amber());
  EXPECT_EQ(rig.host.pixel(rest->center().dx, rest->top - 2), WremColors::surface());
}

TEST(DesignPage, OpensAPageOnTheStandardRouteAndComesBack) {
  DesignTheme theme(true, WremAccent::blue);
  DesignRig rig;
  auto open = rig.host.rectOfLabel(design::kOpenRouteLabel);
  ASSERT_TRUE(open);
  rig.host.tap(open->center());
  rig.host.advance(140);
  auto mid = rig.host.rectOfLabel(design::kPushedPageLabel);
  ASSERT_TRUE(mid) << "the page is on its way in";
  rig.host.advance(300);
  auto in = rig.host.rectOfLabel(design::kPushedPageLabel);
  ASSERT_TRUE(in);
  EXPECT_GT(mid->top, in->top) << "the page rises into place";
  EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface2());
  auto back = rig.host.rectOfLabel(design::kBackLabel);
  ASSERT_TRUE(back);
  rig.host.tap(back->center());
  rig.host.settle();
  EXPECT_FALSE(rig.host.rectOfLabel(design::kPushedPageLabel));
  EXPECT_TRUE(rig.host.rectOfLabel(design::kOpenRouteLabel));
}

TEST(DesignPage, TheGalleryOpensItFromItsFirstPageAndByName) {
  DesignTheme theme(false, WremAccent::yellow);
  const std::vector<gallery::GalleryLink> links = {
      {design::kPageName, "Design system", [] { return design::designPage(); }}};
  {
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 720});
    host.setRoot(gallery::galleryPage(links, design::kPageName));
    host.advance(400);
    EXPECT_TRUE(host.rectOfLabel(design::kOpenRouteLabel)) << "--page design starts on the page";
  }
  {
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 720});
    host.setRoot(gallery::galleryPage(links));
    host.advance(400);
    EXPECT_FALSE(host.rectOfLabel(design::kOpenRouteLabel));
    auto pill = host.rectOfLabel("Design system");
    ASSERT_TRUE(pill);
    host.tap(pill->center());
    host.advance(600);
    EXPECT_TRUE(host.rectOfLabel(design::kOpenRouteLabel));
  }
}
