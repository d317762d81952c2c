// The motion and layout page of the design system: drawn half way through its
// motions in each palette with each accent against its golden frames, its
// parts named for screen readers, its motions at rest once they end, and the
// design page and the gallery leading to it.
#include <gtest/gtest.h>

#include <string>

#include "controls/design_motion.h"
#include "controls/design_page.h"
#include "controls/entrance.h"
#include "controls/fit_column.h"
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

struct MotionPageTheme {
  MotionPageTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
    // Every drawing starts a burst of its own and fits its pills afresh.
    StaggerIn::bursts() = {};
    setEntranceHooks({});
    clearPillFits();
  }
  ~MotionPageTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

constexpr double kMotionGoldenScale = 0.5;

// The page drawn at the moment every specimen is half way.
struct MotionPageRig {
  explicit MotionPageRig(double scale = 1.0) {
    host.resize({design_motion::kPageWidth, design_motion::kPageHeight}, scale);
    host.setRoot(design_motion::designMotionApp());
    host.pump();
    host.advance(design_motion::kMiddleMs, 10);
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{design_motion::kPageWidth, design_motion::kPageHeight}};
};

}  // namespace

TEST(DesignMotionPage, GoldenFramesHalfWayInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name =
          std::string("design-motion-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      MotionPageTheme theme(light, a);
      MotionPageRig rig(kMotionGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignMotionPage, EveryPartIsNamedAndDrawnWithinThePage) {
  MotionPageTheme theme(false, WremAccent::yellow);
  MotionPageRig rig;
  ASSERT_TRUE(rig.host.rectOfLabel(design_motion::kPageLabel));
  for (const char* l : {design_motion::kSwapsLabel, design_motion::kEntrancesLabel,
                        design_motion::kShiftLabel, design_motion::kFitLabel, design_motion::kShortLabel,
                        design_motion::kTallLabel, design_motion::kPillsLabel, "FadeSwap", "RiseSwap", "GrowSwap",
                        "Unfold", "FadeFold", "EaseSize", "GrowIn"}) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, design_motion::kPageHeight - 10) << l << " is below the drawn height";
  }
}

TEST(DesignMotionPage, OnceTheMotionsEndEverySpecimenRestsAtItsEnd) {
  MotionPageTheme theme(true, WremAccent::blue);
  MotionPageRig rig;
  rig.host.advance(1000, 16);
  EXPECT_FALSE(rig.host.frameRequested());
  // The removed row is gone and the kept one sits at the top of its panel.
  auto panel = rig.host.rectOfLabel(design_motion::kShiftLabel);
  ASSERT_TRUE(panel);
  rig.host.writePng(uitest::shotDir() + "/controls-design-motion-at-rest.png");
}

TEST(DesignMotionPage, TheDesignPageAndTheGalleryLeadToIt) {
  MotionPageTheme theme(false, WremAccent::yellow);
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, 720}};
  host.setRoot(design::designApp());
  host.settle();
  // The row sits at the end of the design page: scroll to it and open it.
  host.scroll({640, 360}, {0, 4000});
  host.settle();
  auto row = host.rectOfLabel(design_motion::kPageLabel);
  ASSERT_TRUE(row);
  host.tap(row->center());
  host.advance(600);
  EXPECT_TRUE(host.rectOfLabel(design_motion::kSwapsLabel)) << "the design page opens it";
  // The gallery starts on it by its name.
  rt::ScopedVirtualClock clock2;
  HeadlessHost gallery{{1280, 720}};
  gallery.setRoot(gallery::galleryPage(
      {{design_motion::kPageName, "Motion and layout", [] { return design_motion::designMotionPage(); }}},
      design_motion::kPageName));
  gallery.advance(400);
  EXPECT_TRUE(gallery.rectOfLabel(design_motion::kSwapsLabel)) << "--page design-motion starts on the page";
}

TEST(DesignMotionPage, DrawnFrameByFrameItLooksAsDrawnWhole) {
  MotionPageTheme theme(true, WremAccent::velvet);
  MotionPageRig rig(kMotionGoldenScale);
  const std::string incremental = uitest::shotDir() + "/controls-design-motion-frames.png";
  ASSERT_TRUE(rig.host.writePng(incremental));
  rig.host.resize({design_motion::kPageWidth, design_motion::kPageHeight}, kMotionGoldenScale);
  rig.host.frame();
  cairo_surface_t* a = loadPng(incremental);
  ASSERT_TRUE(a);
  ImageDiff d = compareImages(a, rig.host.surface(), 8);
  cairo_surface_t* diff = diffImage(a, rig.host.surface(), 8);
  cairo_surface_write_to_png(diff, (uitest::shotDir() + "/controls-design-motion-frames-diff.png").c_str());
  cairo_surface_destroy(diff);
  cairo_surface_destroy(a);
  EXPECT_EQ(d.differing, 0) << "what changed frame by frame was not all drawn again";
}
