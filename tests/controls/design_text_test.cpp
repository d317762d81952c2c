// The design system's page of text helpers: drawn in each palette with each
// accent against its golden frames (the ring halfway through its first
// swell, the second copied mark after its copy, the delayed banner in, the
// update card's arrow halfway through its first fall), its parts named for screen
// readers, its fields' directions, and the way to it from the design page.
#include <gtest/gtest.h>

#include <string>

#include "controls/design_page.h"
#include "controls/design_text.h"
#include "controls/key_ring.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct TextPageTheme {
  TextPageTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~TextPageTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

// Laid out at the gallery's width and drawn at half that in device pixels.
constexpr double kTextGoldenScale = 0.5;

struct TextPageRig {
  explicit TextPageRig(double scale = 1.0) {
    host.setRoot(design::designTextApp());
    host.advance(design::kTextPageMidSwellMs);
    // The frame is drawn once, whole, at the scale asked for.
    if (scale != 1.0) {
      host.resize({design::kTextPageWidth, design::kTextPageHeight}, scale);
      host.pump();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{design::kTextPageWidth, design::kTextPageHeight}};
};

}  // namespace

TEST(DesignTextPage, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("text-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      TextPageTheme theme(light, a);
      TextPageRig rig(kTextGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignTextPage, EveryPartIsNamedAndTheWholePageFits) {
  TextPageTheme theme(false, WremAccent::yellow);
  TextPageRig rig;
  auto page = rig.host.rectOfLabel(design::kTextPageLabel);
  ASSERT_TRUE(page);
  EXPECT_LE(page->bottom, design::kTextPageHeight);
  for (const char* l : {design::kWrittenLabel, design::kLatinFieldLabel,
                        design::kArabicFieldLabel, design::kPersianFieldLabel, design::kCopiedLabel,
                        design::kBeforeCopyLabel, design::kAfterCopyLabel, design::kRingLabel,
                        design::kAnnounceLabel, design::kSayArrivalsLabel, design::kNoticesLabel,
                        design::kPlainBannerLabel, design::kTappableBannerLabel, design::kClosableBannerLabel,
                        design::kDelayedBannerLabel, design::kUpdateCardLabel}) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, design::kTextPageHeight - 10) << l << " is below the drawn height";
  }
}

TEST(DesignTextPage, EachFieldTakesTheDirectionOfItsFirstLetter) {
  TextPageTheme theme(true, WremAccent::blue);
  TextPageRig rig;
  EXPECT_TRUE(rig.host.view().findByLabel("left to right"));
  auto rtl = rig.host.rectOfLabel("right to left");
  ASSERT_TRUE(rtl);
  // The Arabic field and the one with digits before Persian both run right to left.
  int rightToLeft = 0;
  rig.host.view().visitSemantics([&](const SemanticsHit& h) {
    if (h.text == "right to left") ++rightToLeft;
    return true;
  });
  EXPECT_EQ(rightToLeft, 2);
}

TEST(DesignTextPage, TheDesignPageOpensIt) {
  TextPageTheme theme(false, WremAccent::purple);
  rt::ScopedVirtualClock clock;
  // Tall enough for the design page's last row (its drawn height is the lead's to set).
  HeadlessHost host({1280, design::kPageHeight + 200});
  host.setRoot(design::designApp());
  host.settle();
  auto row = host.rectOfLabel(design::kTextPageLabel);
  ASSERT_TRUE(row);
  host.tap(row->center());
  host.advance(600);
  EXPECT_TRUE(host.rectOfLabel(design::kWrittenLabel)) << "the text helpers' page came in";
}
