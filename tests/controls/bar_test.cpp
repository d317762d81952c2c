// The progress bar: steps of a tenth, clamped fills, the start edge in either
// direction, the eased fill (from 0 only with growIn), the live region of a
// labelled bar, and the unknown-progress band held in the middle when
// animations are off.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "controls/bar.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct BarTheme {
  BarTheme() { WremColors::setLight(true); }
  ~BarTheme() { WremColors::resetForTesting(); }
};

// A 200-wide bar, 10 high, on the surface.
struct BarRig {
  explicit BarRig(WremBar::Props p, TextDirection dir = TextDirection::ltr, bool still = false) {
    p.height = 10;
    host.view().setMotionStillOverride(still);
    host.setRoot(directionality(dir, coloredBox(WremColors::surface(),
                                                make<Align>({.alignment = Alignment::topLeft,
                                                             .child = sizedBox(200, 10, make<WremBar>(std::move(p)))}))));
    host.settle();
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{200, 40}};
};

const a11y::SemanticsNode* findLive(const std::vector<a11y::SemanticsNode>& nodes) {
  for (const auto& n : nodes) {
    if (n.live) return &n;
    if (const auto* c = findLive(n.children)) return c;
  }
  return nullptr;
}

}  // namespace

TEST(BarSteps, ClampAndRoundDownToATenth) {
  struct Case {
    double in, out;
  };
  for (const Case& c : {Case{0.37, 0.3}, Case{0.99, 0.9}, Case{1, 1}, Case{1.4, 1}, Case{-0.2, 0}, Case{0.3, 0.3},
                        Case{0.7, 0.7}, Case{0.29, 0.2}, Case{0.05, 0}}) {
    EXPECT_DOUBLE_EQ(barStep(c.in), c.out) << c.in;
  }
}

TEST(BarFill, ClampsAndStartsAtTheWritingStart) {
  BarTheme theme;
  struct Case {
    double value;
    TextDirection dir;
    bool startFilled, endFilled;
  };
  const Case cases[] = {{1.4, TextDirection::ltr, true, true},  {-0.2, TextDirection::ltr, false, false},
                        {0.5, TextDirection::ltr, true, false}, {0.5, TextDirection::rtl, false, true}};
  for (const Case& c : cases) {
    BarRig rig({.value = c.value}, c.dir);
    SCOPED_TRACE(::testing::Message() << c.value << (c.dir == TextDirection::rtl ? " rtl" : ""));
    EXPECT_EQ(rig.host.pixel(20, 5) == WremColors::amber(), c.startFilled);
    EXPECT_EQ(rig.host.pixel(180, 5) == WremColors::amber(), c.endFilled);
    if (!c.startFilled) { EXPECT_EQ(rig.host.pixel(20, 5), WremColors::surface3()); }
  }
}

TEST(BarFill, GrowsFromZeroOnlyWithGrowInAndEasesToNewValues) {
  BarTheme theme;
  {
    BarRig rig({.value = 0.9});
    EXPECT_EQ(rig.host.pixel(170, 5), WremColors::amber()) << "without growIn it starts at its value";
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 40});
  auto bar = [](double v) {
    return make<Align>({.alignment = Alignment::topLeft,
                        .child = sizedBox(200, 10, make<WremBar>({.value = v, .height = 10, .growIn = true}))});
  };
  host.setRoot(bar(0.9));
  host.frame();
  EXPECT_EQ(host.pixel(20, 5), WremColors::surface3()) << "growIn starts empty";
  host.advance(210);
  EXPECT_EQ(host.pixel(20, 5), WremColors::amber());
  EXPECT_NE(host.pixel(170, 5), WremColors::amber()) << "still on its way at half of 420 ms";
  host.settle();
  EXPECT_EQ(host.pixel(170, 5), WremColors::amber());
  // A later value eases from the fraction shown.
  host.setRoot(bar(0.2));
  host.frame();
  EXPECT_EQ(host.pixel(170, 5), WremColors::amber());
  host.settle();
  EXPECT_EQ(host.pixel(170, 5), WremColors::surface3());
  EXPECT_EQ(host.pixel(20, 5), WremColors::amber());
}

TEST(BarLabel, OneLiveRegionStepsOfTenPercent) {
  BarTheme theme;
  struct Case {
    double value;
    const char* said;
  };
  for (const Case& c : {Case{0.37, "30%"}, Case{0.99, "90%"}, Case{1, "100%"}}) {
    BarRig rig({.value = c.value, .label = std::string("Upload")});
    const auto tree = a11y::semanticsTree(rig.host.view());
    const auto* live = findLive(tree);
    ASSERT_TRUE(live) << c.value;
    EXPECT_EQ(live->name, "Upload");
    EXPECT_EQ(live->text, c.said) << c.value;
    EXPECT_TRUE(live->children.empty());
  }
  BarRig unknown({.label = std::string("Waiting")});
  const auto tree = a11y::semanticsTree(unknown.host.view());
  ASSERT_TRUE(findLive(tree));
  EXPECT_EQ(findLive(tree)->name, "Waiting");
  BarRig silent({.value = 0.5});
  EXPECT_TRUE(a11y::semanticsTree(silent.host.view()).empty()) << "without a label nothing is announced";
}

TEST(BarSweep, TheBandSweepsAndIsHeldCentredWithAnimationsOff) {
  BarTheme theme;
  EXPECT_DOUBLE_EQ(sweepBandStart(200, 0, false), -64);
  EXPECT_DOUBLE_EQ(sweepBandStart(200, 1, false), 200);
  EXPECT_DOUBLE_EQ(sweepBandStart(200, 0.3, true), (200 - 64) / 2.0);
  {
    BarRig rig({}, TextDirection::ltr, true);
    const Color middle = rig.host.pixel(100, 5);
    EXPECT_NE(middle, WremColors::surface3());
    EXPECT_EQ(rig.host.pixel(10, 5), WremColors::surface3());
    EXPECT_EQ(rig.host.pixel(190, 5), WremColors::surface3());
    rig.host.advance(400);
    EXPECT_EQ(rig.host.pixel(100, 5), middle) << "held still";
    EXPECT_FALSE(rig.host.frameRequested());
  }
  BarRig moving({});
  moving.host.advance(300);
  const Color a = moving.host.pixel(100, 5);
  moving.host.advance(300);
  EXPECT_NE(moving.host.pixel(100, 5), a) << "the band moves";
}
