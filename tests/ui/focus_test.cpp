// Focus and keyboard: Tab order and its wrap, a pane's edge that Tab does not
// cross, arrows, the highlight mode, shortcuts that consume a key only when
// enabled, the context-menu keys, and focus coming back after a page is popped.
#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/focus.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
using uitest::box;

namespace {

El cell(FocusNode* n, double w = 60, double h = 40) {
  return make<Focus>({.focusNode = n, .child = box(w, h, Color(0xFF404040))});
}

std::string focused(HeadlessHost& h) {
  FocusNode* p = h.view().focusManager().primaryFocus();
  return p ? p->debugLabel : "-";
}

}  // namespace

TEST(Focus, TabVisitsNodesInOrderAndWrapsInsideItsScope) {
  rt::ScopedVirtualClock clock;
  FocusNode a("a"), b("b"), c("c"), skipped("skip");
  skipped.skipTraversal = true;
  HeadlessHost host({400, 200});
  host.setRoot(make<FocusScope>({.child = Row({.children = {cell(&a), cell(&skipped), cell(&b), cell(&c)}})}));
  host.pump();
  EXPECT_EQ(focused(host), "-");
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "a");
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "b");
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "c");
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "a");
  host.key(keys::ISO_Left_Tab, kShift);
  EXPECT_EQ(focused(host), "c");
  EXPECT_TRUE(c.hasPrimaryFocus());
  EXPECT_FALSE(a.hasFocus());
  // Arrows move to the nearest node in their direction.
  host.key(keys::Left);
  EXPECT_EQ(focused(host), "b");
  // ... past the node that traversal skips.
  host.key(keys::Left);
  EXPECT_EQ(focused(host), "a");
  // Unfocus hands the focus back to the scope.
  a.unfocus();
  EXPECT_FALSE(a.hasFocus());
  ASSERT_TRUE(host.view().focusManager().primaryFocus());
  EXPECT_TRUE(host.view().focusManager().primaryFocus()->isScope());
}

TEST(Focus, TabStopsAtThePaneEdge) {
  rt::ScopedVirtualClock clock;
  FocusNode list1("list1"), list2("list2"), pane1("pane1"), pane2("pane2");
  GlobalKey inner;
  HeadlessHost host({600, 300});
  RoutePtr paneRoot = pageRoute([&](BuildContext&) { return Column({.children = {cell(&pane1), cell(&pane2)}}); }, {"pane"});
  RoutePtr shell = pageRoute(
      [&](BuildContext&) {
        return Row({.children = {Column({.children = {cell(&list1), cell(&list2)}}),
                                 Expanded(make<Navigator>(Key(inner), {.initialRoutes = {paneRoot}}))}});
      },
      {"shell"});
  host.setRoot(make<Navigator>({.initialRoutes = {shell}}));
  host.pump();
  // In the list, Tab goes round the list's two nodes and does not enter the pane.
  list1.requestFocus();
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "list2");
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "list1");
  // In the pane, Tab goes round the pane's nodes and does not leave it.
  pane1.requestFocus();
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "pane2");
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "pane1");
  host.key(keys::ISO_Left_Tab, kShift);
  EXPECT_EQ(focused(host), "pane2");
}

TEST(Focus, TabPassesThroughAScopeThatJoinsTheOneAroundIt) {
  rt::ScopedVirtualClock clock;
  FocusNode head("head"), rail1("rail1"), row1("row1"), row2("row2"), apart("apart");
  FocusScopeNode rail("rail"), list("list"), group("group");
  bool listJoins = true;
  HeadlessHost host({600, 200});
  auto tree = [&] {
    return Row({.children = {cell(&head),
                             make<FocusScope>({.node = &rail, .joinsTraversal = true, .child = cell(&rail1)}),
                             make<FocusScope>({.node = &list,
                                               .joinsTraversal = listJoins,
                                               .child = Row({.children = {cell(&row1), cell(&row2)}})}),
                             make<FocusScope>({.node = &group, .child = cell(&apart)})}});
  };
  host.setRoot(make<FocusScope>({.child = tree()}));
  host.pump();
  head.requestFocus();
  // Forward through both joining scopes, past the group of its own, and round.
  for (const char* next : {"rail1", "row1", "row2", "head"}) {
    host.key(keys::Tab);
    EXPECT_EQ(focused(host), next);
  }
  // Backwards out of a joining scope into the one around it.
  row1.requestFocus();
  host.key(keys::ISO_Left_Tab, kShift);
  EXPECT_EQ(focused(host), "rail1");
  EXPECT_EQ(rail.focusedChild(), &rail1) << "the scope still remembers its child";
  // Once it no longer joins, the list is a group of its own again: Tab stays in it, and never enters it from outside.
  listJoins = false;
  host.setRoot(make<FocusScope>({.child = tree()}));
  host.pump();
  row2.requestFocus();
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "row1");
  head.requestFocus();
  host.key(keys::Tab);
  host.key(keys::Tab);
  EXPECT_EQ(focused(host), "head");
}

TEST(Focus, KeyboardShowsTheHighlightAndAPointerHidesIt) {
  rt::ScopedVirtualClock clock;
  FocusNode a("a");
  HeadlessHost host({200, 200});
  host.setRoot(center(cell(&a)));
  host.pump();
  auto& hl = host.view().focusManager().highlightVisible();
  EXPECT_FALSE(hl.value());
  host.key(keys::Tab);
  EXPECT_TRUE(hl.value());
  host.tap({5, 5});
  EXPECT_FALSE(hl.value());
}

TEST(Focus, ShortcutsConsumeKeysOnlyWhenEnabledAndTheMenuKeysAskForAMenu) {
  rt::ScopedVirtualClock clock;
  FocusNode a("a");
  int escapes = 0, finds = 0;
  bool paneOpen = false;
  std::vector<Rect> menus;
  HeadlessHost host({300, 200});
  host.setRoot(make<Shortcuts>(
      {.shortcuts = {{{keys::Escape, 0}, [&] { ++escapes; }, [&] { return paneOpen; }},
                     {{'f', kControl}, [&] { ++finds; }, nullptr, false}},
       .child = center(make<Focus>({.focusNode = &a,
                                    .onContextMenu = [&](Rect r) { menus.push_back(r); },
                                    .child = box(80, 40)}))}));
  host.pump();
  a.requestFocus();
  // Escape with no pane open goes on (not handled); with a pane open it is consumed.
  EXPECT_FALSE(host.key(keys::Escape));
  EXPECT_EQ(escapes, 0);
  paneOpen = true;
  EXPECT_TRUE(host.key(keys::Escape));
  EXPECT_EQ(escapes, 1);
  // Ctrl+F fires once; a repeat does not fire it again; F alone or Ctrl+Shift+F are other keys.
  EXPECT_TRUE(host.key('f', kControl));
  KeyEvent rep;
  rep.action = KeyAction::repeat;
  rep.logicalKey = 'f';
  rep.modifiers = kControl;
  host.view().dispatchKey(rep);
  EXPECT_FALSE(host.key('f'));
  EXPECT_FALSE(host.key('F', kControl | kShift));
  EXPECT_EQ(finds, 1);
  // Menu and Shift+F10 ask for a context menu at the focused element.
  EXPECT_TRUE(host.key(keys::Menu));
  EXPECT_TRUE(host.key(keys::F10, kShift));
  EXPECT_FALSE(host.key(keys::F10));
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0], Rect::fromLTWH(110, 80, 80, 40));
  // The paste keys.
  KeyEvent k;
  k.logicalKey = 'v';
  k.modifiers = kControl;
  EXPECT_TRUE(isPasteKey(k));
  k.modifiers = kControl | kShift;
  EXPECT_FALSE(isPasteKey(k));
  k.logicalKey = keys::Insert;
  k.modifiers = kShift;
  EXPECT_TRUE(isPasteKey(k));
}

TEST(Focus, APoppedPageGivesTheFocusBackToThePageBelow) {
  rt::ScopedVirtualClock clock;
  FocusNode home1("home1"), home2("home2"), top("top");
  GlobalKey nav;
  HeadlessHost host({300, 200});
  host.setRoot(make<Navigator>(
      Key(nav), {.initialRoutes = {pageRoute([&](BuildContext&) { return Row({.children = {cell(&home1), cell(&home2)}}); })}}));
  host.pump();
  home2.requestFocus();
  auto& n = *nav.currentState<NavigatorState>();
  n.push(pageRoute([&](BuildContext&) { return make<Focus>({.focusNode = &top, .autofocus = true, .child = box(50, 50)}); }));
  host.settle();
  EXPECT_EQ(focused(host), "top");
  EXPECT_FALSE(home2.hasFocus());
  n.pop();
  host.settle();
  EXPECT_EQ(focused(host), "home2");
}
