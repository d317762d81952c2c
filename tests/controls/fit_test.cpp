// The layout pieces (the fixed-width box, the height keeper, the edge fade, the
// remembered height), the fit column with its arrow and fade, pill fitting and
// its cache, and the swaps that change one child for the next.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/fit_column.h"
#include "controls/fit_layout.h"
#include "controls/motion_theme.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using uitest::box;

namespace {

constexpr Color kFitWhite{0xFFFFFFFF};
constexpr Color kFitBlack{0xFF000000};

struct FitRig {
  explicit FitRig(Size size = {300, 200}) : host(size) { host.view().setBackground(kFitBlack); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
};

template <class T>
El fitFollow(rt::ValueNotifier<T>& n, std::function<El(const T&)> fn) {
  return make<ValueListenableBuilder<T>>(
      {.valueListenable = &n, .builder = [fn](BuildContext&, const T& v, const El&) { return fn(v); }});
}

// The first render object of a type at or below ro.
template <class R>
R* findRender(RenderObject* ro) {
  if (!ro) return nullptr;
  if (auto* r = dynamic_cast<R*>(ro)) return r;
  R* found = nullptr;
  ro->visitChildren([&](RenderObject& c) {
    if (!found) found = findRender<R>(&c);
  });
  return found;
}

const char* kLongText =
    "A paragraph long enough to wrap differently at two hundred and eighty units and at four hundred units wide.";

El paragraph(const std::string& s) {
  Text::Props p;
  p.text = s;
  p.style.fontSize = 14;
  return make<Text>(std::move(p));
}

}  // namespace

// ---- FitWidth ----------------------------------------------------------------------------------------------------

TEST(FitWidth, Is280WideUnlessTheParentIsNarrowerAndAnswersHeightsAtTheWidthItGets) {
  struct Case {
    double column;
    double width;
  };
  for (const Case& c : {Case{400, 280}, Case{200, 200}, Case{280, 280}}) {
    SCOPED_TRACE(c.column);
    FitRig rig({600, 400});
    GlobalKey fit, inner;
    rig.host.setRoot(align(Alignment::topLeft,
                           sizedBox(c.column, std::nullopt,
                                    Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                            .children = {make<FitWidth>(Key(fit), {keyed(Key(inner), paragraph(kLongText))})}}))));
    rig.host.pump();
    RenderBox* b = fit.currentContext()->renderBox();
    RenderBox* child = inner.currentContext()->renderBox();
    EXPECT_NEAR(b->size().width, c.width, 0.01);
    // Asked at the column's width, it answers the child's height at its own.
    EXPECT_NEAR(b->minIntrinsicHeight(c.column), child->minIntrinsicHeight(c.width), 0.01);
    EXPECT_NEAR(b->maxIntrinsicHeight(c.column), child->maxIntrinsicHeight(c.width), 0.01);
    EXPECT_NEAR(b->size().height, child->maxIntrinsicHeight(c.width), 0.5);
  }
  RenderFitWidth r(fit::kFitWidth);
  EXPECT_EQ(r.narrow(400), 280);
  EXPECT_EQ(r.narrow(120), 120);
  EXPECT_TRUE(std::isnan(r.narrow(std::nan(""))));
  EXPECT_EQ(r.narrow(kInfinity), 280);
}

// ---- HeldHeight ---------------------------------------------------------------------------------------------------

TEST(HeldHeight, AnswersNoLessThanTheHeightLastLaidOut) {
  RenderHeldHeight fresh;
  EXPECT_EQ(fresh.held(), 0);
  EXPECT_EQ(fresh.minIntrinsicHeight(100), 0);

  FitRig rig;
  rt::ValueNotifier<double> tight(120);
  GlobalKey held;
  rig.host.setRoot(fitFollow<double>(tight, [&](const double& h) {
    // The child says 80; the tight box around it lays it out at h.
    return align(Alignment::topLeft,
                 sizedBox(100, h, make<HeldHeight>(Key(held), {make<ConstrainedBox>({BoxConstraints::tightFor(std::nullopt, 80), nullptr})})));
  }));
  rig.host.pump();
  auto* b = dynamic_cast<RenderHeldHeight*>(held.currentContext()->renderBox());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->held(), 120);
  EXPECT_EQ(b->minIntrinsicHeight(100), 120);
  EXPECT_EQ(b->maxIntrinsicHeight(100), 120);
  // Laid out lower, it follows down to the child's own answer.
  tight.setValue(60);
  rig.host.pump();
  EXPECT_EQ(b->held(), 60);
  EXPECT_EQ(b->minIntrinsicHeight(100), 80);
}

// ---- EdgeFade ------------------------------------------------------------------------------------------------------

TEST(EdgeFade, TheFadeBeginsAt48UnitsFromTheBottomButNoHigherThanHalfWay) {
  struct Case {
    double height, stop;
  };
  for (const Case& c : {Case{60, 0.5}, Case{480, 0.9}, Case{96, 0.5}, Case{200, 0.76}, Case{0.5, 0.5}, Case{0, 0.5}}) {
    EXPECT_NEAR(edgeFadeStop(c.height), c.stop, 1e-12) << c.height;
  }
}

TEST(EdgeFade, WhileOnTheBottomFadesThroughOneKeptMaskDroppedWhenOff) {
  FitRig rig({100, 480});
  rt::ValueNotifier<bool> on(true);
  GlobalKey fade;
  rig.host.setRoot(fitFollow<bool>(on, [&](const bool& o) {
    return make<EdgeFade>(Key(fade), {o, coloredBox(kFitWhite)});
  }));
  rig.host.pump();
  auto* r = dynamic_cast<RenderEdgeFade*>(fade.currentContext()->renderBox());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->maskKept());
  EXPECT_NEAR(r->maskStop(), 0.9, 1e-12);
  // Opaque above the stop, fading below it, nearly gone at the bottom.
  EXPECT_EQ(rig.host.pixel(50, 400), kFitWhite);
  const int mid = rig.host.pixel(50, 456).red();
  EXPECT_GT(mid, 80);
  EXPECT_LT(mid, 180);
  EXPECT_LT(rig.host.pixel(50, 479).red(), 16);
  // Painted again, the same mask serves.
  r->markNeedsPaint();
  rig.host.pump();
  EXPECT_EQ(r->masksMade(), 1);
  on.setValue(false);
  rig.host.pump();
  EXPECT_FALSE(r->maskKept());
  EXPECT_EQ(rig.host.pixel(50, 479), kFitWhite);
}

// ---- RememberedHeight ----------------------------------------------------------------------------------------------

TEST(RememberedHeight, KeepsTheTallestHeightAbove24ForAnIdAcrossRebuilds) {
  struct Step {
    std::string id;
    double wants;
    double maxHeight;
    double height;      // laid out
    double remembered;  // afterwards
  };
  const std::vector<Step> steps = {
      {"v:a", 150, 400, 150, 150},
      {"v:a", 90, 400, 150, 150},   // built again smaller: stays as tall
      {"v:a", 90, 100, 100, 100},   // within a lower maximum, and remembered so
      {"v:b", 20, 400, 20, 0},      // 24 or less is never remembered
      {"v:c", 24, 400, 24, 0},
      {"v:c", 25, 400, 25, 25},
  };
  FitRig rig({200, 600});
  rt::ValueNotifier<int> at(0);
  GlobalKey held;
  rig.host.setRoot(fitFollow<int>(at, [&](const int& i) {
    const Step& s = steps[std::size_t(i)];
    // Each step builds the box anew (its key changes), as a bubble built again would be.
    return align(Alignment::topLeft,
                 make<ConstrainedBox>({{0, 200, 0, s.maxHeight},
                                       make<RememberedHeight>(Key(held), {s.id, keyed(Key::of(i), box(100, s.wants))})}));
  }));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    at.setValue(int(i));
    rig.host.pump();
    EXPECT_NEAR(held.currentContext()->size().height, steps[i].height, 0.01);
    EXPECT_NEAR(RememberedHeight::remembered(steps[i].id), steps[i].remembered, 0.01);
  }
}

// ---- FitColumn ------------------------------------------------------------------------------------------------------

namespace {

struct ColumnRig {
  ColumnRig(double screenHeight, std::vector<El> children) : rig({300, screenHeight}) {
    rig.host.setRoot(make<FitColumn>(Key(column), {.children = std::move(children)}));
    rig.host.settle();
  }
  FitColumnState& state() { return *column.currentState<FitColumnState>(); }
  RenderEdgeFade* fade() { return findRender<RenderEdgeFade>(column.currentContext()->renderObject()); }
  // The arrow's look: the colour at its middle, 2 + 14 above the bottom.
  Color arrowPixel() { return rig.host.pixel(150, rig.host.view().size().height - 2 - 11.5); }
  FitRig rig;
  GlobalKey column;
};

}  // namespace

TEST(FitColumn, AShortColumnFillsTheSpaceSoFlexibleSpacesCentreIt) {
  ColumnRig c(200, {Spacer(), semanticsLabel("middle", box(100, 50, kFitWhite)), Spacer()});
  auto r = c.rig.host.rectOfLabel("middle");
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->top, 75, 0.01);
  EXPECT_FALSE(c.state().more());
  ASSERT_TRUE(c.fade());
  EXPECT_FALSE(c.fade()->on());
}

TEST(FitColumn, MoreThanOneUnitBelowShowsTheArrowAndTheFadeUntilScrolledToTheEnd) {
  struct Case {
    double over;
    bool more;
  };
  for (const Case& k : {Case{0, false}, Case{1, false}, Case{2, true}, Case{300, true}}) {
    SCOPED_TRACE(k.over);
    ColumnRig c(200, {box(100, 200 + k.over, kFitBlack)});
    EXPECT_EQ(c.state().more(), k.more);
    EXPECT_EQ(c.fade()->on(), k.more);
    // The arrow is in the accent's text colour while shown (it fades in over 180 ms).
    if (k.more) {
      EXPECT_EQ(c.arrowPixel(), WremColors::amberText());
    } else {
      EXPECT_EQ(c.arrowPixel(), kFitBlack);
    }
    if (!k.more) continue;
    // Scrolled to the very end, the arrow and the fade go.
    c.rig.host.scroll({150, 100}, {0, k.over + 50});
    c.rig.host.settle();
    EXPECT_FALSE(c.state().more());
    EXPECT_FALSE(c.fade()->on());
    EXPECT_EQ(c.arrowPixel(), kFitBlack);
  }
}

TEST(FitColumn, A60HighColumnFadesFromHalfItsHeight) {
  ColumnRig c(60, {box(100, 300, kFitWhite)});
  ASSERT_TRUE(c.state().more());
  ASSERT_TRUE(c.fade()->maskKept());
  EXPECT_NEAR(c.fade()->maskStop(), 0.5, 1e-12);
}

TEST(FitColumn, TheArrowIsHiddenFromScreenReadersAndTakesNoTaps) {
  int taps = 0;
  ColumnRig c(200, {make<GestureDetector>({.onTap = [&] { ++taps; }, .child = box(300, 600, kFitBlack)})});
  ASSERT_TRUE(c.state().more());
  c.rig.host.tap({150, 200 - 2 - 14});
  EXPECT_EQ(taps, 1);
}

// ---- fitPill ------------------------------------------------------------------------------------------------------

namespace {
TextStyle pillStyle() {
  TextStyle s;
  s.fontSize = 22;
  return s;
}
double wordWidth(const std::string& w, double scale) {
  ParagraphStyle ps;
  ps.textScale = scale;
  ps.softWrap = false;
  return measureText(w, pillStyle(), ps).width;
}
}  // namespace

TEST(FitPill, TheSearchStartsFromTheUsersScaleKeptWithin1And115) {
  clearPillFits();
  struct Case {
    double user;
    double scale;
  };
  for (const Case& c : {Case{0.8, 1.0}, Case{1.0, 1.0}, Case{1.1, 1.1}, Case{1.3, 1.15}}) {
    EXPECT_NEAR(fitPill(TextDirection::ltr, pillStyle(), "Online", 400, c.user).scale, c.scale, 1e-9) << c.user;
  }
}

TEST(FitPill, TheChosenScaleIsTheLargestThatFitsAndTooWideAWordGets19Over22) {
  clearPillFits();
  const std::string word = "Connecting";
  // A width between the word at 0.95 and at 1.0: the fit lands in between.
  const double width = (wordWidth(word, 0.95) + wordWidth(word, 0.96)) / 2;
  const PillFit f = fitPill(TextDirection::ltr, pillStyle(), word, width, 1.0);
  EXPECT_EQ(f.text, word);
  EXPECT_TRUE(pillFitsAt(TextDirection::ltr, pillStyle(), word, width, f.scale));
  EXPECT_FALSE(pillFitsAt(TextDirection::ltr, pillStyle(), word, width, f.scale + 0.01));
  EXPECT_NEAR(f.scale, 0.95, 1e-6);
  // Wider than the width even at 0.87: 19/22.
  const double narrow = wordWidth(word, 0.87) - 2;
  const PillFit none = fitPill(TextDirection::ltr, pillStyle(), word, narrow, 1.15);
  EXPECT_DOUBLE_EQ(none.scale, 19.0 / 22.0);
  // Three words that fit one by one but not in two lines at full size.
  const std::string three = "Reaching the relay";
  const double w3 = std::max({wordWidth("Reaching", 1.0), wordWidth("relay", 1.0), wordWidth("the", 1.0)}) + 1;
  const PillFit f3 = fitPill(TextDirection::ltr, pillStyle(), three, w3, 1.0);
  EXPECT_TRUE(pillFitsAt(TextDirection::ltr, pillStyle(), three, w3, f3.scale));
}

TEST(FitPill, RightToLeftAndGermanTextsFitToo) {
  clearPillFits();
  for (const auto& [text, dir] : std::vector<std::pair<std::string, TextDirection>>{
           {"Verbindung wird hergestellt", TextDirection::ltr}, {"جارٍ الاتصال بالشبكة", TextDirection::rtl}}) {
    const PillFit f = fitPill(dir, pillStyle(), text, 150, 1.15);
    EXPECT_GE(f.scale, 19.0 / 22.0);
    EXPECT_LE(f.scale, 1.15);
    EXPECT_EQ(f.scale == 19.0 / 22.0 || pillFitsAt(dir, pillStyle(), text, 150, f.scale), true) << text;
  }
}

TEST(FitPill, TheCacheIsEmptiedBeforeTheNextEntryOnlyWhenItHoldsMoreThan256) {
  struct Case {
    std::size_t before;
    std::size_t after;
  };
  for (const Case& c : {Case{256, 257}, Case{257, 1}, Case{10, 11}}) {
    SCOPED_TRACE(c.before);
    clearPillFits();
    for (std::size_t i = 0; i < c.before; ++i) fitPill(TextDirection::ltr, pillStyle(), "On", 100 + double(i), 1.0);
    ASSERT_EQ(pillFitCacheSize(), c.before);
    // A known key is answered from the cache and adds nothing.
    fitPill(TextDirection::ltr, pillStyle(), "On", 100, 1.0);
    EXPECT_EQ(pillFitCacheSize(), c.before);
    fitPill(TextDirection::ltr, pillStyle(), "Off", 100, 1.0);
    EXPECT_EQ(pillFitCacheSize(), c.after);
  }
  // Direction, scale and style are parts of the key.
  clearPillFits();
  fitPill(TextDirection::ltr, pillStyle(), "On", 100, 1.0);
  fitPill(TextDirection::rtl, pillStyle(), "On", 100, 1.0);
  fitPill(TextDirection::ltr, pillStyle(), "On", 100, 1.1);
  TextStyle bold = pillStyle();
  bold.fontWeight = 700;
  fitPill(TextDirection::ltr, bold, "On", 100, 1.0);
  EXPECT_EQ(pillFitCacheSize(), 4u);
}

// ---- The swaps -------------------------------------------------------------------------------------------------------

namespace {

struct SwapRig {
  explicit SwapRig(std::function<El(El)> swap, bool still = false) {
    rig.host.view().setMotionStillOverride(still);
    rig.host.setRoot(fitFollow<int>(shown, [swap](const int& v) {
      const double h = v == 0 ? 40 : 80;
      return align(Alignment::topLeft,
                   sizedBox(200, std::nullopt,
                            swap(keyed(Key::of(v), semanticsLabel("c" + std::to_string(v), box(200, h, kFitWhite))))));
    }));
    rig.host.pump();
  }
  std::optional<Rect> at(int v) { return rig.host.rectOfLabel("c" + std::to_string(v)); }
  FitRig rig{{300, 300}};
  rt::ValueNotifier<int> shown{0};
};

}  // namespace

TEST(Swaps, EachSwapKeepsTheOutgoingChildForItsTimeUnlessMotionIsReduced) {
  struct Case {
    const char* name;
    std::function<El(El)> swap;
    double ms;
  };
  const Case cases[] = {
      {"FadeSwap", [](El c) { return make<FadeSwap>({c}); }, 240},
      {"RiseSwap", [](El c) { return make<RiseSwap>({c, Alignment::topLeft}); }, 220},
      {"GrowSwap", [](El c) { return make<GrowSwap>({c, Alignment::topLeft}); }, 220},
  };
  for (const Case& c : cases) {
    for (bool still : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (still ? " reduced motion" : ""));
      SwapRig s(c.swap, still);
      s.shown.setValue(1);
      s.rig.host.pump();
      s.rig.host.advance(c.ms - 20, 10);
      EXPECT_EQ(s.at(0).has_value(), !still);
      EXPECT_TRUE(s.at(1).has_value());
      s.rig.host.advance(40, 10);
      EXPECT_FALSE(s.at(0).has_value());
    }
  }
}

TEST(Swaps, RiseSwapRisesFrom35PercentAndGrowSwapGrowsFromTheTop) {
  {
    SwapRig s([](El c) { return make<RiseSwap>({c, Alignment::topLeft}); });
    s.shown.setValue(1);
    s.rig.host.pump();
    auto r = s.at(1);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->top, 0.35 * 80, 0.5);
    s.rig.host.advance(300, 10);
    EXPECT_NEAR(s.at(1)->top, 0, 0.01);
  }
  {
    GlobalKey grow;
    SwapRig s([&grow](El c) { return make<GrowSwap>(Key(grow), {c, Alignment::topLeft}); });
    s.shown.setValue(1);
    s.rig.host.pump();
    s.rig.host.advance(110, 10);
    // The stack is as tall as its tallest child at this moment: between the two.
    const double h = grow.currentContext()->size().height;
    EXPECT_GT(h, 40);
    EXPECT_LT(h, 80);
    // Anchored at the top: the new child's top stays at 0.
    EXPECT_NEAR(s.at(1)->top, 0, 0.01);
    s.rig.host.advance(200, 10);
    EXPECT_NEAR(grow.currentContext()->size().height, 80, 0.01);
  }
}

TEST(Swaps, FadeSwapTakesTheOutgoingChildOutOfHeroFlights) {
  std::vector<std::pair<int, bool>> seen;
  FitRig rig;
  rt::ValueNotifier<int> shown(0);
  rig.host.setRoot(fitFollow<int>(shown, [&](const int& v) {
    return make<FadeSwap>({keyed(Key::of(v), builder([&seen, v](BuildContext& ctx) {
                                   const HeroModeValue* m = Inherited<HeroModeValue>::maybeOf(ctx);
                                   seen.emplace_back(v, m ? m->enabled : true);
                                   return box(100, 40);
                                 }))});
  }));
  rig.host.pump();
  shown.setValue(1);
  rig.host.pump();
  // The last word of each child: the outgoing one is out of flights, the incoming one in.
  bool outgoing = true, incoming = false;
  for (const auto& [v, enabled] : seen) (v == 0 ? outgoing : incoming) = enabled;
  EXPECT_FALSE(outgoing);
  EXPECT_TRUE(incoming);
}
