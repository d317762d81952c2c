// The hide picker drawn headless: the empty list finishing with 0, the count
// on the button, a failed hide that keeps the selection until a toggle clears
// its error, hidden rows sliding out (to the right in right-to-left text) for
// 260 ms before the picker finishes, the page that cannot be left while
// hiding, the round check settling exactly, the group faces, and golden
// frames of the picker.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/theme_colors.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/hide_picker.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

std::optional<a11y::SemanticsNode> pickNamed(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name) return n;
    if (auto f = pickNamed(n.children, name)) return f;
  }
  return std::nullopt;
}

std::vector<HideChoice> someChoices() {
  return {{.id = "g1", .name = "hikers", .isGroup = true, .members = 5},
          {.id = "g2", .name = "", .isGroup = true, .members = 1},
          {.id = "ana", .name = "Ana", .avatar = 3},
          {.id = "ben", .name = "ben"}};
}

// The picker on a host, its hides answered by hand.
struct PickerRig {
  explicit PickerRig(std::vector<HideChoice> choices, bool still = false, TextDirection dir = TextDirection::ltr,
                     std::optional<std::string> line = std::nullopt)
      : host(Size(420, 640)) {
    loc::setDesktopFlag(true);
    Platform::setDesktop(true);
    host.view().setMotionStillOverride(still);
    host.setRoot(directionality(dir, make<Container>({.color = controls::WremColors::surface(), .child = make<HidePicker>(key, {.choices = std::move(choices),
                                                            .onHide =
                                                                [this](std::vector<std::string> p,
                                                                       std::vector<std::string> g) {
                                                                  asked.push_back({p, g});
                                                                  rt::Completer<std::int64_t> c;
                                                                  answers.push_back(c);
                                                                  return c.task();
                                                                },
                                                            .onDone = [this](std::int64_t n) { done.push_back(n); },
                                                            .line = std::move(line),
                                                            .onBusy = [this](bool b) { busy.push_back(b); }})})));
    host.settle();
  }
  ~PickerRig() {
    host.setRoot(nullptr);
    host.settle();
    for (auto& a : answers) a.complete(0);
    clock->flush();
    Platform::setDesktop(wasDesktop);
  }
  HidePickerState& state() { return *key.currentState<HidePickerState>(); }
  std::vector<a11y::SemanticsNode> tree() { return a11y::semanticsTree(host.view()); }
  void tapLabel(const std::string& l) {
    auto r = host.rectOfLabel(l);
    ASSERT_TRUE(r) << l;
    host.tap(r->center());
    host.pump();
  }
  bool wasDesktop = Platform::isDesktop();
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  GlobalKey key{"picker"};
  struct Ask {
    std::vector<std::string> peers, groups;
  };
  std::vector<Ask> asked;
  std::vector<rt::Completer<std::int64_t>> answers;
  std::vector<std::int64_t> done;
  std::vector<bool> busy;
};

}  // namespace

TEST(HidePicker, EmptyListSaysSoAndFinishesWithZero) {
  PickerRig rig({});
  const auto t = rig.tree();
  EXPECT_TRUE(pickNamed(t, "Choose chats to hide"));
  EXPECT_TRUE(pickNamed(t, "No chats to hide yet."));
  const auto button = pickNamed(t, "Hide nothing yet");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->role, a11y::Role::button);
  EXPECT_TRUE(button->enabled) << "hiding nothing still finishes the picker";
  rig.tapLabel("Hide nothing yet");
  EXPECT_EQ(rig.done, std::vector<std::int64_t>{0});
  EXPECT_TRUE(rig.asked.empty());
  EXPECT_TRUE(rig.busy.empty());
}

TEST(HidePicker, TogglesCountOnTheButtonAndRowsReadTheirCheckedState) {
  PickerRig rig(someChoices());
  auto t = rig.tree();
  EXPECT_EQ(pickNamed(t, "Ana")->checked, false);
  EXPECT_EQ(pickNamed(t, "hikers")->checked, false) << "a group row";
  rig.tapLabel("Ana");
  rig.host.settle();
  t = rig.tree();
  EXPECT_EQ(pickNamed(t, "Ana")->checked, true);
  EXPECT_TRUE(pickNamed(t, "Hide 1 chat"));
  rig.tapLabel("hikers");
  rig.host.settle();
  EXPECT_TRUE(pickNamed(rig.tree(), "Hide 2 chats"));
  rig.tapLabel("Ana");
  rig.tapLabel("hikers");
  rig.host.settle();
  EXPECT_TRUE(pickNamed(rig.tree(), "Hide nothing yet")) << "back to nothing";
  EXPECT_TRUE(rig.state().selected().empty());
}

TEST(HidePicker, FailedHideKeepsTheSelectionAndAToggleClearsTheError) {
  PickerRig rig(someChoices());
  rig.tapLabel("ben");
  rig.tapLabel("Ana");
  rig.tapLabel("hikers");
  rig.host.settle();
  rig.tapLabel("Hide 3 chats");
  ASSERT_EQ(rig.asked.size(), 1u);
  EXPECT_EQ(rig.asked[0].peers, (std::vector<std::string>{"ana", "ben"})) << "people in list order";
  EXPECT_EQ(rig.asked[0].groups, std::vector<std::string>{"g1"});
  EXPECT_TRUE(rig.state().busy());
  EXPECT_EQ(rig.busy, std::vector<bool>{true});
  // Busy: no toggles and no second hide.
  rig.state().toggle("p:ana");
  rig.state().hide();
  EXPECT_EQ(rig.state().selected().size(), 3u);
  EXPECT_EQ(rig.asked.size(), 1u);

  rig.answers[0].failWith(std::runtime_error("no vault at hand"));
  rig.host.settle();
  EXPECT_FALSE(rig.state().busy());
  EXPECT_EQ(rig.busy, (std::vector<bool>{true, false}));
  EXPECT_TRUE(pickNamed(rig.tree(), "Could not set it. Try again."));
  EXPECT_EQ(rig.state().selected().size(), 3u) << "the selection stays";
  EXPECT_TRUE(rig.state().gone().empty());
  EXPECT_TRUE(rig.done.empty());
  rig.host.writePng(uitest::shotDir() + "/hide-picker-error.png");

  rig.tapLabel("ben");
  rig.host.settle();
  EXPECT_FALSE(rig.state().error());
  EXPECT_FALSE(pickNamed(rig.tree(), "Could not set it. Try again."));
  EXPECT_TRUE(pickNamed(rig.tree(), "Hide 2 chats"));
}

TEST(HidePicker, HiddenRowsSlideOutTowardsTheStartFor260MsBeforeDone) {
  for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
    SCOPED_TRACE(dir == TextDirection::rtl ? "right to left" : "left to right");
    PickerRig rig(someChoices(), false, dir);
    rig.tapLabel("Ana");
    rig.host.settle();
    const auto at = rig.host.rectOfLabel("Ana");
    ASSERT_TRUE(at);
    rig.tapLabel("Hide 1 chat");
    rig.answers[0].complete(1);
    rig.host.advance(120);
    EXPECT_EQ(rig.state().gone(), std::set<std::string>{"p:ana"});
    const auto moving = rig.host.rectOfLabel("Ana");
    ASSERT_TRUE(moving);
    if (dir == TextDirection::ltr)
      EXPECT_LT(moving->left, at->left - 5) << "to the left";
    else
      EXPECT_GT(moving->left, at->left + 5) << "to the right";
    EXPECT_TRUE(rig.done.empty()) << "not before the rows have left";
    rig.host.advance(160);
    EXPECT_EQ(rig.done, std::vector<std::int64_t>{1});
    EXPECT_EQ(rig.busy, (std::vector<bool>{true, false}));
  }
}

TEST(HidePicker, WithAnimationsOffHiddenRowsGoAtOnceAndDoneFollows) {
  PickerRig rig(someChoices(), true);
  rig.tapLabel("ben");
  rig.tapLabel("Hide 1 chat");
  rig.answers[0].complete(1);
  rig.host.pump();
  rig.clock->flush();
  EXPECT_EQ(rig.done, std::vector<std::int64_t>{1});
}

TEST(HidePicker, LeavingLookSlidesFadesThenFolds) {
  // The slide runs over the first 70 % along ease-in cubic, the fold from 35 % on along ease-in-out cubic.
  const double halfSlide = curves::easeInCubic->transform(0.5);
  const double foldAt07 = 1 - curves::easeInOutCubic->transform((0.7 - 0.35) / 0.65);
  struct Case {
    double a, slide, opacity, height;
  } cases[] = {
      {0, 0, 1, 1},
      {0.35, halfSlide, 1 - halfSlide, 1},  // half way through the slide; the fold starts here
      {0.7, 1, 0, foldAt07},                // slid and faded; folding
      {1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    const auto k = hide::LeavingRow::lookAt(c.a);
    EXPECT_NEAR(k.slide, c.slide, 1e-9) << c.a;
    EXPECT_NEAR(k.opacity, c.opacity, 1e-9) << c.a;
    EXPECT_NEAR(k.height, c.height, 1e-9) << c.a;
  }
  EXPECT_GT(foldAt07, 0);
  EXPECT_LT(foldAt07, 1);
}

TEST(HidePicker, RoundCheckSpringsAndSettlesExactly) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host(Size(60, 60));
  GlobalKey key("check");
  auto show = [&](bool on) {
    host.setRoot(center(make<hide::RoundCheck>(key, {.checked = on})));
    host.pump();
  };
  show(false);
  auto* st = key.currentState<hide::RoundCheckState>();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->value(), 0);
  show(true);
  double peak = 0;
  for (int i = 0; i < 60; ++i) {
    host.advance(16);
    peak = std::max(peak, st->value());
  }
  EXPECT_GT(peak, 1.0) << "the spring overshoots a little";
  EXPECT_EQ(st->value(), 1.0) << "settled exactly";
  // Turned back midway, it starts from where it is.
  show(false);
  host.advance(32);
  const double mid = st->value();
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 1);
  show(true);
  host.advance(16);
  EXPECT_GT(st->value(), 0) << "no jump back to 0";
  host.advance(1500);
  EXPECT_EQ(st->value(), 1.0);
  show(false);
  host.advance(1500);
  EXPECT_EQ(st->value(), 0.0);
  host.setRoot(nullptr);
  host.settle();
}

TEST(HidePicker, GroupFacesShowTheirInitialOrADot) {
  struct Case {
    std::string name, face;
  } cases[] = {
      {"hikers", "H"},
      {"\xC3\xA9lan", "\xC3\x89"},                    // é → É
      {"", "\xC2\xB7"},                               // no name: a dot
      {"e\xCC\x81t\xC3\xA9", "E\xCC\x81"},             // a combining accent stays with its letter
      {"\xF0\x9F\x8C\xB2 camp", "\xF0\x9F\x8C\xB2"},   // an emoji stays as it is
  };
  for (const auto& c : cases) EXPECT_EQ(hide::groupInitial(c.name), c.face) << c.name;
}

TEST(HidePicker, PageCannotBeLeftWhileHiding) {
  rt::ScopedVirtualClock clock;
  loc::setDesktopFlag(true);
  HeadlessHost host(Size(420, 640));
  host.view().setMotionStillOverride(false);
  GlobalKey nav("hide nav");
  std::vector<rt::Completer<std::int64_t>> answers;
  HideChats onHide = [&answers](std::vector<std::string>, std::vector<std::string>) {
    rt::Completer<std::int64_t> c;
    answers.push_back(c);
    return c.task();
  };
  auto page = [onHide](BuildContext&) -> El {
    return make<HidePickerScreen>({.choices = someChoices(), .onHide = onHide});
  };
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return shrink(); }),
                                                           pageRoute(page)}}));
  host.settle();
  auto& n = *nav.currentState<NavigatorState>();
  auto r = host.rectOfLabel("Ana");
  ASSERT_TRUE(r);
  host.tap(r->center());
  host.settle();
  host.tap(host.rectOfLabel("Hide 1 chat")->center());
  host.pump();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(n.maybePop()) << "back is refused while hiding";
  answers[0].complete(1);
  host.advance(100);
  EXPECT_FALSE(n.maybePop()) << "and while the rows leave";
  host.advance(400);
  host.settle();
  EXPECT_FALSE(host.rectOfLabel("Choose chats to hide")) << "the page closed when the picker finished";
  host.setRoot(nullptr);
  host.settle();
}

// ---- golden frames -------------------------------------------------------------------------------------------------

TEST(HidePickerGolden, PickerWithAChoiceAndWithAnError) {
  controls::WremColors::resetForTesting();
  {
    PickerRig rig(someChoices(), true, TextDirection::ltr,
                  std::string("They leave your chat list now. Your hidden chats PIN brings them back into view."));
    rig.tapLabel("Ana");
    rig.tapLabel("hikers");
    rig.host.pointerExit();
    rig.host.settle();
    uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-", "hide-picker-chosen");
    rig.tapLabel("Hide 2 chats");
    rig.answers[0].failWith(std::runtime_error("no vault at hand"));
    rig.host.pointerExit();
    rig.host.settle();
    uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-", "hide-picker-error");
  }
  {
    PickerRig rig({}, true);
    uitest::expectGoldenIn(rig.host, "tests/screens/goldens", "screens-", "hide-picker-empty");
  }
}
