// The settings row (where its value goes, its tones, the disabled and pending
// switch part, one toggle for screen readers), the filled button (busy and
// without an action) and the card action without an action.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/rows.h"
#include "controls/rows_more.h"
#include "controls/theme.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct MoreRowsTheme {
  MoreRowsTheme() {
    WremColors::setLight(false);
    WremColors::setAccent(WremAccent::yellow);
  }
  ~MoreRowsTheme() { WremColors::resetForTesting(); }
};

struct MoreRowsRig {
  explicit MoreRowsRig(El root, Size size = {400, 120}) : width(size.width), host(size, 2.0) {
    host.setRoot(coloredBox(WremColors::ink(), make<Align>({.alignment = Alignment::topLeft,
                                                              .child = sizedBox(size.width, std::nullopt,
                                                                                std::move(root))})));
    host.settle();
  }
  void rebuild(El root) {
    host.setRoot(coloredBox(WremColors::ink(), make<Align>({.alignment = Alignment::topLeft,
                                                              .child = sizedBox(width, std::nullopt,
                                                                                std::move(root))})));
    host.settle();
  }
  double width;
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
};

const a11y::SemanticsNode* moreFind(const std::vector<a11y::SemanticsNode>& nodes,
                                    const std::function<bool(const a11y::SemanticsNode&)>& want) {
  for (const auto& n : nodes) {
    if (want(n)) return &n;
    if (const auto* c = moreFind(n.children, want)) return c;
  }
  return nullptr;
}
int moreCount(const std::vector<a11y::SemanticsNode>& nodes, a11y::Role role) {
  int k = 0;
  for (const auto& n : nodes) k += (n.role == role ? 1 : 0) + moreCount(n.children, role);
  return k;
}

bool near(Color a, Color b, int tol = 2) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

// Whether any device pixel in the box has (about) the colour.
bool anyPixel(const HeadlessHost& h, Rect r, Color c) {
  for (double y = r.top; y < r.bottom; y += 0.5)
    for (double x = r.left; x < r.right; x += 0.5)
      if (near(h.pixel(x, y), c, 6)) return true;
  return false;
}

}  // namespace

TEST(WremRowValue, WrapsByUnitsTextScaleAndWidth) {
  MoreRowsTheme theme;
  struct Case {
    const char* name;
    std::string value;
    double scale, width;
    bool wraps;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string eightEmoji, nineEmoji;
  for (int i = 0; i < 8; ++i) eightEmoji += emoji;
  nineEmoji = eightEmoji + emoji;
  const std::vector<Case> cases = {
      {"16 units stay", "abcdefghijklmnop", 1, 1280, false},
      {"17 units wrap", "abcdefghijklmnopq", 1, 1280, true},
      {"17 units wrap on a wide screen", "abcdefghijklmnopq", 1, 100000, true},
      {"eight emoji are 16 units", eightEmoji, 1, 1280, false},
      {"nine emoji are 18 units", nineEmoji, 1, 1280, true},
      {"14 pt at 1.35 is 18.9: stays", "On", 1.35, 1280, false},
      {"14 pt at 1.4 is 19.6: wraps", "On", 1.4, 1280, true},
      {"an empty value never wraps", "", 1.4, 1280, false},
      {"wider than 35 % of a narrow screen", "WWWWWWWWWWWW", 1, 200, true},
      {"short on a narrow screen", "On", 1, 200, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WremRow::valueWraps(c.value, c.scale, c.width), c.wraps) << c.name;
  }
}

TEST(WremRowValue, AWrappedValueStandsUnderTheTitle) {
  MoreRowsTheme theme;
  for (bool longValue : {false, true}) {
    const std::string value = longValue ? "abcdefghijklmnopq" : "abcdefghijklmnop";
    MoreRowsRig rig(make<WremRow>({.title = "Title", .value = value}), {400, 120});
    auto title = rig.host.rectOfLabel("Title");
    auto shown = rig.host.rectOfLabel(value);
    ASSERT_TRUE(title && shown) << longValue;
    if (longValue) {
      EXPECT_GE(shown->top, title->bottom) << "under the title";
      EXPECT_DOUBLE_EQ(shown->left, title->left);
    } else {
      EXPECT_LT(shown->top, title->bottom) << "on the title's line";
      EXPECT_NEAR(shown->right, 400 - RowMoreMetrics::inset, 0.5) << "at the end";
    }
  }
}

TEST(WremRowEnd, ChevronInTheRowsToneAndNoneBesideASwitch) {
  MoreRowsTheme theme;
  struct Case {
    bool danger;
    Color chevron;
  };
  for (const Case& c : {Case{false, WremColors::text3()}, Case{true, WremColors::rose()}}) {
    MoreRowsRig rig(make<WremRow>({.title = "Go", .onTap = [] {}, .danger = c.danger}), {300, 60});
    const double h = rig.host.rectOfLabel("Go")->center().dy;
    const Rect end = Rect::fromLTWH(300 - RowMoreMetrics::inset - RowMoreMetrics::chevron, h - 9, 18, 18);
    EXPECT_TRUE(anyPixel(rig.host, end, c.chevron)) << c.danger;
    EXPECT_FALSE(anyPixel(rig.host, end, c.danger ? WremColors::text3() : WremColors::rose())) << c.danger;
  }
  // A switch row without onTap: a disabled switch at half opacity, no chevron beside it.
  MoreRowsRig rig(make<WremRow>({.title = "Sw", .switchValue = true}), {300, 60});
  const auto tree = a11y::semanticsTree(rig.host.view());
  const auto* toggle = moreFind(tree, [](const auto& n) { return n.role == a11y::Role::toggleButton; });
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->enabled);
  const double cy = rig.host.rectOfLabel("Sw")->center().dy;
  // The thumb (on: at the end) at half opacity over the ink.
  const double thumbX = 300 - RowMoreMetrics::inset - RowMetrics::switchInset - RowMetrics::thumb / 2;
  EXPECT_TRUE(near(rig.host.pixel(thumbX, cy), lerp(WremColors::ink(), WremColors::onAmber(), 0.5)))
      << rig.host.pixel(thumbX, cy).hex();
  EXPECT_EQ(rig.host.pixel(300 - RowMoreMetrics::inset / 2, cy), WremColors::ink()) << "nothing after the switch";
}

TEST(WremRowPending, PlaceholderFadesTheValueAndIgnoresTaps) {
  MoreRowsTheme theme;
  int taps = 0;
  auto row = [&](bool pending, bool withSwitch) {
    return make<WremRow>({.title = "Row",
                          .value = std::string("Value"),
                          .onTap = [&] { ++taps; },
                          .switchValue = withSwitch ? std::optional<bool>(true) : std::nullopt,
                          .pending = pending});
  };
  // With a switch: the switch gives way to an empty box of its size.
  MoreRowsRig rig(row(false, true), {300, 60});
  const double cy = rig.host.rectOfLabel("Row")->center().dy;
  const double trackX = 300 - RowMoreMetrics::inset - RowMetrics::switchWidth + 6;
  EXPECT_EQ(rig.host.pixel(trackX, cy), WremColors::amber());
  rig.host.tap({trackX, cy});
  rig.host.settle();
  EXPECT_EQ(taps, 1);
  rig.rebuild(row(true, true));
  EXPECT_EQ(rig.host.pixel(trackX, cy), WremColors::ink()) << "the placeholder is empty";
  rig.host.tap({trackX, cy});
  rig.host.tap({150, cy});
  rig.host.settle();
  EXPECT_EQ(taps, 1) << "no reaction while pending";
  const auto tree = a11y::semanticsTree(rig.host.view());
  const auto* toggle = moreFind(tree, [](const auto& n) { return n.role == a11y::Role::toggleButton; });
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->onTap);

  // Without a switch: the value fades out and leaves the screen-reader tree.
  MoreRowsRig plain(row(false, false), {300, 60});
  ASSERT_TRUE(plain.host.rectOfLabel("Value"));
  plain.rebuild(row(true, false));
  EXPECT_FALSE(plain.host.rectOfLabel("Value"));
  plain.host.tap({150, cy});
  plain.host.settle();
  EXPECT_EQ(taps, 1);
}

TEST(WremRowSemantics, ASwitchRowIsOneToggleWithItsStateAndHint) {
  MoreRowsTheme theme;
  int taps = 0;
  for (bool on : {true, false}) {
    MoreRowsRig rig(make<WremRow>({.title = "Read receipts",
                                   .onTap = [&] { ++taps; },
                                   .switchValue = on,
                                   .tapHint = std::string("Changes the setting")}),
                    {300, 60});
    const auto tree = a11y::semanticsTree(rig.host.view());
    EXPECT_EQ(moreCount(tree, a11y::Role::toggleButton), 1) << "the switch part is hidden";
    const auto* toggle = moreFind(tree, [](const auto& n) { return n.role == a11y::Role::toggleButton; });
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->name, "Read receipts");
    EXPECT_EQ(toggle->checked, std::optional<bool>(on));
    EXPECT_TRUE(toggle->enabled);
    EXPECT_NE(toggle->description.find("Changes the setting"), std::string::npos) << toggle->description;
    ASSERT_TRUE(toggle->onTap);
    toggle->onTap();
  }
  EXPECT_EQ(taps, 2);
}

TEST(WremPrimaryButtonLooks, BusyStaysFilledAndInertWithoutActionIsQuiet) {
  MoreRowsTheme theme;
  EXPECT_EQ(WremPrimaryButton::look(false).fill, WremColors::surface3());
  EXPECT_EQ(WremPrimaryButton::look(false).label, WremColors::text3());
  EXPECT_EQ(WremPrimaryButton::look(true).fill, WremColors::amber());
  EXPECT_EQ(WremPrimaryButton::look(true).label, WremColors::onAmber());
  int taps = 0;
  struct Case {
    const char* label;
    bool action, busy;
    Color fill;
    int tapsAfter;
  };
  const std::vector<Case> cases = {{"Go", true, false, WremColors::amber(), 1},
                                   {"Busy", true, true, WremColors::amber(), 1},
                                   {"Off", false, false, WremColors::surface3(), 1}};
  for (const Case& c : cases) {
    MoreRowsRig rig(make<WremPrimaryButton>({.label = c.label,
                                             .onTap = c.action ? std::function<void()>([&] { ++taps; })
                                                               : std::function<void()>(),
                                             .busy = c.busy}),
                    {300, 80});
    auto r = rig.host.rectOfLabel(c.label);
    ASSERT_TRUE(r) << c.label;
    EXPECT_GE(r->height(), WremMetrics::buttonMinHeight);
    EXPECT_EQ(rig.host.pixel(r->left + 6, r->top + 6), c.fill) << c.label;
    rig.host.tap(r->center());
    rig.host.settle();
    EXPECT_EQ(taps, c.tapsAfter) << c.label;
  }
}

TEST(CardActionLooks, WithoutAnActionThePillIsAt45PercentAndDoesNotReact) {
  MoreRowsTheme theme;
  EXPECT_EQ(CardAction::pillColour(WremColors::green(), true), WremColors::green());
  EXPECT_EQ(CardAction::pillColour(WremColors::green(), false), WremColors::green().withOpacity(0.45));
  MoreRowsRig rig(make<Align>({.alignment = Alignment::topLeft,
                               .child = make<CardAction>({.label = "RETRY",
                                                          .fill = WremColors::green(),
                                                          .labelColour = WremColors::ink()})}),
                  {300, 60});
  auto r = rig.host.rectOfLabel("RETRY");
  ASSERT_TRUE(r);
  const Color inside = rig.host.pixel(r->left + RowMoreMetrics::actionPillPadH / 2, r->center().dy);
  EXPECT_TRUE(near(inside, lerp(WremColors::ink(), WremColors::green(), 0.45))) << inside.hex();
  // Held down, it keeps its size: no press.
  rig.host.pointerDown(r->center());
  rig.host.settle();
  auto held = rig.host.rectOfLabel("RETRY");
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, *r);
  rig.host.pointerUp(r->center());
  rig.host.settle();
}
