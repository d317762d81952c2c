// Layout: box constraints through rows, columns, stacks, wraps, fitted and
// sized boxes, layout builders, intrinsic sizes, custom placement, offstage.
#include <gtest/gtest.h>

#include "tests/ui/support.h"

using namespace velmo::ui;
using uitest::box;

namespace {

Rect rectOf(HeadlessHost& h, const GlobalKey& k) {
  auto r = h.rectOf(k);
  return r ? *r : Rect{-1, -1, -1, -1};
}

El sized(std::optional<double> w, std::optional<double> h, El child) { return sizedBox(w, h, std::move(child)); }

}  // namespace

TEST(Layout, RowSharesFreeSpaceByFlex) {
  GlobalKey a, b, c;
  HeadlessHost host({400, 100});
  host.setRoot(align(Alignment::topLeft,
                     sized(300, 40, Row({.children = {box(50, 20, 0xFFFFFFFF, a), Expanded(box(1, 20, 0xFFFFFFFF, b), 1),
                                                      make<Flexible>({2, FlexFit::tight, keyed(c, sizedBox(std::nullopt, 20))})}}))));
  host.pump();
  EXPECT_EQ(rectOf(host, a), Rect::fromLTWH(0, 10, 50, 20));
  // An expanded child is forced to its share (its own tight width gives way).
  EXPECT_NEAR(rectOf(host, b).width(), 250.0 / 3, 1e-9);
  EXPECT_NEAR(rectOf(host, c).left, 50 + 250.0 / 3, 1e-9);
  EXPECT_NEAR(rectOf(host, c).width(), 500.0 / 3, 1e-9);
}

TEST(Layout, MainAxisAlignmentPlacesChildren) {
  struct Case {
    MainAxisAlignment a;
    double first, second;
  };
  const Case cases[] = {
      {MainAxisAlignment::start, 0, 50},          {MainAxisAlignment::end, 200, 250},
      {MainAxisAlignment::center, 100, 150},      {MainAxisAlignment::spaceBetween, 0, 250},
      {MainAxisAlignment::spaceAround, 50, 200},  {MainAxisAlignment::spaceEvenly, 200.0 / 3, 50 + 400.0 / 3},
  };
  for (const auto& c : cases) {
    GlobalKey k1, k2;
    HeadlessHost host({300, 50});
    host.setRoot(Row({.mainAxisAlignment = c.a, .children = {box(50, 10, 0xFFFFFFFF, k1), box(50, 10, 0xFFFFFFFF, k2)}}));
    host.pump();
    EXPECT_NEAR(rectOf(host, k1).left, c.first, 1e-9) << int(c.a);
    EXPECT_NEAR(rectOf(host, k2).left, c.second, 1e-9) << int(c.a);
  }
}

TEST(Layout, RowsRunFromTheReadingStartAndColumnsCanHug) {
  GlobalKey a, b, col;
  HeadlessHost host({300, 200});
  host.setRoot(directionality(
      TextDirection::rtl,
      Column({.children = {Row({.spacing = 10, .children = {box(50, 10, 0xFFFFFFFF, a), box(40, 10, 0xFFFFFFFF, b)}}),
                           keyed(col, Column({.mainAxisSize = MainAxisSize::min,
                                              .crossAxisAlignment = CrossAxisAlignment::start,
                                              .children = {box(20, 30), box(60, 30)}}))}})));
  host.pump();
  EXPECT_EQ(rectOf(host, a), Rect::fromLTWH(250, 0, 50, 10));
  EXPECT_EQ(rectOf(host, b), Rect::fromLTWH(200, 0, 40, 10));
  // A hugging column is as tall as its children; start is the right edge in RTL.
  EXPECT_EQ(rectOf(host, col).height(), 60);
}

TEST(Layout, StretchAndIntrinsicHeightMakeEqualColumns) {
  GlobalKey left, right;
  HeadlessHost host({300, 300});
  host.setRoot(align(Alignment::topLeft,
                     make<IntrinsicHeight>({Row({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                 .children = {keyed(left, Column({.mainAxisSize = MainAxisSize::min,
                                                                                  .children = {box(30, 40)}})),
                                                              keyed(right, Column({.mainAxisSize = MainAxisSize::min,
                                                                                   .children = {box(30, 90)}}))}})})));
  host.pump();
  EXPECT_EQ(rectOf(host, left).height(), 90);
  EXPECT_EQ(rectOf(host, right).height(), 90);
}

TEST(Layout, StackPositionsChildrenByTheirEdges) {
  GlobalKey bg, tl, br, stretched, fromStart;
  HeadlessHost host({200, 100});
  host.setRoot(directionality(
      TextDirection::rtl,
      make<Stack>({.fit = StackFit::expand,
                   .children = {keyed(bg, coloredBox(0xFF202020)),
                                make<Positioned>({.left = 10, .top = 5, .child = box(20, 20, 0xFFFFFFFF, tl)}),
                                make<Positioned>({.right = 10, .bottom = 5, .child = box(20, 20, 0xFFFFFFFF, br)}),
                                make<Positioned>({.left = 30, .top = 40, .right = 30, .child = keyed(stretched, sizedBox(std::nullopt, 10))}),
                                make<Positioned>({.top = 60, .start = 4, .child = box(10, 10, 0xFFFFFFFF, fromStart)})}})));
  host.pump();
  EXPECT_EQ(rectOf(host, bg), Rect::fromLTWH(0, 0, 200, 100));
  EXPECT_EQ(rectOf(host, tl), Rect::fromLTWH(10, 5, 20, 20));
  EXPECT_EQ(rectOf(host, br), Rect::fromLTWH(170, 75, 20, 20));
  EXPECT_EQ(rectOf(host, stretched), Rect::fromLTWH(30, 40, 140, 10));
  EXPECT_EQ(rectOf(host, fromStart), Rect::fromLTWH(186, 60, 10, 10)) << "start is the right edge in RTL";
}

TEST(Layout, WrapBreaksRunsWithSpacing) {
  std::vector<GlobalKey> k(5);
  std::vector<El> kids;
  for (auto& key : k) kids.push_back(box(100, 30, 0xFFFFFFFF, key));
  GlobalKey wrap;
  HeadlessHost host({330, 200});
  host.setRoot(align(Alignment::topLeft, keyed(wrap, make<Wrap>({.spacing = 6, .runSpacing = 8, .children = kids}))));
  host.pump();
  EXPECT_EQ(rectOf(host, k[0]).left, 0);
  EXPECT_EQ(rectOf(host, k[1]).left, 106);
  EXPECT_EQ(rectOf(host, k[2]).left, 212);
  EXPECT_EQ(rectOf(host, k[3]), Rect::fromLTWH(0, 38, 100, 30));
  EXPECT_EQ(rectOf(host, k[4]).left, 106);
  EXPECT_EQ(rectOf(host, wrap).size(), Size(312, 68));
}

TEST(Layout, FittedBoxShrinksToFitButNeverEnlarges) {
  struct Case {
    BoxFit fit;
    double childWidth;
    double scale;
  };
  const Case cases[] = {{BoxFit::scaleDown, 400, 0.5}, {BoxFit::scaleDown, 100, 1.0}, {BoxFit::contain, 100, 2.0}};
  for (const auto& c : cases) {
    GlobalKey fitted;
    HeadlessHost host({400, 400});
    host.setRoot(align(Alignment::topLeft,
                       sized(200, 50, keyed(fitted, make<FittedBox>({.fit = c.fit, .child = box(c.childWidth, 25)})))));
    host.pump();
    auto* rf = dynamic_cast<RenderFittedBox*>(fitted.currentContext()->renderObject());
    ASSERT_NE(rf, nullptr);
    EXPECT_NEAR(rf->scaleX(), c.scale, 1e-9) << c.childWidth;
    // Nothing is drawn outside the 200-wide box.
    EXPECT_EQ(host.pixel(210, 10), Color(0xFF000000));
  }
}

TEST(Layout, SizedAndConstrainedBoxes) {
  GlobalKey ratio, capped, limited;
  HeadlessHost host({1000, 800});
  host.setRoot(Column({.children = {
                           sized(320, std::nullopt, keyed(ratio, make<AspectRatio>({16.0 / 9.0, coloredBox(0xFF333333)}))),
                           center(make<ConstrainedBox>({BoxConstraints{0, 720, 0, kInfinity},
                                                        keyed(capped, sizedBox(kInfinity, 20, coloredBox(0xFF444444)))})),
                           make<FractionallySizedBox>({.widthFactor = 0.5, .child = keyed(limited, sizedBox(std::nullopt, 10))}),
                       }}));
  host.pump();
  EXPECT_EQ(rectOf(host, ratio).size(), Size(320, 180));
  EXPECT_EQ(rectOf(host, capped).width(), 720);
  EXPECT_EQ(rectOf(host, capped).left, 140);
  EXPECT_EQ(rectOf(host, limited).width(), 500);
}

TEST(Layout, LayoutBuilderFollowsTheAvailableWidth) {
  GlobalKey wide, narrow;
  int builds = 0;
  HeadlessHost host({800, 400});
  host.setRoot(make<LayoutBuilder>({[&](BuildContext&, const BoxConstraints& c) -> El {
    ++builds;
    return c.maxWidth >= 600 ? Row({.children = {box(100, 10, 0xFFFFFFFF, wide)}})
                             : Column({.children = {box(100, 10, 0xFFFFFFFF, narrow)}});
  }}));
  host.pump();
  EXPECT_NE(wide.currentContext(), nullptr);
  EXPECT_EQ(narrow.currentContext(), nullptr);
  EXPECT_EQ(builds, 1);
  host.resize({500, 400});
  host.pump();
  EXPECT_EQ(wide.currentContext(), nullptr);
  EXPECT_NE(narrow.currentContext(), nullptr);
  EXPECT_EQ(builds, 2);
  host.view().requestFrame();
  host.pump();
  EXPECT_EQ(builds, 2) << "same constraints: no new build";
}

namespace {
// Places the child at the bottom right, 8 from the edges.
class Corner final : public SingleChildLayoutDelegate {
 public:
  BoxConstraints getConstraintsForChild(const BoxConstraints& c) const override { return c.loosen(); }
  Offset getPositionForChild(Size s, Size child) const override {
    return {s.width - child.width - 8, s.height - child.height - 8};
  }
  bool shouldRelayout(const SingleChildLayoutDelegate&) const override { return false; }
};
}  // namespace

TEST(Layout, CustomSingleChildLayoutPlacesFromBothSizes) {
  GlobalKey k;
  HeadlessHost host({300, 200});
  host.setRoot(make<CustomSingleChildLayout>({std::make_shared<Corner>(), box(40, 30, 0xFFFFFFFF, k)}));
  host.pump();
  EXPECT_EQ(rectOf(host, k), Rect::fromLTWH(252, 162, 40, 30));
}

TEST(Layout, DirectionalPaddingAndAlignmentFollowTheTextDirection) {
  GlobalKey p, a;
  for (auto dir : {TextDirection::ltr, TextDirection::rtl}) {
    HeadlessHost host({200, 100});
    host.setRoot(directionality(
        dir, Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                     .children = {padding(EdgeInsets::directional(4, 6, 8, 6), sizedBox(std::nullopt, 10, keyed(p, coloredBox(0xFFFFFFFF)))),
                                  sized(200, 20, align(Alignment::centerStart, box(10, 10, 0xFFFFFFFF, a)))}})));
    host.pump();
    const bool rtl = dir == TextDirection::rtl;
    EXPECT_EQ(rectOf(host, p), Rect::fromLTWH(rtl ? 8 : 4, 6, 188, 10));
    EXPECT_EQ(rectOf(host, a).left, rtl ? 190 : 0);
  }
}

TEST(Layout, OffstageIsLaidOutButNeitherPaintedNorHit) {
  GlobalKey k;
  int taps = 0;
  HeadlessHost host({100, 100});
  host.setRoot(align(Alignment::topLeft, make<Offstage>({true, make<GestureDetector>(
                                                               {.onTap = [&] { ++taps; }, .child = box(50, 50, 0xFFFFFFFF, k)})})));
  host.pump();
  EXPECT_EQ(k.currentContext()->size(), Size(50, 50));
  EXPECT_EQ(host.pixel(25, 25), Color(0xFF000000));
  host.tap({25, 25});
  EXPECT_EQ(taps, 0);
  EXPECT_FALSE(host.view().findByLabel("anything"));
}

TEST(Layout, IntrinsicSizesAddUpAlongARow) {
  GlobalKey row;
  HeadlessHost host({400, 100});
  host.setRoot(align(Alignment::topLeft,
                     keyed(row, Row({.mainAxisSize = MainAxisSize::min, .spacing = 5,
                                     .children = {box(30, 10), padding(EdgeInsets::all(2), box(20, 40))}}))));
  host.pump();
  auto* r = row.currentContext()->renderBox();
  EXPECT_EQ(r->maxIntrinsicWidth(kInfinity), 30 + 5 + 24);
  EXPECT_EQ(r->maxIntrinsicHeight(kInfinity), 44);
  EXPECT_EQ(r->size(), Size(59, 44));
}

TEST(Layout, GlobalRectsSeeTransforms) {
  GlobalKey k;
  HeadlessHost host({200, 200});
  host.setRoot(center(Transform::scale(2.0, box(20, 10, 0xFFFFFFFF, k))));
  host.pump();
  EXPECT_EQ(rectOf(host, k), Rect::fromLTWH(80, 90, 40, 20));
  EXPECT_EQ(host.pixel(82, 92), Color(0xFFFFFFFF));
  EXPECT_EQ(host.pixel(95, 97), Color(0xFFFFFFFF));
}
