// The two-pane home drawn headless: the arrangement following the window, the
// stored list width shown bounded and kept until the divider moves, the drag
// and double click saving, the slider that screen readers step, the pane's
// show/back/find/takes rules (the chat brought back over its contact page, B
// replacing A, pages from a sheet over the home replacing and pages from a
// pane page stacking), PaneBack, WideMark and the narrow layers.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "controls/motion.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/stores.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "ui/text_view.h"
#include "wide/nav_bar.h"
#include "wide/wide_home.h"
#include "wide/wide_pane.h"
#include "wide/wide_rules.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::wide;

namespace {

// A page that names itself and keeps its context, optionally with a back button and a find handler.
struct PageProbe {
  BuildContext* ctx = nullptr;
  int finds = 0;
  PaneFind find;
};

class ProbePage final : public StatefulElement {
 public:
  struct Props {
    std::string label;
    PageProbe* probe = nullptr;
    bool withFind = false;
  };
  explicit ProbePage(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class ProbePageState final : public State<ProbePage> {
 public:
  void didChangeDependencies() override {
    auto* probe = element().props.probe;
    if (probe && element().props.withFind) probe->find.attach(context(), [probe] { ++probe->finds; });
  }
  void dispose() override {
    if (auto* probe = element().props.probe) {
      probe->find.detach();
      probe->ctx = nullptr;
    }
  }
  El build(BuildContext& ctx) override {
    if (auto* probe = element().props.probe) probe->ctx = &ctx;
    const std::string label = element().props.label;
    return make<Container>(
        {.color = controls::WremColors::surface2(),
         .child = Column({.children = {make<PaneBack>({.child = semanticsLabel(label + " back", sizedBox(24, 24))}),
                                       semanticsLabel(label, sizedBox(200, 40))}})});
  }
};
std::unique_ptr<StateBase> ProbePage::createState() const { return std::make_unique<ProbePageState>(); }

RoutePtr probeRoute(const std::string& label, PageProbe* probe = nullptr, bool withFind = false) {
  return controls::wremRoute(make<ProbePage>({.label = label, .probe = probe, .withFind = withFind}));
}

bool hasLabel(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name || hasLabel(n.children, name)) return true;
  }
  return false;
}
std::string dump(const std::vector<a11y::SemanticsNode>& nodes, int depth = 0) {
  std::string out;
  for (const auto& n : nodes) {
    out += std::string(depth * 2, ' ') + n.name + " role " + std::to_string(int(n.role)) + " at " +
           std::to_string(n.rect.left) + "," + std::to_string(n.rect.top) + " w " + std::to_string(n.rect.width()) +
           "\n";
    out += dump(n.children, depth + 1);
  }
  return out;
}

// A copy of the first node of a role (the tree is a temporary).
std::optional<a11y::SemanticsNode> findRole(const std::vector<a11y::SemanticsNode>& nodes, a11y::Role role) {
  for (const auto& n : nodes) {
    if (n.role == role) return n;
    if (auto f = findRole(n.children, role)) return f;
  }
  return std::nullopt;
}

struct WideFixture {
  explicit WideFixture(Size size, std::optional<rt::PrefValue> stored = std::nullopt,
                       TextDirection dir = TextDirection::ltr)
      : host(size) {
    Platform::setDesktop(true);
    prefs = std::make_shared<rt::MemoryPreferencesStore>();
    if (stored) prefs->raw()[std::string(rt::Preferences::kPrefix) + kListWidthPref] = *stored;
    rt::Preferences::installStore(prefs);
    El home = make<WideHome>(Key(homeKey), {.tab = WremTab::chats,
                                            .onTab = [this](WremTab t) { picked = t; },
                                            .list = Column({.children = {Expanded(make<ProbePage>(
                                                                             {.label = "the list", .probe = &list})),
                                                                         make<WideMark>({.id = "A",
                                                                                         .row = semanticsLabel(
                                                                                             "row A",
                                                                                             sizedBox(200, 30))})}}),
                                            .bar = semanticsLabel("the bar", sizedBox(std::nullopt, 60)),
                                            .onFind = [this] { ++searches; },
                                            .onAdd = [this] { ++adds; },
                                            .onSettings = [this] { ++settings; }});
    host.setRoot(directionality(
        dir, make<Navigator>(Key(rootKey), {.initialRoutes = {pageRoute([home](BuildContext&) { return home; })}})));
    host.settle();
  }
  ~WideFixture() {
    host.setRoot(nullptr);
    host.settle();
    rt::Preferences::installStore(nullptr);
    Platform::setDesktop(false);
  }
  WideHomeState& state() { return *homeKey.currentState<WideHomeState>(); }
  WidePane& pane() { return state().pane(); }
  NavigatorState& root() { return *rootKey.currentState<NavigatorState>(); }
  std::vector<a11y::SemanticsNode> tree() { return a11y::semanticsTree(host.view()); }
  void settle() { host.settle(); }
  std::optional<double> storedWidth() {
    auto it = prefs->raw().find(std::string(rt::Preferences::kPrefix) + kListWidthPref);
    if (it == prefs->raw().end()) return std::nullopt;
    return std::get<double>(it->second);
  }

  // Gives the focus to the divider (found by its label anywhere in the focus
  // tree) as a click of the keyboard user's would; false when it is not there
  // or does not take it.
  bool focusDivider() {
    auto& fm = FocusManager::of(host.view());
    FocusNode* divider = findFocus(fm.rootScope(), "list divider");
    if (!divider) return false;
    divider->requestFocus();
    host.settle();
    return fm.primaryFocus() == divider;
  }
  struct FocusChildren : FocusNode {
    static const std::vector<FocusNode*>& of(const FocusNode& n) { return n.*(&FocusChildren::children_); }
  };
  static FocusNode* findFocus(FocusNode& at, const std::string& label) {
    if (at.debugLabel == label) return &at;
    for (FocusNode* c : FocusChildren::of(at))
      if (FocusNode* f = findFocus(*c, label)) return f;
    return nullptr;
  }

  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  std::shared_ptr<rt::MemoryPreferencesStore> prefs;
  GlobalKey homeKey{"test wide home"};
  GlobalKey rootKey{"test root navigator"};
  PageProbe list;
  std::optional<WremTab> picked;
  int searches = 0, adds = 0, settings = 0;
};

}  // namespace

TEST(WideHome, ArrangementFollowsTheWindowWithItsGap) {
  WideFixture f(Size(899, 700));
  EXPECT_FALSE(f.state().wide());
  EXPECT_FALSE(wideNow().value());
  struct Step {
    double width;
    bool wide;
  };
  for (const Step& s : {Step{900, true}, Step{850, true}, Step{839, false}, Step{1280, true}}) {
    f.host.resize(Size(s.width, 700));
    f.settle();
    EXPECT_EQ(f.state().wide(), s.wide) << s.width;
    EXPECT_EQ(wideNow().value(), s.wide) << s.width << ": set after the frame";
  }
}

TEST(WideHome, StoredWidthIsShownBoundedAndKeptUntilTheDividerMoves) {
  WideFixture f(Size(900, 700), rt::PrefValue(500.0));
  EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 500);
  const auto slider = findRole(f.tree(), a11y::Role::slider);
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->name, "Chat list width");
  EXPECT_EQ(slider->text, "444");
  EXPECT_EQ(slider->increasedValue, "444") << "the upper bound at 900";
  EXPECT_EQ(slider->decreasedValue, "428");
  EXPECT_EQ(f.storedWidth(), 500.0);

  // Dragged 44 to the left: the list is 400 wide and that is stored.
  const double x = WideMetrics::railWidth + 444;
  f.host.drag(Offset(x, 300), Offset(x - 44, 300), 4, 16, PointerDevice::mouse);
  f.settle();
  EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 400);
  EXPECT_EQ(f.storedWidth(), 400.0);
}

TEST(WideHome, StoredWidthThatIsNotFiniteLeavesTheDefault) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    WideFixture f(Size(1280, 700), rt::PrefValue(bad));
    EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 460) << bad;
    const auto slider = findRole(f.tree(), a11y::Role::slider);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->text, "460");
  }
  WideFixture wrongType(Size(1280, 700), rt::PrefValue(std::string("wide")));
  EXPECT_DOUBLE_EQ(wrongType.state().listWidth().value(), 460);
}

TEST(WideHome, DragPastTheBoundThenBackAndDoubleClick) {
  WideFixture f(Size(1280, 700));
  const double x = WideMetrics::railWidth + 460;
  // Out past 520 by 40 and back by 30: still at the bound, the running width is 490 + ... past it.
  f.host.pointerDown(Offset(x, 300));
  for (double dx : {20.0, 40.0, 60.0, 100.0}) f.host.pointerMove(Offset(x + dx, 300));
  EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 520);
  f.host.pointerMove(Offset(x + 80, 300));  // running 540: still past
  EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 520);
  f.host.pointerMove(Offset(x + 40, 300));  // running 500: back inside
  EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 500);
  f.host.pointerUp(Offset(x + 40, 300));
  f.settle();
  EXPECT_EQ(f.storedWidth(), 500.0);

  // A double click on the divider (now at 500) brings back 460 and stores it.
  const double at = WideMetrics::railWidth + 500;
  f.host.tap(Offset(at, 300));
  f.host.advance(50);
  f.host.tap(Offset(at, 300));
  f.settle();
  EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 460);
  EXPECT_EQ(f.storedWidth(), 460.0);
  f.host.hover(Offset(WideMetrics::railWidth + 460, 300));
  f.settle();
  EXPECT_EQ(f.host.cursor().name, "col-resize");
}

// Real arrow keys on the focused divider: the arrow pointing away from the
// list widens it in both directions of text (Right in left-to-right, Left in
// right-to-left), every step is stored, a modified arrow is passed on, and
// the bounds hold.
TEST(WideHome, ArrowKeysOnTheFocusedDividerPointTheWayOfTheText) {
  for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
    const bool rtl = dir == TextDirection::rtl;
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    WideFixture f(Size(1280, 700), std::nullopt, dir);
    ASSERT_TRUE(f.focusDivider());
    const std::uint32_t wider = rtl ? keys::Left : keys::Right;
    const std::uint32_t narrower = rtl ? keys::Right : keys::Left;
    auto press = [&](std::uint32_t k, int modifiers = 0) {
      const bool taken = f.host.key(k, modifiers);
      f.settle();
      return taken;
    };
    EXPECT_TRUE(press(wider));
    EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 476);
    EXPECT_EQ(f.storedWidth(), 476.0);
    EXPECT_TRUE(press(narrower));
    EXPECT_TRUE(press(narrower));
    EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 444);
    EXPECT_EQ(f.storedWidth(), 444.0);
    press(wider, kShift);
    EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 444) << "a modified arrow is not the divider's";
    for (int i = 0; i < 12; ++i) press(narrower);
    EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 320);
    EXPECT_EQ(f.storedWidth(), 320.0);
    for (int i = 0; i < 14; ++i) press(wider);
    EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 520);
    EXPECT_EQ(f.storedWidth(), 520.0);
  }
}

TEST(WideHome, SliderStepsBothWaysAndStopsAtTheBounds) {
  WideFixture f(Size(1280, 700));
  auto step = [&](int by) {
    const auto slider = findRole(f.tree(), a11y::Role::slider);
    ASSERT_TRUE(slider);
    ASSERT_TRUE(a11y::stepSlider(*slider, by));
    f.settle();
  };
  step(1);
  EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 476);
  EXPECT_EQ(f.storedWidth(), 476.0);
  step(-1);
  step(-1);
  EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 444);
  for (int i = 0; i < 12; ++i) step(1);
  EXPECT_DOUBLE_EQ(f.state().listWidth().value(), 520);
  const auto slider = findRole(f.tree(), a11y::Role::slider);
  EXPECT_EQ(slider->increasedValue, "520");
}

TEST(WidePane, ChatBroughtBackOverItsContactPage) {
  WideFixture f(Size(1280, 700));
  PageProbe a;
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat A", &a), "A"), "A");
  f.settle();
  EXPECT_EQ(f.pane().depth().value(), 1);
  EXPECT_EQ(wideOnScreen().value(), "A");
  // The contact page, opened from inside the pane, stacks on the chat.
  rt::detach(deskPush(*a.ctx, probeRoute("contact of A")), "contact");
  f.settle();
  EXPECT_EQ(f.pane().depth().value(), 2);
  EXPECT_EQ(wideOnScreen().value(), "A") << "a page stacked on the chat keeps the mark";
  // The row of A again: the contact page goes, the same chat page stays.
  BuildContext* before = a.ctx;
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat A again"), "A"), "A again");
  f.settle();
  EXPECT_EQ(f.pane().depth().value(), 1);
  EXPECT_EQ(a.ctx, before);
  EXPECT_FALSE(hasLabel(f.tree(), "chat A again"));
  EXPECT_TRUE(hasLabel(f.tree(), "chat A"));
}

TEST(WidePane, ChatBReplacesAAndEscapeShowsTheEmptyPane) {
  WideFixture f(Size(1280, 700));
  EXPECT_TRUE(hasLabel(f.tree(), "Select a chat"));
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat A"), "A"), "A");
  f.settle();
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat B"), "B"), "B");
  f.settle();
  EXPECT_EQ(f.pane().depth().value(), 1);
  EXPECT_EQ(wideOnScreen().value(), "B");
  EXPECT_EQ(f.pane().nav()->history().size(), 2u) << "B replaced A";
  EXPECT_TRUE(f.host.key(keys::Escape));
  f.settle();
  EXPECT_EQ(f.pane().depth().value(), 0);
  EXPECT_EQ(wideOnScreen().value(), std::nullopt);
  EXPECT_TRUE(hasLabel(f.tree(), "Select a chat"));
  EXPECT_FALSE(hasLabel(f.tree(), "chat A"));
  // With nothing open, Escape is not the home's.
  EXPECT_FALSE(f.host.key(keys::Escape));
  // A page without an id clears the mark.
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat A"), "A"), "A");
  f.settle();
  rt::detach(deskPush(*f.list.ctx, probeRoute("requests")), "requests");
  f.settle();
  EXPECT_EQ(wideOnScreen().value(), std::nullopt);
}

TEST(WidePane, WhereAPageOpensDependsOnItsContext) {
  WideFixture f(Size(1280, 700));
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat A"), "A"), "A");
  f.settle();
  // A menu over the home: its page replaces the pane's.
  BuildContext* menuCtx = nullptr;
  rt::detach(f.root().push(popupRoute([&menuCtx](BuildContext& c) {
               menuCtx = &c;
               return sizedBox(100, 100);
             })),
             "menu");
  f.settle();
  ASSERT_TRUE(menuCtx);
  EXPECT_TRUE(f.pane().takes(*menuCtx));
  rt::detach(deskPush(*menuCtx, probeRoute("archive")), "archive");
  f.settle();
  EXPECT_EQ(f.pane().nav()->history().size(), 2u);
  EXPECT_TRUE(hasLabel(f.tree(), "archive"));
  f.root().pop();
  f.settle();
  // A full page over the home on the root navigator: its pages stack there, not in the pane.
  PageProbe full;
  rt::detach(f.root().push(probeRoute("full page", &full)), "full");
  f.settle();
  ASSERT_TRUE(full.ctx);
  EXPECT_FALSE(f.pane().takes(*full.ctx));
  rt::detach(deskPush(*full.ctx, probeRoute("over the full page")), "over");
  f.settle();
  EXPECT_EQ(f.root().history().size(), 3u);
  EXPECT_EQ(f.pane().nav()->history().size(), 2u);
  // chatPush with the root navigator goes there; chatNavigator hands the pane's.
  EXPECT_EQ(chatNavigator(&f.root()), f.pane().nav());
}

TEST(WidePane, CtrlFReachesOnlyThePageOnTop) {
  WideFixture f(Size(1280, 700));
  EXPECT_TRUE(f.host.key('f', kControl));
  EXPECT_EQ(f.searches, 1) << "nothing open: the search";
  PageProbe a;
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat A", &a, true), "A"), "A");
  f.settle();
  f.host.key('f', kControl);
  EXPECT_EQ(a.finds, 1);
  EXPECT_EQ(f.searches, 1);
  rt::detach(deskPush(*a.ctx, probeRoute("contact of A")), "contact");
  f.settle();
  f.host.key('f', kControl);
  EXPECT_EQ(a.finds, 1) << "a covered chat does not answer";
  EXPECT_EQ(f.searches, 2);
  f.host.key('n', kControl);
  f.host.key(',', kControl);
  f.host.key('f', kControl | kShift);
  EXPECT_EQ(f.adds, 1);
  EXPECT_EQ(f.settings, 1);
  EXPECT_EQ(f.searches, 2) << "Ctrl+Shift+F is not the find key";
}

TEST(WidePane, BackButtonBlankOnlyAtTheRootInWide) {
  WideFixture f(Size(1280, 700));
  PageProbe a;
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat A", &a), "A"), "A");
  f.settle();
  EXPECT_FALSE(hasLabel(f.tree(), "chat A back"));
  rt::detach(deskPush(*a.ctx, probeRoute("contact")), "contact");
  f.settle();
  EXPECT_TRUE(hasLabel(f.tree(), "contact back")) << "a stacked page keeps its back";
  f.host.key(keys::Escape);
  f.settle();
  EXPECT_FALSE(hasLabel(f.tree(), "chat A back"));
  f.host.resize(Size(800, 700));
  f.settle();
  EXPECT_FALSE(wideNow().value());
  EXPECT_TRUE(hasLabel(f.tree(), "chat A back")) << "narrow: every page has its back\n" << dump(f.tree());
  f.host.resize(Size(1280, 700));
  f.settle();
  EXPECT_FALSE(hasLabel(f.tree(), "chat A back")) << "wide again: blank again";
}

// The selected flag of the node that holds the named one (WideMark's row node).
std::optional<bool> markOf(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    for (const auto& c : n.children) {
      if (c.name == name) return n.selected;
    }
    if (auto found = markOf(n.children, name)) return found;
  }
  return std::nullopt;
}

TEST(WidePane, RowMarkedOnlyInWideWhileItsChatIsShown) {
  WideFixture f(Size(1280, 700));
  EXPECT_EQ(markOf(f.tree(), "row A"), false);
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat A"), "A"), "A");
  f.settle();
  EXPECT_EQ(markOf(f.tree(), "row A"), true);
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat B"), "B"), "B");
  f.settle();
  EXPECT_EQ(markOf(f.tree(), "row A"), false);
  rt::detach(deskPush(*f.list.ctx, probeRoute("chat A"), "A"), "A");
  f.settle();
  EXPECT_EQ(markOf(f.tree(), "row A"), true);
  // Narrow with the chat still open and the list uncovered for a look: the chat is
  // the pane's, but no row is marked.
  f.host.resize(Size(800, 700));
  f.settle();
  EXPECT_EQ(wideOnScreen().value(), "A");
  EXPECT_FALSE(wideNow().value());
}

TEST(WidePane, NarrowPageCoversTheListUntilItCloses) {
  WideFixture f(Size(860, 700));
  EXPECT_TRUE(hasLabel(f.tree(), "the list"));
  EXPECT_TRUE(hasLabel(f.tree(), "the bar"));
  EXPECT_FALSE(hasLabel(f.tree(), "Select a chat")) << "the empty pane shows nothing narrow";
  rt::detach(deskPush(*f.list.ctx, probeRoute("settings"), std::nullopt), "settings");
  f.settle();
  EXPECT_TRUE(hasLabel(f.tree(), "settings"));
  EXPECT_TRUE(hasLabel(f.tree(), "settings back")) << "narrow: the first page keeps its back";
  EXPECT_FALSE(hasLabel(f.tree(), "the list")) << "covered: not read";
  // Widened with the page open: it is still there, beside the list.
  f.host.resize(Size(1280, 700));
  f.settle();
  EXPECT_TRUE(hasLabel(f.tree(), "settings"));
  EXPECT_TRUE(hasLabel(f.tree(), "the list"));
  f.host.resize(Size(800, 700));
  f.settle();
  EXPECT_FALSE(hasLabel(f.tree(), "the list")) << "narrow again: covered again";
  f.host.key(keys::Escape);
  f.settle();
  EXPECT_TRUE(hasLabel(f.tree(), "the list"));
}

TEST(WidePane, WithoutAPaneDeskPushUsesTheGivenNavigator) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host(Size(600, 400));
  GlobalKey nav{"plain navigator"};
  PageProbe first;
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {probeRoute("first", &first)}}));
  host.settle();
  ASSERT_EQ(currentPane(), nullptr);
  auto* state = nav.currentState<NavigatorState>();
  EXPECT_EQ(chatNavigator(state), state);
  rt::detach(deskPush(*first.ctx, probeRoute("second"), "x"), "second");
  host.settle();
  EXPECT_EQ(state->history().size(), 2u);
  rt::detach(chatPush(state, probeRoute("third"), "y"), "third");
  host.settle();
  EXPECT_EQ(state->history().size(), 3u);
  EXPECT_EQ(wideOnScreen().value(), std::nullopt);
  host.setRoot(nullptr);
}

TEST(WideHome, TabReachesTheListAndTheFocusComesBackWhenThePaneEmpties) {
  rt::ScopedVirtualClock clock;
  Platform::setDesktop(true);
  FocusNode row("list row"), onPage("pane page node");
  GlobalKey homeKey{"focus wide home"};
  HeadlessHost host(Size(1280, 700));
  El list = make<Focus>({.focusNode = &row, .child = semanticsLabel("row", sizedBox(200, 40))});
  El home = make<WideHome>(Key(homeKey), {.list = list, .bar = sizedBox(std::nullopt, 60)});
  host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([home](BuildContext&) { return home; })}}));
  host.settle();
  auto& fm = host.view().focusManager();
  auto primary = [&] { return fm.primaryFocus() ? fm.primaryFocus()->debugLabel : std::string("-"); };
  EXPECT_EQ(primary(), "wide home") << "the empty pane does not take the focus";
  bool reached = false;
  for (int i = 0; i < 12 && !reached; ++i) {
    host.key(keys::Tab);
    reached = row.hasPrimaryFocus();
  }
  ASSERT_TRUE(reached) << "Tab walks the rail into the list; at " << primary();
  // A page in the pane takes the focus; gone again, the focus is back on the row.
  WidePane& pane = homeKey.currentState<WideHomeState>()->pane();
  rt::detach(pane.show(controls::wremRoute(make<Focus>({.focusNode = &onPage, .autofocus = true,
                                                        .child = sizedBox(100, 40)}))),
             "page");
  host.settle();
  EXPECT_TRUE(onPage.hasFocus()) << primary();
  EXPECT_TRUE(host.key(keys::Escape));
  host.settle();
  EXPECT_TRUE(row.hasPrimaryFocus()) << primary();
  host.setRoot(nullptr);
  host.settle();
  Platform::setDesktop(false);
}
