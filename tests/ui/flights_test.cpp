// Shared-element flights: a tagged element flies from its place on the page it
// leaves to its place on the page it reaches, on push and on pop, with both
// heroes hidden meanwhile; nothing flies under reduced motion, without a
// matching tag, from a subtree with flights off or into a popup; two heroes
// sharing a tag on one page are reported and do not fly.
#include <gtest/gtest.h>

#include <cmath>
#include <exception>

#include "runtime/clock.h"
#include "runtime/task.h"
#include "tests/ui/support.h"
#include "ui/flights.h"
#include "ui/navigator.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;

namespace {

const Color kHero = Color(0xFFE02020);
const Color kHome = Color(0xFF202060);
const Color kDetail = Color(0xFF206020);

struct Spot {
  std::string tag;
  Rect rect;
  GlobalKey* key = nullptr;
  bool heroesOff = false;
};

// A page of one colour with heroes (red boxes) at the given places.
El heroPage(Color ground, const std::vector<Spot>& spots, HeroFlightShuttleBuilder shuttle = nullptr,
            CreateRectTween tween = nullptr) {
  std::vector<El> kids{coloredBox(ground)};
  for (const auto& s : spots) {
    Hero::Props hp{.tag = s.tag, .createRectTween = tween, .flightShuttleBuilder = shuttle, .child = coloredBox(kHero)};
    El hero = s.key ? make<Hero>(Key(*s.key), std::move(hp)) : make<Hero>(std::move(hp));
    if (s.heroesOff) hero = heroMode(false, hero);
    kids.push_back(make<Positioned>({.left = s.rect.left,
                                     .top = s.rect.top,
                                     .width = s.rect.width(),
                                     .height = s.rect.height(),
                                     .child = hero}));
  }
  return make<Stack>({.fit = StackFit::expand, .children = std::move(kids)});
}

RoutePtr routeOfPage(El page, const std::string& name) {
  return pageRoute([page](BuildContext&) { return page; }, {name});
}

bool hidden(const GlobalKey& k) {
  auto* s = k.currentState<HeroState>();
  return s && s->hidden();
}

void expectNear(const Rect& a, const Rect& b, double tol = 0.5) {
  EXPECT_NEAR(a.left, b.left, tol);
  EXPECT_NEAR(a.top, b.top, tol);
  EXPECT_NEAR(a.width(), b.width(), tol);
  EXPECT_NEAR(a.height(), b.height(), tol);
}

struct FlightFixture {
  rt::ScopedVirtualClock clock;
  HeroController heroes;
  GlobalKey nav{"nav"};
  HeadlessHost host{{400, 600}};
  explicit FlightFixture(El home) {
    host.setRoot(heroControllerScope(&heroes, make<Navigator>(Key(nav), {.initialRoutes = {routeOfPage(home, "home")}})));
    host.settle();
  }
  NavigatorState& n() { return *nav.currentState<NavigatorState>(); }
};

const Rect kSmall = Rect::fromLTWH(20, 30, 40, 40);
const Rect kLarge = Rect::fromLTWH(200, 300, 120, 80);

}  // namespace

TEST(HeroFlight, FliesOnPushAndBackOnPopHidingBothEnds) {
  GlobalKey src("src"), dst("dst");
  FlightFixture f(heroPage(kHome, {{"face-1", kSmall, &src}}));
  EXPECT_TRUE(f.heroes.flights().empty());  // the first page arrives without a flight

  f.n().push(routeOfPage(heroPage(kDetail, {{"face-1", kLarge, &dst}}), "detail"));
  f.host.pump();  // the new page is laid out; the flight takes off after this frame
  auto fl = f.heroes.flights();
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0].tag, "face-1");
  EXPECT_EQ(fl[0].direction, HeroFlightDirection::push);
  expectNear(fl[0].source, kSmall);
  expectNear(fl[0].destination, kLarge);  // where it rests, not where the rising page is now
  expectNear(fl[0].rect, kSmall, 1.0);
  f.host.pump();
  EXPECT_TRUE(hidden(src));
  EXPECT_TRUE(hidden(dst));

  // Half way: between both ends, drawn by the flight while the source place is empty.
  f.host.advance(140);
  fl = f.heroes.flights();
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_GT(fl[0].progress, 0.2);
  EXPECT_LT(fl[0].progress, 0.95);
  const Rect mid = fl[0].rect;
  EXPECT_GT(mid.width(), kSmall.width());
  EXPECT_LT(mid.width(), kLarge.width());
  EXPECT_EQ(f.host.pixel(mid.center().dx, mid.center().dy), kHero);
  EXPECT_NE(f.host.pixel(kSmall.center().dx, kSmall.center().dy), kHero);

  // Just before landing it is at the destination; after landing both heroes show again.
  f.host.advance(124);
  fl = f.heroes.flights();
  ASSERT_EQ(fl.size(), 1u);
  expectNear(fl[0].rect, kLarge, 3.0);
  f.host.settle();
  EXPECT_TRUE(f.heroes.flights().empty());
  EXPECT_FALSE(hidden(src));
  EXPECT_FALSE(hidden(dst));
  ASSERT_TRUE(f.host.rectOf(dst));
  expectNear(*f.host.rectOf(dst), kLarge);
  EXPECT_EQ(f.host.pixel(kLarge.center().dx, kLarge.center().dy), kHero);

  // Pop: it flies back at once, from the page being left to the one below.
  f.n().pop();
  fl = f.heroes.flights();
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0].direction, HeroFlightDirection::pop);
  expectNear(fl[0].source, kLarge);
  expectNear(fl[0].destination, kSmall);
  expectNear(fl[0].rect, kLarge, 1.0);
  EXPECT_NEAR(fl[0].progress, 0, 0.01);
  f.host.pump();
  EXPECT_TRUE(hidden(src));
  EXPECT_TRUE(hidden(dst));
  f.host.advance(140);
  fl = f.heroes.flights();
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_GT(fl[0].progress, 0.2);
  EXPECT_LT(fl[0].rect.width(), kLarge.width());
  f.host.settle();
  EXPECT_TRUE(f.heroes.flights().empty());
  EXPECT_FALSE(hidden(src));
  expectNear(*f.host.rectOf(src), kSmall);
  EXPECT_EQ(f.host.pixel(kSmall.center().dx, kSmall.center().dy), kHero);
}

TEST(HeroFlight, NothingFliesWithoutAPartnerOrWhenFlightsAreOff) {
  struct Case {
    const char* what;
    std::string targetTag;
    bool still = false;
    bool heroesOff = false;
    bool popup = false;
  };
  const std::vector<Case> cases = {
      {"reduced motion", "face-1", true},
      {"no matching tag", "face-2"},
      {"flights off in the target's subtree", "face-1", false, true},
      {"a popup is no page", "face-1", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GlobalKey src("src"), dst("dst");
    FlightFixture f(heroPage(kHome, {{"face-1", kSmall, &src}}));
    if (c.still) f.host.view().setMotionStillOverride(true);
    El page = heroPage(kDetail, {{c.targetTag, kLarge, &dst, c.heroesOff}});
    RoutePtr r = c.popup ? popupRoute([page](BuildContext&) { return page; }, {"menu"}) : routeOfPage(page, "detail");
    f.n().push(r);
    f.host.pump();
    f.host.pump();
    EXPECT_TRUE(f.heroes.flights().empty());
    EXPECT_FALSE(hidden(src));
    EXPECT_FALSE(hidden(dst));
    f.host.settle();
    f.n().pop();
    EXPECT_TRUE(f.heroes.flights().empty());
    f.host.settle();
    EXPECT_FALSE(hidden(src));
  }
}

TEST(HeroFlight, TwoHeroesWithOneTagOnAPageAreReportedAndStayPut) {
  std::vector<std::string> errors;
  auto previous = rt::errorReporter();
  rt::setErrorReporter([&](const char* label, std::exception_ptr e) {
    errors.push_back(std::string(label) + ": " + rt::errorText(e));
  });
  GlobalKey a1("a1"), a2("a2"), b("b"), target("target");
  {
    FlightFixture f(heroPage(kHome, {{"twice", kSmall, &a1}, {"twice", Rect::fromLTWH(100, 30, 40, 40), &a2},
                               {"once", Rect::fromLTWH(20, 100, 40, 40), &b}}));
    f.n().push(routeOfPage(heroPage(kDetail, {{"twice", kLarge, &target}, {"once", kLarge}}), "detail"));
    f.host.pump();
    f.host.pump();
    auto fl = f.heroes.flights();
    ASSERT_EQ(fl.size(), 1u);
    EXPECT_EQ(fl[0].tag, "once");
    EXPECT_FALSE(hidden(a1));
    EXPECT_FALSE(hidden(a2));
    EXPECT_FALSE(hidden(target));
    EXPECT_TRUE(hidden(b));
    f.host.settle();
    EXPECT_FALSE(hidden(b));
  }
  rt::setErrorReporter(previous);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("hero flight"), std::string::npos);
  EXPECT_NE(errors[0].find("\"twice\""), std::string::npos);
}

TEST(HeroFlight, TheDestinationsTweenAndShuttleShapeTheFlight) {
  std::vector<std::pair<HeroFlightDirection, double>> calls;
  HeroFlightShuttleBuilder shuttle = [&](BuildContext&, const Anim& a, HeroFlightDirection d, BuildContext& from,
                                         BuildContext& to) -> El {
    calls.emplace_back(d, a->value());
    // Each context is the hero on its side.
    EXPECT_NE(&from, &to);
    return semanticsLabel("shuttle", coloredBox(Color(0xFF00A0A0)));
  };
  CreateRectTween straight = [](const Rect& b, const Rect& e) { return straightRectTween(b, e); };
  FlightFixture f(heroPage(kHome, {{"home-search", kSmall}}));
  f.n().push(routeOfPage(heroPage(kDetail, {{"home-search", kLarge}}, shuttle, straight), "search"));
  f.host.pump();
  f.host.advance(100);
  auto fl = f.heroes.flights();
  ASSERT_EQ(fl.size(), 1u);
  // On the straight line between both centres.
  const Offset a = kSmall.center(), b = kLarge.center(), c = fl[0].rect.center();
  const double cross = (b.dx - a.dx) * (c.dy - a.dy) - (b.dy - a.dy) * (c.dx - a.dx);
  EXPECT_NEAR(cross / std::hypot(b.dx - a.dx, b.dy - a.dy), 0, 0.5);
  EXPECT_TRUE(f.host.rectOfLabel("shuttle"));
  f.host.settle();
  EXPECT_FALSE(f.host.rectOfLabel("shuttle"));

  // The source page lacks both; the destination's serve the way back too.
  f.n().pop();
  f.host.advance(100);
  ASSERT_EQ(f.heroes.flights().size(), 1u);
  EXPECT_TRUE(f.host.rectOfLabel("shuttle"));
  f.host.settle();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, HeroFlightDirection::push);
  EXPECT_NEAR(calls[0].second, 0, 0.05);
  EXPECT_EQ(calls[1].first, HeroFlightDirection::pop);
  EXPECT_NEAR(calls[1].second, 1, 0.05);

  // The default tween is an arc: half way the centre is off the straight line.
  FlightFixture g(heroPage(kHome, {{"face-1", kSmall}}));
  g.n().push(routeOfPage(heroPage(kDetail, {{"face-1", kLarge}}), "detail"));
  g.host.pump();
  g.host.advance(100);
  fl = g.heroes.flights();
  ASSERT_EQ(fl.size(), 1u);
  const Offset d = fl[0].rect.center();
  const double off = (b.dx - a.dx) * (d.dy - a.dy) - (b.dy - a.dy) * (d.dx - a.dx);
  EXPECT_GT(std::abs(off / std::hypot(b.dx - a.dx, b.dy - a.dy)), 5);
}

TEST(HeroFlight, ANestedNavigatorFliesWithItsOwnController) {
  rt::ScopedVirtualClock clock;
  HeroController outer, inner;
  GlobalKey innerNav("inner");
  HeadlessHost host({400, 600});
  El paneHome = heroPage(kHome, {{"face-1", kSmall}});
  RoutePtr shell = pageRoute([&](BuildContext&) {
    return heroControllerScope(&inner, make<Navigator>(Key(innerNav), {.initialRoutes = {routeOfPage(paneHome, "pane")}}));
  });
  host.setRoot(heroControllerScope(&outer, make<Navigator>({.initialRoutes = {shell}})));
  host.settle();
  innerNav.currentState<NavigatorState>()->push(routeOfPage(heroPage(kDetail, {{"face-1", kLarge}}), "chat"));
  host.pump();
  host.pump();
  EXPECT_EQ(inner.flights().size(), 1u);
  EXPECT_TRUE(outer.flights().empty());
  host.settle();
  EXPECT_TRUE(inner.flights().empty());
}

TEST(HeroFlight, TheRootNavigatorFliesWithAControllerOfItsOwn) {
  rt::ScopedVirtualClock clock;
  GlobalKey src("src"), dst("dst"), nav("nav");
  HeadlessHost host({400, 600});
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {routeOfPage(heroPage(kHome, {{"face-1", kSmall, &src}}), "home")}}));
  host.settle();
  auto& n = *nav.currentState<NavigatorState>();
  n.push(routeOfPage(heroPage(kDetail, {{"face-1", kLarge, &dst}}), "detail"));
  host.pump();
  host.pump();
  host.advance(140);
  EXPECT_TRUE(hidden(src));  // in the air
  EXPECT_TRUE(hidden(dst));
  host.settle();
  EXPECT_FALSE(hidden(src));
  EXPECT_FALSE(hidden(dst));
  n.pop();
  host.pump();
  host.pump();
  host.advance(100);
  EXPECT_TRUE(hidden(src));  // and back
  host.settle();
  EXPECT_FALSE(hidden(src));

  // A navigator torn down while its element is in the air ends the flight with it.
  n.push(routeOfPage(heroPage(kDetail, {{"face-1", kLarge}}), "detail"));
  host.pump();
  host.pump();
  host.advance(60);
  host.setRoot(coloredBox(kHome));
  host.settle();
}

TEST(HeroFlight, ANestedNavigatorFliesOnlyWithTheControllerHandedToIt) {
  rt::ScopedVirtualClock clock;
  GlobalKey innerNav("inner"), src("src");
  HeadlessHost host({400, 600});
  El paneHome = heroPage(kHome, {{"face-1", kSmall, &src}});
  RoutePtr shell = pageRoute([&](BuildContext&) {
    return make<Navigator>(Key(innerNav), {.initialRoutes = {routeOfPage(paneHome, "pane")}});
  });
  // The root's own controller does not reach into the nested navigator.
  host.setRoot(make<Navigator>({.initialRoutes = {shell}}));
  host.settle();
  innerNav.currentState<NavigatorState>()->push(routeOfPage(heroPage(kDetail, {{"face-1", kLarge}}), "chat"));
  host.pump();
  host.pump();
  host.advance(140);
  EXPECT_FALSE(hidden(src));
  host.settle();
}
