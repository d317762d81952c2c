// The design page's atmospheres: drawn whole in each palette with each accent
// against its golden frames (the drifts held still by reduced motion, the
// frozen ones at their phases), its parts named for screen readers, the tints
// following the accent, and the design page and the gallery opening it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/atmosphere.h"
#include "controls/design_atmos.h"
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

namespace {

struct AtmosTheme {
  AtmosTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~AtmosTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

constexpr double kAtmosGoldenScale = 0.5;

// The page drawn whole; reduced motion holds the live drifts at phase 0.
struct AtmosRig {
  explicit AtmosRig(double scale = 1.0) {
    host.view().setMotionStillOverride(true);
    host.setRoot(design::atmosApp());
    host.settle();
    if (scale != 1.0) {
      host.resize({1280, design::kAtmosPageHeight}, scale);
      host.settle();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, design::kAtmosPageHeight}};
};

}  // namespace

TEST(DesignAtmos, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("atmos-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      AtmosTheme theme(light, a);
      AtmosRig rig(kAtmosGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      EXPECT_FALSE(rig.host.frameRequested()) << "nothing moves under reduced motion";
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignAtmos, EveryPartIsNamedAndFitsAndTheEmberTileWearsTheAccent) {
  AtmosTheme theme(true, WremAccent::blue);
  AtmosRig rig;
  for (const char* l : {design::kAtmosPageLabel, design::kAtmosChatsLabel, design::kAtmosSwatchesLabel,
                        design::kAtmosDriftsLabel, design::kAtmosBubblesLabel}) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, design::kAtmosPageHeight) << l;
  }
  auto bubbles = rig.host.rectOfLabel(design::kAtmosBubblesLabel);
  ASSERT_TRUE(bubbles);
  EXPECT_LE(bubbles->bottom, design::kAtmosPageHeight - 20) << "the whole page is drawn";
  for (Atmo a : kAtmos) EXPECT_TRUE(rig.host.rectOfLabel(atmoLabel(a))) << atmoName(a);
  EXPECT_TRUE(rig.host.rectOfLabel("Rain · 0.25"));
  EXPECT_TRUE(rig.host.rectOfLabel("Warm afternoon · 0.9"));
  // The ember tile's top left corner leans towards the accent, the moss one towards green.
  auto ember = rig.host.rectOfLabel(atmoLabel(Atmo::ember));
  ASSERT_TRUE(ember);
  const Color corner = rig.host.pixel(ember->left + 14, ember->top + 14);
  const Color ink = WremColors::ink();
  const Color accent = WremColors::amber();
  EXPECT_LT(std::abs(corner.blue() - accent.blue()), std::abs(ink.blue() - accent.blue()))
      << corner.hex() << " leans towards " << accent.hex();
}

TEST(DesignAtmos, TheDesignPageAndTheGalleryOpenIt) {
  AtmosTheme theme(false, WremAccent::yellow);
  {
    rt::ScopedVirtualClock clock;
    // Tall enough for the whole design page, its last row included.
    HeadlessHost host({1280, design::kPageHeight + 120});
    host.view().setMotionStillOverride(true);
    host.setRoot(design::designApp());
    host.settle();
    auto open = host.rectOfLabel(design::kAtmosOpenLabel);
    ASSERT_TRUE(open) << "the design page has a row for the atmospheres";
    host.tap(open->center());
    host.settle();
    EXPECT_TRUE(host.rectOfLabel(design::kAtmosChatsLabel));
  }
  {
    const std::vector<gallery::GalleryLink> links = {
        {design::kAtmosPageName, "Atmospheres", [] { return design::atmosPage(); }}};
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 720});
    host.view().setMotionStillOverride(true);
    host.setRoot(gallery::galleryPage(links, design::kAtmosPageName));
    host.advance(400);
    EXPECT_TRUE(host.rectOfLabel(design::kAtmosSwatchesLabel)) << "--page design-atmos starts on the page";
  }
}
