// The page stack and return, and the device tilt.
#include "app/route_stack.h"
#include "app/tilt.h"
#include "core_fixture.h"
#include "messaging/messaging.h"

namespace coretest {

// A navigator of plain routes.
class FakeNav final : public RouteNavigator {
 public:
  struct R final : NavRoute {
    FakeNav* nav = nullptr;
    bool page = true;
    bool active = false;
    bool isPageRoute() const override { return page; }
    bool isActive() const override { return active; }
    bool isCurrent() const override { return active && !nav->stack.empty() && nav->stack.back() == this; }
    bool present() const override { return active; }
    RouteNavigator* navigator() const override { return nav; }
  };
  explicit FakeNav(RouteStack* s, PageRouteObserver* o) : routes(s), observer(o) {}
  R* push(bool page = true) {
    all.push_back(std::make_unique<R>());
    R* r = all.back().get();
    r->nav = this;
    r->page = page;
    r->active = true;
    NavRoute* previous = stack.empty() ? nullptr : stack.back();
    stack.push_back(r);
    routes->didPush(r, previous);
    observer->didPush(r, previous);
    return r;
  }
  void pop() {
    R* r = stack.back();
    stack.pop_back();
    r->active = false;
    NavRoute* previous = stack.empty() ? nullptr : stack.back();
    routes->didPop(r, previous);
    observer->didPop(r, previous);
  }
  void popUntil(const NavRoute* route) override {
    while (!stack.empty() && stack.back() != route) pop();
  }
  std::vector<std::unique_ptr<R>> all;
  std::vector<R*> stack;
  RouteStack* routes;
  PageRouteObserver* observer;
};

class ChatPage final : public BackOnTop, public PageHandle {
 public:
  bool pageMounted() const override { return mounted; }
  NavRoute* pageRoute() const override { return route; }
  void backOnTop() override { ++backs; }
  bool mounted = true;
  NavRoute* route = nullptr;
  int backs = 0;
};

class RouteTest : public CoreTest {
 protected:
  void TearDown() override {
    watchOf() = _appWatch;
    CoreTest::TearDown();
  }
  RouteStack stack;
  PageRouteObserver observer;
  FakeNav nav{&stack, &observer};
};

TEST_F(RouteTest, AChatPageUnderASheetIsInFrontUnderAPageItIsNot) {
  watchOf() = [this](const NavRoute*) { return RouteWatch{nullptr, &observer, &stack}; };
  nav.push();
  auto* chat = nav.push();
  EXPECT_TRUE(pageInFront(chat));
  auto* sheet = nav.push(false);
  EXPECT_TRUE(pageInFront(chat));
  EXPECT_TRUE(pageInFront(sheet));
  nav.pop();
  nav.push(true);
  EXPECT_FALSE(pageInFront(chat));
  EXPECT_FALSE(pageInFront(nullptr));
}

TEST_F(RouteTest, APaneRouteIsInFrontOnlyWhenItsHostIs) {
  RouteStack paneStack;
  PageRouteObserver paneObserver;
  FakeNav pane{&paneStack, &paneObserver};
  auto* home = nav.push();
  auto* paneChat = pane.push();
  watchOf() = [&](const NavRoute* r) {
    if (r == paneChat) return RouteWatch{home, &paneObserver, &paneStack};
    return RouteWatch{nullptr, &observer, &stack};
  };
  EXPECT_TRUE(pageInFront(paneChat));
  nav.push();  // settings over the two-pane home
  EXPECT_FALSE(pageInFront(paneChat));
}

TEST_F(RouteTest, PoppingAPageOverAChatRunsBackOnTopOnceASheetDoesNot) {
  watchOf() = [this](const NavRoute*) { return RouteWatch{nullptr, &observer, &stack}; };
  nav.push();
  ChatPage chat;
  chat.route = nav.push();
  chat.pageRouteIs(chat.route);
  EXPECT_TRUE(isChatPage(chat.route));
  nav.push(true);
  nav.pop();
  EXPECT_EQ(chat.backs, 1);
  nav.push(false);
  nav.pop();
  EXPECT_EQ(chat.backs, 1);
  chat.pageDisposed();
  EXPECT_FALSE(isChatPage(chat.route));
  nav.push(true);
  nav.pop();
  EXPECT_EQ(chat.backs, 1);
}

TEST_F(RouteTest, BackToPageTakesTheFirstPageStillThere) {
  nav.push();
  ChatPage gone, kept;
  gone.route = nav.push();
  kept.route = nav.push();
  nav.push();
  nav.push();
  gone.mounted = false;
  EXPECT_TRUE(backToPage(&nav, {&gone, &kept}));
  EXPECT_EQ(nav.stack.back(), kept.route);
  RouteStack s2;
  PageRouteObserver o2;
  FakeNav other{&s2, &o2};
  const auto depth = nav.stack.size();
  EXPECT_FALSE(backToPage(&other, {&kept}));
  EXPECT_EQ(nav.stack.size(), depth);
}

TEST_F(RouteTest, StackAboveAndTheChatOnScreen) {
  auto* a = nav.push();
  auto* b = nav.push();
  EXPECT_EQ(stack.above(a), (std::vector<NavRoute*>{b}));
  FakeNav::R never;
  EXPECT_TRUE(stack.above(&never).empty());
  bool shut = true;
  fakes().lockShut = [&] { return shut; };
  app->messaging().openChats().claimChat("peer", kEverydayDb);
  EXPECT_FALSE(currentChatPeer());
  shut = false;
  EXPECT_EQ(currentChatPeer(), std::optional<std::string>("peer"));
}

TEST(Tilt, SidesWithTheDeadBand) {
  EXPECT_EQ(tiltSide(44, std::nullopt), TiltSide::portraitUp);
  EXPECT_EQ(tiltSide(46, std::nullopt), TiltSide::landscapeRight);
  EXPECT_EQ(tiltSide(45, std::nullopt), TiltSide::portraitUp);
  EXPECT_EQ(tiltSide(60, TiltSide::portraitUp), TiltSide::portraitUp);
  EXPECT_EQ(tiltSide(300, TiltSide::portraitUp), TiltSide::portraitUp);
  EXPECT_EQ(tiltSide(61, TiltSide::portraitUp), TiltSide::landscapeRight);
  EXPECT_EQ(tiltSide(299, TiltSide::portraitUp), TiltSide::landscapeLeft);
  EXPECT_FALSE(tiltSideOrNone(-1, std::nullopt));
  TiltWatch w;
  EXPECT_FALSE(w.take(-1));
  EXPECT_EQ(w.take(10), std::optional<TiltSide>(TiltSide::portraitUp));
  EXPECT_FALSE(w.take(20));  // the same side is not repeated
  EXPECT_EQ(w.take(180), std::optional<TiltSide>(TiltSide::portraitDown));
}

TEST(Tilt, NearestTurns) {
  EXPECT_DOUBLE_EQ(nearestTurns(2.9, 0.25), 3.25);
  EXPECT_DOUBLE_EQ(nearestTurns(0, -0.25), -0.25);
  EXPECT_DOUBLE_EQ(nearestTurns(0.5, 0), 1.0);
}

TEST_F(RouteTest, TiltEventsFromAHostBecomeSides) {
  std::vector<TiltSide> sides;
  auto sub = tilts([&](TiltSide s) { sides.push_back(s); });
  for (int angle : {-1, 5, 10, 95}) {
    rt::messenger().deliver("velmo/tilt", codec::encodeSuccess(codec::Value(std::int64_t(angle))));
  }
  settle();
  EXPECT_EQ(sides, (std::vector<TiltSide>{TiltSide::portraitUp, TiltSide::landscapeRight}));
}

}  // namespace coretest
