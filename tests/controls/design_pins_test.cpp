// The design system's page of secret entry: drawn whole in each palette with
// each accent against its golden frames, its parts named for screen readers,
// and reached from the design page's row and from the gallery by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/design_page.h"
#include "controls/design_pins.h"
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

namespace pins = design::pins;

struct PinsTheme {
  PinsTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~PinsTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

constexpr double kPinsGoldenScale = 0.5;

struct PinsRig {
  explicit PinsRig(double scale = 1.0) {
    host.setRoot(pins::pinsApp());
    host.settle();
    if (scale != 1.0) {
      host.resize({1280, pins::kPageHeight}, scale);
      host.settle();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, pins::kPageHeight}};
};

}  // namespace

TEST(DesignPins, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("pins-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      PinsTheme theme(light, a);
      PinsRig rig(kPinsGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      auto back = rig.host.rectOfLabel(pins::kBackLabel);
      ASSERT_TRUE(back);
      EXPECT_EQ(rig.host.pixel(back->left + 6, back->center().dy), WremColors::amber());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignPins, EveryPartIsNamedAndTheWholePageFits) {
  PinsTheme theme(false, WremAccent::yellow);
  PinsRig rig;
  EXPECT_TRUE(rig.host.rectOfLabel(pins::kPageLabel));
  std::vector<std::string> labels = {pins::kDotsLabel,     pins::kPadLabel,
                                     pins::kPadReadyLabel,   pins::kPadWaitingLabel, pins::kStrengthLabel,
                                     pins::kBackLabel,       "dots at 0",          "dots at 4",
                                     "dots at 9",            "dots at 13",         "dots at 4 · error",
                                     "meter at 0",           "meter at 1",         "meter at 2",
                                     "Strength: Weak",       "Strength: Fair",     "Strength: Strong"};
  for (const std::string& l : labels) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, pins::kPageHeight - 20) << l << " is below the drawn height";
  }
  auto ready = rig.host.rectOfLabel(pins::kPadReadyLabel);
  auto waiting = rig.host.rectOfLabel(pins::kPadWaitingLabel);
  ASSERT_TRUE(ready && waiting);
  EXPECT_LT(ready->left, waiting->left);
}

TEST(DesignPins, TheDesignPageRowOpensItAndItsBackButtonReturns) {
  PinsTheme theme(true, WremAccent::purple);
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, design::kPageHeight});
  host.setRoot(design::designApp());
  host.settle();
  host.scroll({640, 600}, {0, 600});
  host.settle();
  auto row = host.rectOfLabel(pins::kRowLabel);
  ASSERT_TRUE(row) << "the design page lists the page";
  ASSERT_LE(row->bottom, design::kPageHeight) << "scrolled into view";
  host.tap(row->center());
  host.settle();
  EXPECT_TRUE(host.rectOfLabel(pins::kDotsLabel));
  auto back = host.rectOfLabel(pins::kBackLabel);
  ASSERT_TRUE(back);
  host.tap(back->center());
  host.settle();
  EXPECT_FALSE(host.rectOfLabel(pins::kDotsLabel));
}

TEST(DesignPins, TheGalleryOpensItByName) {
  PinsTheme theme(false, WremAccent::yellow);
  const std::vector<gallery::GalleryLink> links = {
      {design::kPageName, "Design system", [] { return design::designPage(); }},
      {pins::kPageName, "PIN pad, dots and strength", [] { return pins::pinsPage(); }}};
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720});
  host.setRoot(gallery::galleryPage(links, pins::kPageName));
  host.advance(400);
  EXPECT_TRUE(host.rectOfLabel(pins::kDotsLabel)) << "--page design-pins starts on the page";
}
