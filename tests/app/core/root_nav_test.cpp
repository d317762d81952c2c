// The root navigator over the toolkit's navigator: pages on the standard
// route, popups seen by the route stack as routes that are not pages, pops
// with and without their exit, the pages told when they are on top again, and
// a renewed navigator letting every page go.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/root_nav.h"
#include "app/route_stack.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"

namespace coretest {

using namespace velmo;
using namespace velmo::app;
using velmo::ui::Color;
using velmo::ui::El;

namespace {

constexpr Color kFirstGround{0xFF101820};
constexpr Color kPushedGround{0xFFD0B060};

El labelled(const std::string& label, Color c) { return ui::semanticsLabel(label, ui::coloredBox(c)); }

class TopAgainPage final : public BackOnTop {
 public:
  void backOnTop() override { ++backs; }
  bool pageMounted() const override { return true; }
  int backs = 0;
};

struct RootNavRig {
  RootNavRig() {
    renewRootNavigator();
    host.setRoot(ui::make<RootNavigator>(ui::Key(_rootNavKey()), {labelled("first", kFirstGround)}));
    host.settle();
  }
  ~RootNavRig() { host.setRoot(ui::sizedBox(1, 1)); host.pump(); }
  RootNavigatorState& nav() { return *rootNavigator(); }
  bool inStack(const NavRoute* r) {
    const auto& all = routeStack().routes();
    return std::find(all.begin(), all.end(), r) != all.end();
  }
  rt::ScopedVirtualClock clock;
  ui::HeadlessHost host{{200, 300}};
};

}  // namespace

TEST(RootNav, APageComesOnTheStandardRouteAndGoesWithItsExit) {
  RootNavRig rig;
  ASSERT_TRUE(rootNavMounted());
  EXPECT_EQ(rig.nav().depth(), 1u);
  NavRoute* first = rig.nav().first();
  bool done = false;
  auto pushed = rig.nav().push(labelled("pushed", kPushedGround));
  pushed.onDone([&] { done = true; });
  rig.host.pump();
  ASSERT_EQ(rig.nav().depth(), 2u);
  NavRoute* page = rig.nav().top();
  EXPECT_TRUE(page->isPageRoute());
  EXPECT_TRUE(page->isCurrent());
  EXPECT_FALSE(first->isCurrent());
  EXPECT_TRUE(rig.inStack(page));
  EXPECT_FALSE(pageInFront(first));
  // It fades in over 280 ms.
  rig.host.advance(100);
  EXPECT_NE(rig.host.pixel(100, 200), kPushedGround);
  rig.host.advance(200);
  EXPECT_EQ(rig.host.pixel(100, 200), kPushedGround);
  // Popped: the stack forgets it at once, the picture fades out.
  EXPECT_TRUE(rig.nav().pop());
  EXPECT_EQ(rig.nav().depth(), 1u);
  EXPECT_TRUE(done);
  EXPECT_TRUE(first->isCurrent());
  EXPECT_TRUE(rig.host.rectOfLabel("pushed"));
  rig.host.advance(300);
  EXPECT_FALSE(rig.host.rectOfLabel("pushed"));
  EXPECT_EQ(rig.host.pixel(100, 200), kFirstGround);
  EXPECT_FALSE(rig.nav().pop());
}

TEST(RootNav, APopupOnItIsARouteButNotAPage) {
  RootNavRig rig;
  auto page = rig.nav().push(labelled("pushed", kPushedGround));
  rig.host.settle();
  NavRoute* pageRoute = rig.nav().top();
  TopAgainPage watcher;
  watcher.pageRouteIs(pageRoute);
  // A popup pushed straight on the toolkit's navigator, as sheets and menus are.
  auto popup = rig.nav().navigator()->push(ui::popupRoute([](ui::BuildContext&) { return ui::sizedBox(20, 20); }));
  rig.host.settle();
  ASSERT_EQ(rig.nav().depth(), 3u);
  NavRoute* over = rig.nav().top();
  EXPECT_FALSE(over->isPageRoute());
  EXPECT_TRUE(rig.inStack(over));
  // Only a popup covers the page: it still counts as in front.
  EXPECT_TRUE(pageInFront(pageRoute));
  rig.nav().navigator()->maybePop();
  rig.host.settle();
  EXPECT_EQ(rig.nav().depth(), 2u);
  EXPECT_FALSE(rig.inStack(over));
  EXPECT_EQ(watcher.backs, 0);  // a popup going is not a page going
  // A page over it, popped: the page below is told it is on top again.
  auto second = rig.nav().push(labelled("second", kFirstGround));
  rig.host.settle();
  EXPECT_FALSE(pageInFront(pageRoute));
  rig.nav().pop();
  EXPECT_EQ(watcher.backs, 1);
  watcher.pageDisposed();
}

TEST(RootNav, PopToFirstTakesEveryPageOutAtOnceAndPopUntilStopsAtItsRoute) {
  RootNavRig rig;
  int done = 0;
  std::vector<NavRoute*> pages;
  std::vector<rt::Task<void>> tasks;
  for (const char* name : {"a", "b", "c"}) {
    tasks.push_back(rig.nav().push(labelled(name, kPushedGround)));
    tasks.back().onDone([&] { ++done; });
    pages.push_back(rig.nav().top());
  }
  rig.host.settle();
  // Back to "a": "c" and "b" go, "a" is on top.
  rig.nav().popUntil(pages[0]);
  EXPECT_EQ(rig.nav().depth(), 2u);
  EXPECT_EQ(done, 2);
  EXPECT_TRUE(pages[0]->isCurrent());
  rig.host.settle();
  for (int i = 0; i < 2; ++i) {
    tasks.push_back(rig.nav().push(labelled("more", kPushedGround)));
    tasks.back().onDone([&] { ++done; });
  }
  rig.host.settle();
  rig.nav().popToFirst();
  EXPECT_EQ(rig.nav().depth(), 1u);
  EXPECT_EQ(done, 3 + 2);
  rig.host.pump();
  EXPECT_FALSE(rig.host.rectOfLabel("a"));
  EXPECT_FALSE(rig.host.rectOfLabel("more"));
  EXPECT_TRUE(rig.host.rectOfLabel("first"));
  EXPECT_EQ(routeStack().routes().size(), 1u);
}

TEST(RootNav, ARenewedNavigatorLetsEveryPageGo) {
  RootNavRig rig;
  bool done = false;
  auto t = rig.nav().push(labelled("pushed", kPushedGround));
  t.onDone([&] { done = true; });
  rig.host.settle();
  const auto before = routeStack().routes().size();
  EXPECT_EQ(before, 2u);
  const int revision = navRevision().value();
  renewRootNavigator();
  EXPECT_EQ(navRevision().value(), revision + 1);
  // The new key makes a new navigator where the old one was.
  rig.host.setRoot(ui::make<RootNavigator>(ui::Key(_rootNavKey()), {labelled("first", kFirstGround)}));
  rig.host.settle();
  EXPECT_TRUE(done);
  EXPECT_EQ(rig.nav().depth(), 1u);
  EXPECT_EQ(routeStack().routes().size(), 1u);
  EXPECT_FALSE(rig.host.rectOfLabel("pushed"));
}

}  // namespace coretest
