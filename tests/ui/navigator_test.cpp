// Navigation: the overlay, navigator stacks with their observer calls, result
// futures, pop guards, replace and remove, the standard transition's timing,
// nested navigators, a renewed root, and covered/uncovered pages.
#include <gtest/gtest.h>

#include <any>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/navigator.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using uitest::box;

namespace {

struct NavLog final : NavigatorObserver {
  std::vector<std::string> calls;
  static std::string n(Route* r) { return r ? r->settings.name : "-"; }
  void didPush(Route& r, Route* p) override { calls.push_back("push " + n(&r) + " on " + n(p)); }
  void didPop(Route& r, Route* p) override { calls.push_back("pop " + n(&r) + " to " + n(p)); }
  void didRemove(Route& r, Route* p) override { calls.push_back("remove " + n(&r) + " above " + n(p)); }
  void didReplace(Route* a, Route* b) override { calls.push_back("replace " + n(b) + " by " + n(a)); }
};

RoutePtr page(const std::string& name, Color c = Color(0xFF336699)) {
  return pageRoute([name, c](BuildContext&) { return semanticsLabel(name, coloredBox(c)); }, {name});
}

std::vector<std::string> names(const NavigatorState& n) {
  std::vector<std::string> out;
  for (auto& r : n.history()) out.push_back(r->settings.name);
  return out;
}

// A page that counts its state's life.
struct Life {
  int inits = 0, disposes = 0;
};
class Counter final : public StatefulElement {
 public:
  explicit Counter(Life* l) : life(l) {}
  Life* life;
  std::unique_ptr<StateBase> createState() const override;
};
class CounterState final : public State<Counter> {
 public:
  void initState() override { element().life->inits++; }
  void dispose() override { element().life->disposes++; }
  El build(BuildContext&) override { return coloredBox(Color(0xFF884422)); }
};
std::unique_ptr<StateBase> Counter::createState() const { return std::make_unique<CounterState>(); }

}  // namespace

TEST(Navigator, StacksRoutesAndTellsItsObservers) {
  rt::ScopedVirtualClock clock;
  NavLog log;
  GlobalKey nav;
  HeadlessHost host({200, 200});
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {page("home")}, .observers = {&log}}));
  host.pump();
  auto& n = *nav.currentState<NavigatorState>();
  RoutePtr a = page("a"), b = page("b"), c = page("c");
  std::optional<std::string> resultOfB;
  n.push(a);
  n.push(b).onDone([&] {});
  n.push(b->settings.name == "b" ? c : c);
  host.settle();
  EXPECT_EQ(names(n), (std::vector<std::string>{"home", "a", "b", "c"}));
  EXPECT_TRUE(c->isCurrent());
  EXPECT_TRUE(b->isActive());
  EXPECT_FALSE(b->isCurrent());
  EXPECT_TRUE(n.history().front()->isFirst());
  // Only the top page is on screen; what is below is kept offstage.
  EXPECT_TRUE(host.rectOfLabel("c"));
  EXPECT_FALSE(host.rectOfLabel("b"));
  // Pop with a result: the future that push gave gets it.
  auto fut = b->popped();
  n.pop();           // c
  n.pop(std::string("chosen"));  // b
  host.settle();
  ASSERT_TRUE(fut.done());
  EXPECT_EQ(std::any_cast<std::string>(fut.get()), "chosen");
  EXPECT_FALSE(b->isActive());
  EXPECT_TRUE(host.rectOfLabel("a"));
  // Replace, remove, push-and-remove-until.
  RoutePtr d = page("d"), e = page("e"), f = page("f");
  n.replace(a, d);
  n.push(e);
  host.settle();
  n.removeRoute(d);
  n.pushAndRemoveUntil(f, [](const Route& r) { return r.settings.name == "home"; });
  host.settle();
  EXPECT_EQ(names(n), (std::vector<std::string>{"home", "f"}));
  EXPECT_TRUE(e->popped().done());
  n.popUntil([](const Route& r) { return r.isFirst(); });
  host.settle();
  EXPECT_EQ(names(n), (std::vector<std::string>{"home"}));
  EXPECT_EQ(log.calls, (std::vector<std::string>{
                           "push home on -", "push a on home", "push b on a", "push c on b", "pop c to b", "pop b to a",
                           "replace a by d", "push e on d", "remove d above home", "push f on e", "remove e above home",
                           "pop f to home"}));
}

TEST(Navigator, PopGuardsAndTheLastRouteRefuseAMaybePop) {
  rt::ScopedVirtualClock clock;
  GlobalKey nav;
  int handedUp = 0;
  HeadlessHost host({200, 200});
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {page("home")}, .onPopLast = [&] {
                                            ++handedUp;
                                            return false;
                                          }}));
  host.pump();
  auto& n = *nav.currentState<NavigatorState>();
  EXPECT_FALSE(n.maybePop());
  EXPECT_EQ(handedUp, 1);
  RoutePtr busy = page("busy");
  n.push(busy);
  host.settle();
  bool allow = false;
  busy->addPopGuard([&] { return allow; });
  EXPECT_FALSE(n.maybePop());
  EXPECT_TRUE(busy->isCurrent());
  allow = true;
  EXPECT_TRUE(n.maybePop());
  host.settle();
  EXPECT_EQ(names(n), std::vector<std::string>{"home"});
}

TEST(Navigator, TheStandardRouteFadesAndRisesOver280Ms) {
  rt::ScopedVirtualClock clock;
  GlobalKey nav;
  HeadlessHost host({200, 200});
  host.view().setBackground(Color(0xFF000000));
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {page("home", Color(0xFF000000))}}));
  host.pump();
  auto& n = *nav.currentState<NavigatorState>();
  RoutePtr white = page("white", Color(0xFFFFFFFF));
  n.push(white);
  host.pump();
  EXPECT_EQ(white->animation()->value(), 0);
  host.advance(140);
  const double mid = white->animation()->value();
  EXPECT_NEAR(mid, 0.5, 0.07);
  // Half-way the page is partly opaque and still a little low.
  const Color px = host.pixel(100, 100);
  EXPECT_GT(px.red(), 100);
  EXPECT_LT(px.red(), 255);
  auto r = host.rectOfLabel("white");
  ASSERT_TRUE(r);
  EXPECT_GT(r->top, 0.5);
  uitest::expectGolden(host, "route-mid", 12, 0.01);
  host.advance(160);
  EXPECT_TRUE(white->animation()->isCompleted());
  EXPECT_EQ(host.pixel(100, 100), Color(0xFFFFFFFF));
  // Pop: the route goes once its exit is over, and its future completes at once.
  n.pop();
  EXPECT_TRUE(white->popped().done());
  host.advance(140);
  EXPECT_NEAR(white->animation()->value(), 0.5, 0.07);
  host.advance(200);
  EXPECT_EQ(host.pixel(100, 100), Color(0xFF000000));
  // Under reduced motion the route arrives at once.
  host.view().setMotionStillOverride(true);
  host.pump();
  RoutePtr still = page("still", Color(0xFFFFFFFF));
  n.push(still);
  host.pump();
  host.advance(16);
  EXPECT_TRUE(still->animation()->isCompleted());
}

TEST(Navigator, NestedNavigatorsKeepTheirOwnStacksAndStateBelow) {
  rt::ScopedVirtualClock clock;
  NavLog outerLog, innerLog;
  GlobalKey outer, inner;
  Life life;
  HeadlessHost host({300, 200});
  RoutePtr shell = pageRoute(
      [&](BuildContext&) {
        return Row({.children = {sizedBox(100, std::nullopt, create<Counter>(&life)),
                                 Expanded(make<Navigator>(Key(inner), {.initialRoutes = {page("pane root")},
                                                                        .observers = {&innerLog}}))}});
      },
      {"shell"});
  host.setRoot(make<Navigator>(Key(outer), {.initialRoutes = {shell}, .observers = {&outerLog}}));
  host.pump();
  auto& in = *inner.currentState<NavigatorState>();
  auto& out = *outer.currentState<NavigatorState>();
  in.push(page("chat"));
  host.settle();
  // The pane's pages are pushed on the pane's navigator; the root one did not move.
  EXPECT_EQ(names(in), (std::vector<std::string>{"pane root", "chat"}));
  EXPECT_EQ(names(out), std::vector<std::string>{"shell"});
  EXPECT_EQ(innerLog.calls.back(), "push chat on pane root");
  EXPECT_EQ(outerLog.calls.size(), 1u);
  // A context inside the pane finds the pane's navigator, or the root one when asked.
  BuildContext& paneCtx = in.overlay()->context();
  EXPECT_EQ(&Navigator::of(paneCtx), &in);
  EXPECT_EQ(&Navigator::of(paneCtx, true), &out);
  auto r = host.rectOfLabel("chat");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->left, 100);
  // A page pushed on the root covers the shell, whose state lives on offstage.
  out.push(page("settings"));
  host.settle();
  EXPECT_FALSE(host.rectOfLabel("chat"));
  EXPECT_EQ(life.inits, 1);
  EXPECT_EQ(life.disposes, 0);
  out.pop();
  host.settle();
  EXPECT_TRUE(host.rectOfLabel("chat"));
  EXPECT_EQ(life.inits, 1);
  // Renewing the root: every page goes at once (the shell's state too) and the new ones stand.
  out.renew({page("gate")});
  host.pump();
  EXPECT_EQ(names(out), std::vector<std::string>{"gate"});
  EXPECT_EQ(life.disposes, 1);
  EXPECT_TRUE(host.rectOfLabel("gate"));
  EXPECT_FALSE(host.rectOfLabel("chat"));
}

TEST(Navigator, PagesHearWhenTheyAreCoveredAndUncovered) {
  rt::ScopedVirtualClock clock;
  RouteObserver ro;
  struct Aware final : RouteAware {
    std::vector<std::string> seen;
    void didPush() override { seen.push_back("push"); }
    void didPop() override { seen.push_back("pop"); }
    void didPushNext() override { seen.push_back("covered"); }
    void didPopNext() override { seen.push_back("uncovered"); }
  } aware;
  GlobalKey nav;
  RoutePtr home = page("home");
  HeadlessHost host({200, 200});
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {home}, .observers = {&ro}}));
  host.pump();
  ro.subscribe(&aware, home.get());
  auto& n = *nav.currentState<NavigatorState>();
  n.push(page("x"));
  host.settle();
  n.pop();
  host.settle();
  EXPECT_EQ(aware.seen, (std::vector<std::string>{"push", "covered", "uncovered"}));
  ro.unsubscribe(&aware);
}

TEST(Overlay, EntriesStackAboveRoutesAndKeepTheirState) {
  rt::ScopedVirtualClock clock;
  GlobalKey nav;
  Life life;
  HeadlessHost host({200, 200});
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {page("home")}}));
  host.pump();
  auto& n = *nav.currentState<NavigatorState>();
  OverlayState* ov = n.overlay();
  ASSERT_TRUE(ov);
  auto toast = std::make_shared<OverlayEntry>([&](BuildContext&) {
    return make<Positioned>({.left = 10, .top = 10, .width = 50, .height = 20,
                             .child = semanticsLabel("toast", create<Counter>(&life))});
  });
  ov->insert(toast);
  host.pump();
  EXPECT_TRUE(host.rectOfLabel("toast"));
  // A route pushed later goes below the toast.
  n.push(page("next"));
  host.settle();
  EXPECT_EQ(ov->entries().back(), toast);
  EXPECT_TRUE(host.rectOfLabel("toast"));
  EXPECT_EQ(life.inits, 1);
  toast->markNeedsBuild();
  host.pump();
  EXPECT_EQ(life.inits, 1);
  toast->remove();
  host.pump();
  EXPECT_FALSE(host.rectOfLabel("toast"));
  EXPECT_EQ(life.disposes, 1);
  EXPECT_FALSE(toast->mounted());
}

TEST(Navigator, RemovingTheHistorysOwnEntryIsSafe) {
  rt::ScopedVirtualClock clock;
  NavLog log;
  GlobalKey nav;
  HeadlessHost host({200, 200});
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {page("home")}, .observers = {&log}}));
  host.pump();
  auto& n = *nav.currentState<NavigatorState>();
  auto done = n.push(page("top"));
  host.settle();
  // The reference is the history's own pointer, gone with the erase.
  n.removeRoute(n.history().back());
  host.settle();
  EXPECT_TRUE(done.done());
  EXPECT_EQ(names(n), (std::vector<std::string>{"home"}));
  EXPECT_EQ(log.calls.back(), "remove top above home");
}
