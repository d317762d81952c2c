// Desktop context menus: the placement at each window edge and right to left,
// the grouping of actions and sheet rows, the first focus, disabled rows, the
// keys inside the menu, closing on lock and on a press outside, a close while
// another route is on top, the pointer leading again after a pointer menu, and
// the Menu key anchoring the menu to the focused control.
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "controls/desk_menu.h"
#include "controls/key_ring.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct MenuDesktop {
  MenuDesktop() : was(Platform::isDesktop()) { Platform::setDesktop(true); }
  ~MenuDesktop() {
    Platform::setDesktop(was);
    DeskMenuAt::take();
    KeyLead::on().setValue(false);
    deskMenuCloseOnLock() = nullptr;
  }
  bool was;
};

// A window with a root navigator whose page holds one control (a row) at a given place.
struct MenuRig {
  explicit MenuRig(Size size = {1280, 720}, Rect row = Rect::fromLTWH(100, 100, 300, 40),
                   TextDirection dir = TextDirection::ltr)
      : host(size) {
    El page = make<ui::Stack>({.children = {coloredBox(WremColors::surface()),
                                  make<Positioned>({.left = row.left, .top = row.top, .width = row.width(),
                                                    .height = row.height(),
                                                    .child = keyed(Key(rowKey), make<DeskMenuKeys>({
                                                        .onMenu = [this] { openMenu(); },
                                                        .child = make<Focus>({.focusNode = &rowFocus,
                                                                              .child = coloredBox(WremColors::surface3())})}))})}});
    host.setRoot(directionality(dir, make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([page](BuildContext&) {
                                                                   return page;
                                                                 })}})));
    host.settle();
  }
  void openMenu() {
    result = showDeskMenu(*rowKey.currentContext(), [this](BuildContext&) { return groups; }, "Row menu", extras);
  }
  NavigatorState& navigator() { return *nav.currentState<NavigatorState>(); }
  std::optional<Rect> panel() { return host.rectOfLabel("Row menu"); }
  FocusNode* focused() { return FocusManager::of(host.view()).primaryFocus(); }

  MenuDesktop desktop;
  rt::ScopedVirtualClock clock;
  FocusNode rowFocus{"menu row focus"};
  GlobalKey nav{"menu navigator"};
  GlobalKey rowKey{"menu row"};
  HeadlessHost host;
  DeskMenuGroups groups;
  DeskMenuExtras extras;
  std::optional<rt::Task<std::any>> result;
};

DeskMenuItem menuItem(std::string label, std::function<void()> tap, bool danger = false) {
  return DeskMenuItem{.label = std::move(label), .onTap = std::move(tap), .danger = danger};
}

}  // namespace

TEST(DeskMenuSpot, EveryEdgeAndDirection) {
  struct Case {
    const char* what;
    Size window;
    TextDirection dir;
    Size panel;
    std::optional<Offset> at;
    std::optional<Rect> anchor;
    Offset spot;
  };
  const Size w{1280, 720};
  const auto ltr = TextDirection::ltr;
  const auto rtl = TextDirection::rtl;
  const Case cases[] = {
      {"100 from the right edge: to the left of the pointer", w, ltr, {200, 300}, Offset{1180, 100}, {}, {980, 100}},
      {"300 from the right edge: to the right", w, ltr, {200, 300}, Offset{980, 100}, {}, {980, 100}},
      {"near the bottom: above the pointer", w, ltr, {200, 300}, Offset{400, 600}, {}, {400, 300}},
      {"fits neither way: 8 from the top", w, ltr, {200, 500}, Offset{400, 400}, {}, {400, 8}},
      {"right to left: to the left of the pointer", w, rtl, {200, 300}, Offset{600, 100}, {}, {400, 100}},
      {"right to left near the left edge: to the right", w, rtl, {200, 300}, Offset{150, 100}, {}, {150, 100}},
      {"Shift+F10 on a row: 4 under it", w, ltr, {200, 150}, {}, Rect::fromLTWH(100, 100, 300, 40), {100, 144}},
      {"a row near the bottom: 4 above it", w, ltr, {200, 150}, {}, Rect::fromLTWH(100, 650, 300, 40), {100, 496}},
      {"a row right to left: end edges lined up", w, rtl, {200, 150}, {}, Rect::fromLTWH(800, 100, 300, 40),
       {900, 144}},
      {"no position and no rectangle: the centre", w, ltr, {200, 150}, {}, {}, {640, 364}},
      {"the centre right to left", w, rtl, {200, 150}, {}, {}, {440, 364}},
      {"a panel larger than the window: at 8", {300, 200}, ltr, {400, 300}, Offset{100, 100}, {}, {8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(deskMenuSpot(c.window, c.dir, c.panel, c.at, c.anchor), c.spot);
  }
}

TEST(DeskMenuGroups, ActionsAndSheetRows) {
  int ran = 0;
  auto run = [&ran] { ++ran; };
  {
    const std::vector<MenuAction> only = {{.label = "Delete", .handler = run, .destructive = true},
                                          {.label = "Wipe", .handler = run, .destructive = true}};
    DeskMenuGroups g = deskGroupsOf(only);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_TRUE(g[0].empty());
    ASSERT_EQ(g[1].size(), 2u);
    EXPECT_TRUE(g[1][0].danger);
    EXPECT_TRUE(g[1][0].closeFirst);
  }
  {
    const std::vector<MenuAction> mixed = {{.label = "Pin", .handler = run, .ticked = true},
                                           {.label = "Not offered"},
                                           {.label = "Delete", .handler = run, .destructive = true},
                                           {.label = "Mute", .handler = run, .ticked = false}};
    DeskMenuGroups g = deskGroupsOf(mixed);
    ASSERT_EQ(g[0].size(), 2u);
    EXPECT_EQ(g[0][0].label, "Pin");
    EXPECT_EQ(g[0][0].ticked, true);
    EXPECT_EQ(g[0][1].label, "Mute");
    ASSERT_EQ(g[1].size(), 1u);
    EXPECT_EQ(g[1][0].label, "Delete");
  }
  {
    const SheetGroups rows = {{{.label = "Copy", .detail = "the text", .handler = run}},
                              {},
                              {{.label = "Leave", .handler = run, .destructive = true}}};
    DeskMenuGroups g = deskGroupsOfSheet(rows);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0][0].detail, "the text");
    EXPECT_FALSE(g[0][0].closeFirst) << "sheet rows close the menu themselves";
    EXPECT_TRUE(g[1].empty());
    EXPECT_TRUE(g[2][0].danger);
  }
}

TEST(DeskMenu, OpensAtTheRightClickAndClosesOnAPressOutside) {
  MenuRig rig;
  std::vector<std::string> said;
  rig.groups = {{menuItem("Pin", [&] { said.push_back("pin"); })}};
  // The row's right click: the watch remembers where, the row opens its menu.
  DeskMenuAt::watch(rig.host.view());
  rig.host.tap({300, 120}, kSecondaryButton);
  rig.openMenu();
  rig.host.settle();
  auto p = rig.panel();
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->left, 300, 0.5);
  EXPECT_NEAR(p->top, 120, 0.5);
  EXPECT_GE(p->width(), 180);
  EXPECT_LE(p->width(), 232);
  // A press inside does nothing; a right click outside closes.
  rig.host.tap({p->left + 3, p->top + 2});
  rig.host.settle();
  EXPECT_TRUE(rig.panel());
  rig.host.tap({1000, 600}, kSecondaryButton);
  rig.host.settle();
  EXPECT_FALSE(rig.panel());
  ASSERT_TRUE(rig.result && rig.result->done());
  EXPECT_FALSE(rig.result->get().has_value());
  EXPECT_TRUE(said.empty());
}

TEST(DeskMenu, TheMenuKeyAnchorsItUnderTheFocusedRowAndTheKeysWork) {
  MenuRig rig;
  std::vector<std::string> said;
  rig.groups = {{menuItem("Disabled", nullptr), menuItem("Pin", [&] { said.push_back("pin"); }),
                 menuItem("Mute", [&] { said.push_back("mute"); })},
                {menuItem("Delete", [&] { said.push_back("delete"); }, true)}};
  // A right click elsewhere first: the keyboard's menu wins over the old pointer position.
  DeskMenuAt::watch(rig.host.view());
  rig.host.tap({900, 500}, kSecondaryButton);
  rig.rowFocus.requestFocus();
  rig.host.pump();
  rig.host.key(keys::F10, kShift);
  rig.host.settle();
  auto p = rig.panel();
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->left, 100, 0.5);
  EXPECT_NEAR(p->top, 144, 0.5);
  // The first enabled row has the focus (the disabled one cannot take it).
  ASSERT_TRUE(rig.focused());
  EXPECT_EQ(rig.focused()->debugLabel, "desk menu entry");
  EXPECT_TRUE(rig.host.rectOfLabel("Pin"));
  // Down to Mute, Enter: the menu closes first, then Mute runs.
  rig.host.key(keys::Down);
  rig.host.key(keys::Return);
  rig.host.settle();
  EXPECT_FALSE(rig.panel());
  EXPECT_EQ(said, (std::vector<std::string>{"mute"}));
}

TEST(DeskMenu, FirstFocusDisabledRowsAndEscape) {
  MenuRig rig;
  int disabledTaps = 0;
  rig.groups = {{menuItem("Off", nullptr)}, {menuItem("On", [] {})}};
  rig.openMenu();
  rig.host.settle();
  auto off = rig.host.rectOfLabel("Off");
  ASSERT_TRUE(off);
  rig.host.tap(off->center());
  rig.host.settle();
  EXPECT_TRUE(rig.panel()) << "a disabled row does nothing when tapped";
  EXPECT_EQ(disabledTaps, 0);
  ASSERT_TRUE(rig.focused());
  // Up from the only enabled row wraps round to it, never to the disabled one.
  rig.host.key(keys::Up);
  auto on = rig.host.rectOfLabel("On");
  ASSERT_TRUE(on);
  ASSERT_TRUE(rig.focused()->context());
  EXPECT_EQ(rig.focused()->rect().top, on->top);
  rig.host.key(keys::Escape);
  rig.host.settle();
  EXPECT_FALSE(rig.panel());
}

TEST(DeskMenu, TheReactionStripTakesTheFirstFocusAndPicks) {
  MenuRig rig;
  std::string picked;
  rig.groups = {{menuItem("Reply", [] {})}};
  rig.extras.reactions = DeskReactions{.current = "\U0001F44D", .onPick = [&](const std::string& e) { picked = e; }};
  rig.openMenu();
  rig.host.settle();
  auto first = rig.host.rectOfLabel(kDeskReactionEmoji[0]);
  ASSERT_TRUE(first);
  // Each emoji is read as a toggle, pressed for the user's own reaction.
  for (const std::string& e : kDeskReactionEmoji) {
    const auto hit = rig.host.view().findByLabel(e);
    ASSERT_TRUE(hit) << e;
    EXPECT_EQ(hit->info.toggled, std::optional<bool>(e == "\U0001F44D")) << e;
    EXPECT_FALSE(hit->info.selected.has_value()) << e << ": not a tab";
  }
  ASSERT_TRUE(rig.focused());
  EXPECT_EQ(rig.focused()->rect().top, first->top) << "the first emoji has the focus";
  rig.host.key(keys::Right);
  rig.host.key(keys::space);
  rig.host.settle();
  EXPECT_FALSE(rig.panel());
  EXPECT_EQ(picked, kDeskReactionEmoji[1]);
}

TEST(DeskMenu, HoverTakesTheFocusAndLightsTheRow) {
  MenuRig rig;
  rig.groups = {{menuItem("First", [] {}), menuItem("Second", [] {})}};
  rig.openMenu();
  rig.host.settle();
  auto second = rig.host.rectOfLabel("Second");
  ASSERT_TRUE(second);
  rig.host.hover(second->center());
  rig.host.settle();
  ASSERT_TRUE(rig.focused());
  EXPECT_EQ(rig.focused()->rect().top, second->top);
  EXPECT_NE(rig.host.pixel(second->left + 2, second->center().dy), WremColors::surface2()) << "washed";
}

TEST(DeskMenu, LockingClosesItWithNoValueAndAPointerMenuHandsBackTheLead) {
  MenuRig rig;
  std::vector<std::function<void()>> closers;
  bool removed = false;
  deskMenuCloseOnLock() = [&](std::function<void()> close) {
    closers.push_back(std::move(close));
    return std::function<void()>([&removed] { removed = true; });
  };
  rig.groups = {{menuItem("Pin", [] {})}};
  DeskMenuAt::watch(rig.host.view());
  rig.host.tap({300, 120}, kSecondaryButton);
  rig.openMenu();
  rig.host.settle();
  KeyLead::on().setValue(true);  // the arrows were used in the menu
  ASSERT_EQ(closers.size(), 1u);
  closers[0]();  // the application locks
  rig.host.settle();
  EXPECT_FALSE(rig.panel());
  ASSERT_TRUE(rig.result->done());
  EXPECT_FALSE(rig.result->get().has_value());
  EXPECT_TRUE(removed) << "the close-on-lock registration goes with the menu";
  EXPECT_FALSE(KeyLead::on().value()) << "focus rings hidden after a pointer menu";
}

TEST(DeskMenu, ACloseWhileAnotherRouteIsOnTopIsIgnored) {
  MenuRig rig;
  rig.groups = {{menuItem("Pin", [] {})}};
  rig.openMenu();
  rig.host.settle();
  auto* menu = dynamic_cast<DeskMenuRoute*>(rig.navigator().current());
  ASSERT_TRUE(menu);
  rt::detach(rig.navigator().push(pageRoute([](BuildContext&) { return coloredBox(WremColors::surface3()); })),
             "cover");
  rig.host.settle();
  menu->close();
  rig.host.settle();
  EXPECT_EQ(rig.navigator().history().size(), 3u);
  rig.navigator().pop();
  rig.host.settle();
  menu->close();
  rig.host.settle();
  EXPECT_EQ(rig.navigator().history().size(), 1u);
}

TEST(DeskMenu, ShowMenuSheetOnTheDesktopIsAMenuNamedChatOptions) {
  MenuRig rig;
  std::optional<rt::Task<std::any>> done;
  BuildContext& ctx = *rig.rowKey.currentContext();
  done = showMenuSheet(ctx, [&rig](BuildContext& menu) {
    return SheetGroups{{{.label = "Archive", .handler = [&menu] { Navigator::of(menu).pop(std::any(7)); }}}};
  });
  rig.host.settle();
  EXPECT_TRUE(rig.host.rectOfLabel("Chat options"));
  auto row = rig.host.rectOfLabel("Archive");
  ASSERT_TRUE(row);
  rig.host.tap(row->center());
  rig.host.settle();
  ASSERT_TRUE(done->done());
  ASSERT_TRUE(done->get().has_value());
  EXPECT_EQ(std::any_cast<int>(done->get()), 7);
}

TEST(DeskMenu, OpensAtOnceUnderReducedMotion) {
  MenuRig rig;
  rig.host.view().setMotionStillOverride(true);
  rig.host.pump();
  rig.groups = {{menuItem("Pin", [] {})}};
  rig.openMenu();
  rig.host.pump();
  rig.host.pump();
  auto* menu = dynamic_cast<DeskMenuRoute*>(rig.navigator().current());
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->fields.still);
  EXPECT_DOUBLE_EQ(menu->animation()->value(), 1.0);
}

TEST(DeskMenu, APanelTallerThanTheWindowIsHeldInsideItAndScrolls) {
  MenuRig rig({420, 220}, Rect::fromLTWH(20, 20, 200, 30));
  std::vector<DeskMenuItem> many;
  for (int i = 0; i < 12; ++i) many.push_back(menuItem("Row " + std::to_string(i), [] {}));
  rig.groups = {many};
  rig.openMenu();
  rig.host.settle();
  auto p = rig.panel();
  ASSERT_TRUE(p);
  EXPECT_GE(p->top, 8 - 0.5);
  EXPECT_LE(p->bottom, 220 - 8 + 0.5);
  EXPECT_TRUE(rig.host.rectOfLabel("Row 0"));
  // The last rows are below the panel's end until it scrolls.
  auto last = rig.host.rectOfLabel("Row 11");
  EXPECT_TRUE(!last || last->top >= p->bottom - 1) << "the panel scrolls rather than growing";
  rig.host.scroll(p->center(), {0, 400});
  rig.host.settle();
  last = rig.host.rectOfLabel("Row 11");
  ASSERT_TRUE(last);
  EXPECT_LE(last->bottom, p->bottom + 1);
}
