// Page bars, heads and hero flights: the hairline only with a controller or an
// offset and at half opacity after 12 pixels, a controller on two scroll
// views reading 0, the parallax head's drift, shrink and fade (and staying
// put under reduced motion while the head title still fades in past 170), the
// back button's refused pop on a first page, and the hero's inset tween and
// shuttle choice.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "controls/page_bar.h"
#include "controls/theme.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "ui/text_view.h"
#include "runtime/task.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct HeadTheme {
  HeadTheme() { WremColors::setLight(false); }
  ~HeadTheme() { WremColors::resetForTesting(); }
};

// A tall scrolled page under a controller.
El headScrollPage(ScrollController* c, El over = nullptr) {
  return make<SingleChildScrollView>({.controller = c, .child = Column({.children = {
                                                                             over ? over : sizedBox(std::nullopt, 1),
                                                                             sizedBox(std::nullopt, 2000)}})});
}

// The opacity of the nearest opacity layer above the paragraph drawing `text`.
double opacityOverTextIn(RenderObject& ro, const std::string& text, double above) {
  if (auto* o = dynamic_cast<RenderOpacity*>(&ro)) above = o->opacity();
  if (auto* p = dynamic_cast<RenderParagraph*>(&ro); p && p->plainText() == text) return above;
  double found = -1;
  ro.visitChildren([&](RenderObject& c) {
    if (found < 0) found = opacityOverTextIn(c, text, above);
  });
  return found;
}
double opacityOverText(HeadlessHost& host, const std::string& text) {
  return opacityOverTextIn(host.view().renderView(), text, 1);
}

}  // namespace

TEST(HeadOpacities, HairlineTitleAndParallaxFollowTheOffset) {
  struct Line {
    double offset, opacity;
  };
  for (const Line& l : {Line{-10, 0}, Line{0, 0}, Line{12, 0.5}, Line{24, 1}, Line{500, 1}}) {
    EXPECT_DOUBLE_EQ(headLineOpacity(l.offset), l.opacity) << l.offset;
  }
  for (const Line& l : {Line{0, 0}, Line{170, 0}, Line{190, 0.5}, Line{210, 1}, Line{400, 1}}) {
    EXPECT_DOUBLE_EQ(headTitleOpacity(l.offset, 170), l.opacity) << l.offset;
  }
  struct Head {
    double offset;
    ParallaxLook look;
  };
  const Head heads[] = {
      {-20, {0, 1, 1, false}},
      {0, {0, 1, 1, false}},
      {75, {0.45 * 75, 1 - 0.25 * 0.5, 1 - 0.75 * 0.5, true}},
      {150, {0.45 * 150, 0.75, 0.25, true}},
      {1000, {0.45 * 300, 0.75, 0.25, true}},  // the drift stops at 300
  };
  for (const Head& h : heads) {
    const ParallaxLook l = parallaxLook(h.offset, 150);
    EXPECT_DOUBLE_EQ(l.drop, h.look.drop) << h.offset;
    EXPECT_DOUBLE_EQ(l.scale, h.look.scale) << h.offset;
    EXPECT_DOUBLE_EQ(l.opacity, h.look.opacity) << h.offset;
    EXPECT_EQ(l.clipped, h.look.clipped) << h.offset;
  }
}

TEST(PageBarLine, OnlyWithAControllerOrAnOffsetAndHalfDrawnAt12) {
  HeadTheme theme;
  rt::ScopedVirtualClock clock;
  rt::ValueNotifier<std::optional<double>> offset{12.0};
  GlobalKey plain("plain bar"), lined("lined bar");
  HeadlessHost host({400, 200}, 2.0);
  host.setRoot(coloredBox(WremColors::surface(),
                          Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                  .children = {make<PageBar>(Key(plain), {.title = "Plain"}),
                                               make<PageBar>(Key(lined), {.title = "Lined", .offset = &offset})}})));
  host.settle();
  const auto a = host.rectOf(plain), b = host.rectOf(lined);
  ASSERT_TRUE(a && b);
  EXPECT_DOUBLE_EQ(b->height() - a->height(), 0.5) << "only the bar with an offset has the hairline";
  const double y = b->bottom - 0.25;
  const Color half = host.pixel(200, y);
  const Color want = lerp(WremColors::surface(), WremColors::line(), 0.5);
  EXPECT_NEAR(half.red(), want.red(), 2) << half.hex();
  EXPECT_NEAR(half.green(), want.green(), 2) << half.hex();
  offset.setValue(40.0);
  host.settle();
  EXPECT_EQ(host.pixel(200, y), WremColors::line());
  // An empty offset falls back to the controller (none here): no line.
  offset.setValue(std::nullopt);
  host.settle();
  EXPECT_EQ(host.pixel(200, y), WremColors::surface());
  // The title is a heading for screen readers.
  bool heading = false;
  for (const auto& n : a11y::semanticsTree(host.view())) heading |= n.role == a11y::Role::heading && n.name == "Lined";
  EXPECT_TRUE(heading);
}

TEST(PageBarLine, AControllerOnTwoScrollViewsReadsZero) {
  HeadTheme theme;
  rt::ScopedVirtualClock clock;
  ScrollController ctl;
  HeadlessHost host({400, 400}, 2.0);
  GlobalKey bar("two views bar");
  host.setRoot(coloredBox(WremColors::surface(),
                          Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                  .children = {make<PageBar>(Key(bar), {.title = "Two", .scrollController = &ctl}),
                                               Expanded(headScrollPage(&ctl)), Expanded(headScrollPage(&ctl))}})));
  host.settle();
  ASSERT_EQ(ctl.positionCount(), 2u);
  ctl.positions()[0]->jumpTo(100);
  host.settle();
  EXPECT_DOUBLE_EQ((HeadOffset{&ctl, nullptr}.value()), 0);
  const auto r = host.rectOf(bar);
  ASSERT_TRUE(r);
  EXPECT_EQ(host.pixel(200, r->bottom - 0.25), WremColors::surface()) << "no hairline";
}

TEST(ParallaxHeads, DriftUnderMotionAndStayUnderReducedMotionWhileTheTitleFades) {
  HeadTheme theme;
  for (bool still : {false, true}) {
    rt::ScopedVirtualClock clock;
    ScrollController ctl;
    GlobalKey head("parallax head");
    HeadlessHost host({400, 400});
    host.view().setMotionStillOverride(still);
    host.setRoot(coloredBox(
        WremColors::surface(),
        Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                .children = {make<HeadTitle>({.scrollController = &ctl, .title = "Small title", .from = 170}),
                             Expanded(headScrollPage(
                                 &ctl, make<ParallaxHead>({.scrollController = &ctl,
                                                           .child = make<Container>(Key(head), {.color = WremColors::rose(), .height = 150})})))}})));
    host.settle();
    const auto at0 = host.rectOf(head);
    ASSERT_TRUE(at0);
    ctl.jumpTo(100);
    host.settle();
    // The content moved up 100; the head, drifting down 45 and shrinking about its bottom centre, less.
    const auto at100 = host.rectOf(head);
    ASSERT_TRUE(at100);
    // The head's box went 100 up with the content. Under motion the head drifted
    // down inside it (clipped to it), shrank about its bottom centre and faded
    // to half; under reduced motion it is drawn unchanged.
    const double y = at0->bottom - 100 - 4;
    const Color middle = host.pixel(200, y), side = host.pixel(20, y);
    if (still) {
      EXPECT_EQ(middle, WremColors::rose());
      EXPECT_EQ(side, WremColors::rose());
    } else {
      const Color half = lerp(WremColors::surface(), WremColors::rose(), 1 - 0.75 * 100 / 150);
      EXPECT_NEAR(middle.red(), half.red(), 2) << middle.hex();
      EXPECT_NEAR(middle.blue(), half.blue(), 2) << middle.hex();
      EXPECT_EQ(side, WremColors::surface()) << "the head shrank away from the sides";
      EXPECT_EQ(host.pixel(200, at0->bottom - 100 + 4), WremColors::surface()) << "clipped to its own box";
    }
    ctl.jumpTo(190);
    host.settle();
    // Past 170 the small title fades in, with or without motion: at 190 half.
    const auto title = host.rectOfLabel("Small title");
    ASSERT_TRUE(title);
    SCOPED_TRACE(still ? "still" : "moving");
    EXPECT_DOUBLE_EQ(opacityOverText(host, "Small title"), 0.5);
  }
}

TEST(PageBarBack, ThePopIsRefusedOnAFirstPageAndTakenOnASecond) {
  HeadTheme theme;
  rt::ScopedVirtualClock clock;
  GlobalKey nav("bar navigator");
  HeadlessHost host({400, 300});
  auto page = [](const char* title) {
    return pageRoute([title](BuildContext&) {
      return coloredBox(WremColors::surface(), Column({.children = {make<PageBar>({.title = title})}}));
    });
  };
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {page("First")}}));
  host.settle();
  auto back = host.rectOfLabel("Back");
  ASSERT_TRUE(back);
  host.tap(back->center());
  host.settle();
  EXPECT_TRUE(host.rectOfLabel("First")) << "the first page stays";
  auto* state = nav.currentState<NavigatorState>();
  ASSERT_TRUE(state);
  rt::detach(state->push(page("Second")), "bar test push");
  host.settle();
  back = host.rectOfLabel("Back");
  ASSERT_TRUE(back);
  host.tap(back->center());
  host.settle();
  EXPECT_FALSE(host.rectOfLabel("Second"));
  EXPECT_TRUE(host.rectOfLabel("First"));
}

TEST(WremHeroInset, MovesFromThePageLeftToThePageReached) {
  ScreenInfo lower, upper;
  lower.padding = EdgeInsets::fromLTRB(0, 40, 0, 0);
  upper.padding = EdgeInsets::fromLTRB(0, 0, 0, 20);
  // A push leaves the lower page; a pop leaves the upper one: both tween lower → upper along t.
  const auto push = heroInsetAt(&lower, &upper, HeroFlightDirection::push, 0.25);
  const auto pop = heroInsetAt(&upper, &lower, HeroFlightDirection::pop, 0.25);
  ASSERT_TRUE(push && pop);
  EXPECT_DOUBLE_EQ(push->top, 30);
  EXPECT_DOUBLE_EQ(push->bottom, 5);
  EXPECT_EQ(*push, *pop);
  // A page without screen information: the child flies unchanged.
  EXPECT_FALSE(heroInsetAt(nullptr, &upper, HeroFlightDirection::push, 0.5));
  EXPECT_FALSE(heroInsetAt(&lower, nullptr, HeroFlightDirection::pop, 0.5));
}

namespace {
// Records the safe-area inset it is built under.
struct HeroInsetProbe {
  std::vector<double> tops;
  std::vector<double> textSizes;
  El el() {
    return builder([this](BuildContext& ctx) {
      tops.push_back(screenInfoOf(ctx).padding.top);
      textSizes.push_back(defaultTextStyleOf(ctx).style.fontSize.value_or(0));
      return sizedBox(40, 40, coloredBox(WremColors::rose()));
    });
  }
};
}  // namespace

TEST(WremHeroFlight, ThePlainFlightSlidesTheInsetAndAShuttleWins) {
  HeadTheme theme;
  for (bool withShuttle : {false, true}) {
    rt::ScopedVirtualClock clock;
    HeroController heroes;
    GlobalKey nav("hero navigator");
    HeroInsetProbe probe;
    HeadlessHost host({400, 400});
    int shuttles = 0;
    auto page = [&](double top, Alignment where, double textSize) {
      return pageRoute([&, top, where, textSize](BuildContext& ctx) {
        ScreenInfo info = screenInfoOf(ctx);
        info.padding = EdgeInsets::fromLTRB(0, top, 0, 0);
        HeroFlightShuttleBuilder shuttle;
        if (withShuttle) {
          shuttle = [&](BuildContext&, const Anim&, HeroFlightDirection, BuildContext&, BuildContext&) -> El {
            ++shuttles;
            return sizedBox(40, 40, coloredBox(WremColors::green()));
          };
        }
        TextStyle style;
        style.fontSize = textSize;
        return screenScope(info, defaultTextStyle(style, coloredBox(WremColors::surface(),
                                            make<Align>({.alignment = where,
                                                         .child = make<WremHero>({.tag = "face-x",
                                                                                  .shuttle = shuttle,
                                                                                  .child = probe.el()})}))));
      });
    };
    host.setRoot(heroControllerScope(&heroes, make<Navigator>(Key(nav), {.initialRoutes = {page(0, Alignment::topLeft, 11)}})));
    host.settle();
    rt::detach(nav.currentState<NavigatorState>()->push(page(40, Alignment::bottomRight, 23)), "hero test push");
    host.advance(140);
    ASSERT_TRUE(heroes.flying("face-x"));
    const auto f = heroes.flights().front();
    if (withShuttle) {
      EXPECT_EQ(shuttles, 1);
      EXPECT_EQ(host.pixel(f.rect.center().dx, f.rect.center().dy), WremColors::green());
    } else {
      // Mid-flight the probe was built under an inset between the two pages' 0 and 40.
      bool between = false;
      for (double t : probe.tops) between |= t > 0 && t < 40;
      EXPECT_TRUE(between);
      // In flight (on the overlay, above both pages) it keeps the text style of the page it lands on.
      bool landingStyle = false;
      for (std::size_t i = 0; i < probe.tops.size(); ++i) {
        if (probe.tops[i] > 0 && probe.tops[i] < 40) landingStyle = probe.textSizes[i] == 23;
      }
      EXPECT_TRUE(landingStyle);
      EXPECT_EQ(host.pixel(f.rect.center().dx, f.rect.center().dy), WremColors::rose());
    }
    host.settle();
    EXPECT_FALSE(heroes.flying("face-x"));
  }
}
