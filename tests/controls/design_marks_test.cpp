// The design system's page of marks: drawn whole in each palette with each
// accent against its golden frames, its parts named for screen readers, and
// reached from the design page's row and from the gallery by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/design_marks.h"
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

namespace marks = design::marks;

struct MarksTheme {
  MarksTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~MarksTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

// Laid out at 1280 and drawn at half that in device pixels, as the design page's frames are.
constexpr double kMarksGoldenScale = 0.5;

struct MarksRig {
  explicit MarksRig(double scale = 1.0) {
    host.setRoot(marks::marksApp());
    host.settle();
    if (scale != 1.0) {
      host.resize({1280, marks::kPageHeight}, scale);
      host.settle();
    }
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, marks::kPageHeight}};
};

}  // namespace

TEST(DesignMarks, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("marks-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      MarksTheme theme(light, a);
      MarksRig rig(kMarksGoldenScale);
      EXPECT_EQ(rig.host.pixel(4, 4), WremColors::surface());
      // The back button wears the accent.
      auto back = rig.host.rectOfLabel(marks::kBackLabel);
      ASSERT_TRUE(back);
      EXPECT_EQ(rig.host.pixel(back->left + 6, back->center().dy), WremColors::amber());
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(DesignMarks, EveryPartIsNamedAndTheWholePageFits) {
  MarksTheme theme(false, WremAccent::yellow);
  MarksRig rig;
  EXPECT_TRUE(rig.host.rectOfLabel(marks::kPageLabel));
  std::vector<std::string> labels = {marks::kFacesLabel, marks::kOnionLabel, marks::kSpinnersLabel,
                                     marks::kMarksLabel, marks::kBackLabel};
  for (const char* face : {"velmo", "notes", "weather", "tasks", "news"}) {
    labels.push_back(std::string(face) + " face");
    labels.push_back(std::string(face) + " glyph");
  }
  for (const char* p : {"0", "0.3", "0.5", "0.8", "1"}) labels.push_back(std::string("onion at ") + p);
  for (const char* s : {"onion mark", "1 spinner at 0.25", "3 spinners at 0.5 small", "cleaner check at 1 and 1",
                        "donation check at 0.8", "lock trail at 0.5", "link at none", "link at 0.25 reversed",
                        "arrow at 0.4"}) {
    labels.push_back(s);
  }
  for (const std::string& l : labels) {
    auto r = rig.host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    EXPECT_LE(r->bottom, marks::kPageHeight - 20) << l << " is below the drawn height";
  }
  // The large faces are 72 square and in the order of the faces.
  auto velmo = rig.host.rectOfLabel("velmo face");
  auto news = rig.host.rectOfLabel("news face");
  ASSERT_TRUE(velmo && news);
  EXPECT_LT(velmo->left, news->left);
  // The own face's ink ground shows in its middle, the news face's ground at its edge.
  EXPECT_EQ(rig.host.pixel(velmo->center().dx, velmo->top + 36), artColor("faceOwnGround"));
}

TEST(DesignMarks, TheDesignPageRowOpensItAndItsBackButtonReturns) {
  MarksTheme theme(true, WremAccent::purple);
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, design::kPageHeight});
  host.setRoot(design::designApp());
  host.settle();
  ASSERT_TRUE(host.rectOfLabel(design::kPagesLabel)) << "the design page lists its further pages";
  // The list is the page's last section: scrolled into view, its row opens the page.
  host.scroll({640, 600}, {0, 400});
  host.settle();
  auto row = host.rectOfLabel(marks::kRowLabel);
  ASSERT_TRUE(row) << "the design page lists the page";
  ASSERT_LE(row->bottom, design::kPageHeight) << "scrolled into view";
  host.tap(row->center());
  host.settle();
  EXPECT_TRUE(host.rectOfLabel(marks::kFacesLabel));
  auto back = host.rectOfLabel(marks::kBackLabel);
  ASSERT_TRUE(back);
  host.tap(back->center());
  host.settle();
  EXPECT_FALSE(host.rectOfLabel(marks::kFacesLabel));
  EXPECT_TRUE(host.rectOfLabel(design::kOpenRouteLabel));
}

TEST(DesignMarks, TheGalleryOpensItByName) {
  MarksTheme theme(false, WremAccent::yellow);
  const std::vector<gallery::GalleryLink> links = {
      {design::kPageName, "Design system", [] { return design::designPage(); }},
      {marks::kPageName, "Marks", [] { return marks::marksPage(); }}};
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720});
  host.setRoot(gallery::galleryPage(links, marks::kPageName));
  host.advance(400);
  EXPECT_TRUE(host.rectOfLabel(marks::kOnionLabel)) << "--page design-marks starts on the page";
}
