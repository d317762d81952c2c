// The pages of the desktop pane as the page registry and the route stack see
// them: while the wide home exists, a page in its pane is watched by the
// pane's own registry and stack, is in front only while the home is and
// nothing covers it in the pane, and is told when the page over it goes;
// when the home goes, the process's defaults answer again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/pane_watch.h"
#include "app/root_nav.h"
#include "app/route_stack.h"
#include "controls/motion.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "wide/nav_bar.h"
#include "wide/wide_home.h"
#include "wide/wide_pane.h"

namespace coretest {

using namespace velmo;
using namespace velmo::app;
using velmo::ui::El;

namespace {

// A page that keeps the NavRoute it is built in.
class RouteProbe final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;
    NavRoute** seen = nullptr;
  };
  explicit RouteProbe(Props p) : props(std::move(p)) {}
  Props props;
  El build(ui::BuildContext& ctx) const override {
    *props.seen = navRouteOf(ctx);
    return ui::semanticsLabel(props.label, ui::sizedBox(100, 40));
  }
};

ui::RoutePtr probeRoute(const std::string& label, NavRoute** seen) {
  return controls::wremRoute(ui::make<RouteProbe>({.label = label, .seen = seen}));
}

class CoveredPage final : public BackOnTop {
 public:
  void backOnTop() override { ++backs; }
  bool pageMounted() const override { return true; }
  int backs = 0;
};

struct PaneRig {
  PaneRig() {
    ui::Platform::setDesktop(true);
    installPaneWatch();
    renewRootNavigator();
    El home = ui::make<wide::WideHome>(
        ui::Key(homeKey), {.list = ui::semanticsLabel("the list", ui::sizedBox(100, 100)),
                           .bar = ui::sizedBox(std::nullopt, 60)});
    host.setRoot(ui::make<RootNavigator>(ui::Key(_rootNavKey()), {home}));
    host.settle();
  }
  ~PaneRig() {
    host.setRoot(ui::sizedBox(1, 1));
    host.settle();
    wide::paneHooks() = {};
    ui::Platform::setDesktop(false);
  }
  wide::WidePane& pane() { return homeKey.currentState<wide::WideHomeState>()->pane(); }
  rt::ScopedVirtualClock clock;
  ui::HeadlessHost host{{1280, 720}};
  ui::GlobalKey homeKey{"pane watch home"};
};

}  // namespace

TEST(PaneWatch, APanePageIsWatchedByThePaneAndIsInFrontOnlyWhileNothingCoversIt) {
  PaneRig rig;
  NavRoute* chat = nullptr;
  NavRoute* contact = nullptr;
  rt::detach(rig.pane().show(probeRoute("chat", &chat), "A"), "chat");
  rig.host.settle();
  ASSERT_NE(chat, nullptr);
  const RouteWatch w = watchOf()(chat);
  EXPECT_NE(w.observer, &pageRoutes());
  EXPECT_NE(w.stack, &routeStack());
  EXPECT_EQ(w.host, rootNavigator()->first()) << "the home's own page hosts the pane";
  EXPECT_TRUE(pageInFront(chat));
  // The root navigator's pages keep the process's registry and stack.
  EXPECT_EQ(watchOf()(rootNavigator()->first()).observer, &pageRoutes());

  CoveredPage page;
  page.pageRouteIs(chat);
  // A page opened from the chat stacks over it in the pane.
  rt::detach(rig.pane().nav()->push(probeRoute("contact", &contact)), "contact");
  rig.host.settle();
  ASSERT_NE(contact, nullptr);
  EXPECT_NE(contact, chat);
  EXPECT_FALSE(pageInFront(chat));
  EXPECT_TRUE(pageInFront(contact));
  rig.pane().nav()->pop();
  rig.host.settle();
  EXPECT_EQ(page.backs, 1) << "told when the page over it went";
  EXPECT_TRUE(pageInFront(chat));

  // A full page over the whole home: the pane's page is behind it.
  auto over = rootNavigator()->push(ui::sizedBox(10, 10));
  rig.host.settle();
  EXPECT_FALSE(pageInFront(chat));
  rootNavigator()->pop();
  rig.host.settle();
  EXPECT_TRUE(pageInFront(chat));
  EXPECT_EQ(page.backs, 1) << "the root's pages are not the pane's";
  page.pageDisposed();
}

TEST(PaneWatch, WhenTheHomeGoesTheProcessDefaultsAnswerAgain) {
  NavRoute* chat = nullptr;
  {
    PaneRig rig;
    rt::detach(rig.pane().show(probeRoute("chat", &chat), "A"), "chat");
    rig.host.settle();
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(watchOf()(chat).observer, &pageRoutes());
    rig.host.setRoot(ui::sizedBox(1, 1));
    rig.host.settle();
    const RouteWatch w = watchOf()(nullptr);
    EXPECT_EQ(w.observer, &pageRoutes());
    EXPECT_EQ(w.stack, &routeStack());
    EXPECT_EQ(w.host, nullptr);
  }
  // A page built outside any navigator has no route.
  ui::HeadlessHost bare({100, 100});
  NavRoute* none = reinterpret_cast<NavRoute*>(1);
  bare.setRoot(ui::make<RouteProbe>({.label = "bare", .seen = &none}));
  bare.settle();
  EXPECT_EQ(none, nullptr);
}

}  // namespace coretest
