// The settings card, the switch, the ghost button and the section heading:
// dividers only between children (inset from the start edge in either
// direction), the danger look, a switch that never flips by itself and is one
// toggle for screen readers, the disabled switch at half opacity, and the ghost
// button's two looks.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "controls/key_ring.h"
#include "controls/rows.h"
#include "controls/theme.h"
#include "controls/type.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct RowsTheme {
  explicit RowsTheme(bool light = false, WremAccent a = WremAccent::yellow) {
    WremColors::setLight(light);
    WremColors::setAccent(a);
  }
  ~RowsTheme() { WremColors::resetForTesting(); }
};

// A host drawn at twice the logical size, so half-pixel lines fill whole device pixels.
struct RowsRig {
  explicit RowsRig(El root, Size size = {300, 200}) : host(size, 2.0) {
    host.setRoot(coloredBox(WremColors::ink(), std::move(root)));
    host.settle();
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
};

El rowsFiller() { return sizedBox(std::nullopt, 40); }

const a11y::SemanticsNode* findToggle(const std::vector<a11y::SemanticsNode>& nodes) {
  for (const auto& n : nodes) {
    if (n.role == a11y::Role::toggleButton) return &n;
    if (const auto* c = findToggle(n.children)) return c;
  }
  return nullptr;
}

}  // namespace

TEST(WremGroupCard, DividersStandOnlyBetweenChildrenInsetFromTheStart) {
  RowsTheme theme;
  for (std::size_t count : {1u, 3u}) {
    for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
      std::vector<El> kids(count, nullptr);
      for (auto& k : kids) k = rowsFiller();
      RowsRig rig(directionality(dir, make<Align>({.alignment = Alignment::topLeft,
                                                    .child = sizedBox(300, std::nullopt,
                                                                      make<WremGroup>({.children = kids}))})));
      SCOPED_TRACE(::testing::Message() << count << (dir == TextDirection::rtl ? " rtl" : " ltr"));
      const double inside = dir == TextDirection::ltr ? 200 : 100;  // past the 58 inset
      const double inset = dir == TextDirection::ltr ? 30 : 270;    // within it
      // Inside the card's border (0.5 above and below), each device row of line colour is a divider.
      const double height = 40.0 * count + 0.5 * (count - 1) + 1;
      int dividers = 0;
      for (double y = 0.75; y < height - 0.5; y += 0.5) {
        if (rig.host.pixel(inside, y) == WremColors::line()) {
          ++dividers;
          EXPECT_EQ(rig.host.pixel(inset, y), WremColors::surface2()) << "the divider starts after the icon tile";
        }
      }
      EXPECT_EQ(rig.host.pixel(inside, height + 0.25), WremColors::ink()) << "the card ends below its last child";
      EXPECT_EQ(dividers, count == 1 ? 0 : 2);
      EXPECT_EQ(rig.host.pixel(inside, 20), WremColors::surface2());
    }
  }
}

TEST(WremGroupCard, DangerCardIsRoseTinted) {
  RowsTheme theme;
  EXPECT_EQ(WremGroup::fill(false), WremColors::surface2());
  EXPECT_EQ(WremGroup::border(false), WremColors::line());
  EXPECT_EQ(WremGroup::fill(true), WremColors::rose().withOpacity(0.05));
  EXPECT_EQ(WremGroup::border(true), WremColors::rose().withOpacity(0.35));
}

TEST(WremSwitchControl, ShowsItsValueAndNeverFlipsByItself) {
  RowsTheme theme;
  std::vector<bool> asked;
  bool value = true;
  auto build = [&] {
    return center(make<WremSwitch>({.value = value, .onChanged = [&](bool v) { asked.push_back(v); }}));
  };
  RowsRig rig(build(), {100, 60});
  // On: the thumb at the end (right), in onAmber, on an accent track.
  const Offset mid{50, 30};
  EXPECT_EQ(rig.host.pixel(mid.dx + 10, mid.dy), WremColors::onAmber());
  EXPECT_EQ(rig.host.pixel(mid.dx - 16, mid.dy), WremColors::amber());
  rig.host.tap(mid);
  rig.host.pointerExit();  // no hover wash over the thumb
  rig.host.settle();
  EXPECT_EQ(asked, std::vector<bool>{false});
  EXPECT_EQ(rig.host.pixel(mid.dx + 10, mid.dy), WremColors::onAmber()) << "it shows the value it is given";
  // The page flips the value: the thumb moves to the start.
  value = false;
  rig.host.setRoot(coloredBox(WremColors::ink(), build()));
  rig.host.settle();
  EXPECT_EQ(rig.host.pixel(mid.dx - 10, mid.dy), WremColors::text3());
  EXPECT_EQ(rig.host.pixel(mid.dx + 16, mid.dy), WremColors::surface3());
  // One toggle for screen readers, with its state, enabled, pressing it asks for the flip.
  const auto tree = a11y::semanticsTree(rig.host.view());
  const auto* toggle = findToggle(tree);
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->checked, std::optional<bool>(false));
  EXPECT_TRUE(toggle->enabled);
  ASSERT_TRUE(toggle->onTap);
  toggle->onTap();
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
}

TEST(WremSwitchControl, WithoutOnChangedItIsDisabledAtHalfOpacity) {
  RowsTheme theme;
  RowsRig rig(center(make<WremSwitch>({.value = true})), {100, 60});
  const Color thumb = rig.host.pixel(60, 30);
  EXPECT_NE(thumb, WremColors::onAmber());
  const Color half = lerp(WremColors::ink(), WremColors::onAmber(), 0.5);
  EXPECT_NEAR(thumb.red(), half.red(), 1) << thumb.hex();
  EXPECT_NEAR(thumb.green(), half.green(), 1) << thumb.hex();
  EXPECT_NEAR(thumb.blue(), half.blue(), 1) << thumb.hex();
  const auto tree = a11y::semanticsTree(rig.host.view());
  const auto* toggle = findToggle(tree);
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->enabled);
  rig.host.tap({50, 30});  // nothing to call, nothing breaks
  rig.host.settle();
}

TEST(WremGhostButtonLooks, AccentOrQuietBorderAndLabel) {
  RowsTheme theme(true, WremAccent::purple);
  int taps = 0;
  RowsRig rig(Column({.mainAxisSize = MainAxisSize::min,
                      .children = {make<WremGhostButton>({.label = "Ghost", .onTap = [&] { ++taps; }}),
                                   make<WremGhostButton>({.label = "Quiet", .quiet = true}),
                                   make<WremGhostButton>({.label = "Inert"})}}),
              {300, 200});
  auto ghost = rig.host.rectOfLabel("Ghost");
  auto quiet = rig.host.rectOfLabel("Quiet");
  auto inert = rig.host.rectOfLabel("Inert");
  ASSERT_TRUE(ghost && quiet && inert);
  EXPECT_GE(ghost->height(), WremMetrics::buttonMinHeight);
  EXPECT_EQ(rig.host.pixel(ghost->left + 0.25, ghost->center().dy), WremColors::amber());
  EXPECT_EQ(rig.host.pixel(quiet->left + 0.25, quiet->center().dy), WremColors::line());
  EXPECT_EQ(rig.host.pixel(ghost->left + 4, ghost->center().dy), WremColors::ink()) << "transparent inside";
  // Without an action it looks the same as with one.
  EXPECT_EQ(rig.host.pixel(inert->left + 0.25, inert->center().dy), WremColors::amber());
  rig.host.tap(ghost->center());
  rig.host.settle();
  EXPECT_EQ(taps, 1);
}

TEST(WremSectionHead, IsAHeadingInset28Above) {
  RowsTheme theme;
  RowsRig rig(make<Align>({.alignment = Alignment::topLeft, .child = make<WremSection>({.title = "Privacy"})}));
  auto r = rig.host.rectOfLabel("Privacy");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->top, 28);
  EXPECT_DOUBLE_EQ(r->left, 12);
  RowsRig flush(make<Align>({.alignment = Alignment::topLeft, .child = make<WremSection>({.title = "Privacy", .flush = true})}));
  auto f = flush.host.rectOfLabel("Privacy");
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->left, 0);
  bool heading = false;
  for (const auto& n : a11y::semanticsTree(rig.host.view())) heading |= n.role == a11y::Role::heading && n.name == "Privacy";
  EXPECT_TRUE(heading);
}

TEST(WremSwitchControl, TheKeyboardFlipsItThroughItsFocusRingUnlessDisabled) {
  RowsTheme theme;
  for (bool enabled : {true, false}) {
    std::vector<bool> asked;
    rt::ScopedVirtualClock clock;
    HeadlessHost host({120, 60});
    std::function<void(bool)> changed;
    if (enabled) changed = [&](bool v) { asked.push_back(v); };
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([changed](BuildContext&) {
      return coloredBox(WremColors::ink(), center(make<WremSwitch>({.value = false, .onChanged = changed})));
    })}}));
    host.settle();
    host.key(keys::Tab);
    host.key(keys::Return);
    host.key(keys::space);
    host.settle();
    EXPECT_EQ(asked, enabled ? (std::vector<bool>{true, true}) : std::vector<bool>{}) << enabled;
    KeyLead::on().setValue(false);
  }
}
