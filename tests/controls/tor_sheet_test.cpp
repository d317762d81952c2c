// The Tor sheet: opened over a navigator it shows "Tor" as a heading, the
// warm-up graph, the status line as a live region that speaks its spoken form,
// the detail and the modes note only when the view offers them; it follows
// the view while open, both when its notifier fires and when the view's own
// change time comes, and it has no buttons.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/key_ring.h"
#include "controls/theme_colors.h"
#include "controls/tor_sheet.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

const a11y::SemanticsNode* findNode(const std::vector<a11y::SemanticsNode>& nodes,
                                    const std::function<bool(const a11y::SemanticsNode&)>& test) {
  for (const auto& n : nodes) {
    if (test(n)) return &n;
    if (const auto* in = findNode(n.children, test)) return in;
  }
  return nullptr;
}

constexpr double kTorSheetOpenMs = 400;

constexpr const char* kTorModesNote =
    "Fast skips Tor and is quicker. It is in settings, under speed & privacy, and says what it costs.";

struct TorSheetRig {
  TorSheetRig() {
    Platform::setDesktop(true);
    host.setRoot(make<Navigator>(
        Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return shrink(); })}}));
    host.settle();
  }
  ~TorSheetRig() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
    Platform::setDesktop(false);
  }
  void open() {
    auto* n = nav.currentState<NavigatorState>();
    ASSERT_TRUE(n && n->overlay());
    shown = showTorSheet(n->overlay()->context(), {.view = [this] { return view; }, .changes = &changes});
    host.advance(kTorSheetOpenMs);  // past its entrance (the graph's pulse goes on)
  }
  std::vector<a11y::SemanticsNode> tree() { return a11y::semanticsTree(host.view()); }
  const a11y::SemanticsNode* live(const std::vector<a11y::SemanticsNode>& t) {
    return findNode(t, [](const a11y::SemanticsNode& n) { return n.live; });
  }
  rt::ScopedVirtualClock clock;
  GlobalKey nav{"tor sheet navigator"};
  HeadlessHost host{{1280, 720}};
  rt::Notifier changes;
  TorSheetView view;
  rt::Task<void> shown;
};

TorSheetView climbing() {
  return {.graph = {GraphStatus::starting, 52, GraphHold::none, false},
          .line = "Starting Tor \u00b7 52%",
          .spokenLine = "Starting Tor",
          .detail = "The first connection takes a minute or two.",
          .offerModes = true};
}

}  // namespace

TEST(TorSheet, ItsTitleGraphLineAndDetailAsAReaderHearsThem) {
  struct Case {
    const char* name;
    TorSheetView view;
    bool detail, modes;
  };
  TorSheetView offline{.graph = {GraphStatus::starting, 0, GraphHold::offline, false},
                       .line = "Offline",
                       .spokenLine = "Offline",
                       .detail = "Velmo builds a private route before it sends anything.",
                       .offerModes = false};
  TorSheetView ready{.graph = {GraphStatus::reachable, 100, GraphHold::none, true},
                     .line = "Connected \u00b7 routed through 3 relays",
                     .spokenLine = "Connected \u00b7 routed through 3 relays"};
  for (const Case& c : std::vector<Case>{{"climbing", climbing(), true, true},
                                         {"offline", offline, true, false},
                                         {"ready", ready, false, false}}) {
    SCOPED_TRACE(c.name);
    TorSheetRig rig;
    rig.view = c.view;
    rig.open();
    const auto t = rig.tree();
    const auto* title = findNode(t, [](const a11y::SemanticsNode& n) { return n.role == a11y::Role::heading; });
    ASSERT_TRUE(title);
    EXPECT_EQ(title->name, "Tor");
    const auto* line = rig.live(t);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->name, c.view.spokenLine) << "the live region speaks the line without the percent";
    EXPECT_TRUE(line->children.empty());
    EXPECT_EQ(rig.host.rectOfLabel(c.view.line).has_value(), c.view.line == c.view.spokenLine)
        << "the shown line is not read a second time";
    EXPECT_EQ(rig.host.rectOfLabel(c.view.detail.value_or("-")).has_value(), c.detail);
    EXPECT_EQ(rig.host.rectOfLabel(kTorModesNote).has_value(), c.modes);
    EXPECT_FALSE(findNode(t, [](const a11y::SemanticsNode& n) { return n.role == a11y::Role::button; }))
        << "the sheet has no buttons";
  }
}

TEST(TorSheet, FollowsTheViewOnANotificationAndAtItsOwnChangeTime) {
  TorSheetRig rig;
  rig.view = climbing();
  rig.view.changesAt = rt::appClock().nowMs() + 1000;
  rig.open();  // the clock is 400 ms on
  ASSERT_EQ(rig.live(rig.tree())->name, "Starting Tor");

  // The view changes by itself: nothing notifies, the sheet looks again just after the time.
  rig.view.spokenLine = "Waiting for a relay";
  rig.view.line = "Waiting for a relay";
  rig.view.changesAt.reset();
  rig.host.advance(600);
  EXPECT_EQ(rig.live(rig.tree())->name, "Starting Tor") << "not before the change time has passed";
  rig.host.advance(80);
  EXPECT_EQ(rig.live(rig.tree())->name, "Waiting for a relay");

  // The state changes: the notifier rebuilds it at once.
  rig.view.spokenLine = rig.view.line = "Tor ready";
  rig.view.detail.reset();
  rig.changes.notifyListeners();
  rig.host.frame();
  EXPECT_EQ(rig.live(rig.tree())->name, "Tor ready");
  EXPECT_FALSE(rig.host.rectOfLabel(kTorModesNote));
  EXPECT_FALSE(rig.shown.done()) << "it stays open while it follows";
}
