// The paging and zooming views: pages swiped and flung by touch (not by the
// mouse), built as they come into view, kept across a change of width,
// mirrored in right-to-left text and held still when swiping is off, with
// the page's state kept across that change; the zoom view's wheel, pinch and
// pan with its bounds; and a node's mounted flag.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/page_view.h"
#include "ui/zoom_view.h"

namespace pages_test {

using namespace velmo;
using namespace velmo::ui;

// A page that counts its states.
class Counted final : public StatefulElement {
 public:
  explicit Counted(int* made) : made(made) {}
  int* made;
  std::unique_ptr<StateBase> createState() const override;
};
class CountedState final : public State<Counted> {
 public:
  void initState() override { ++*element().made; }
  El build(BuildContext&) override { return coloredBox(Color(0xFF204060)); }
};
std::unique_ptr<StateBase> Counted::createState() const { return std::make_unique<CountedState>(); }

struct Pages {
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{400, 300}};
  PageController pages{1};
  std::vector<int> changes;
  std::set<int> built;
  int made = 0;
  void show(bool swipeable = true, TextDirection dir = TextDirection::ltr, double width = 400) {
    host.setRoot(directionality(
        dir, align(Alignment::topLeft,
                   sizedBox(width, 300,
                            make<PageView>({.itemCount = 5,
                                            .itemBuilder = [this](BuildContext&, int i) -> El {
                                              built.insert(i);
                                              return keyed(Key::of(i), create<Counted>(&made));
                                            },
                                            .controller = &pages,
                                            .onPageChanged = [this](int i) { changes.push_back(i); },
                                            .swipeable = swipeable})))));
    host.settle();
  }
};

TEST(PageViewPaging, StartsAtItsPageAndSwipesFlingsAndJumps) {
  Pages p;
  EXPECT_FALSE(p.pages.hasClients());
  EXPECT_EQ(p.pages.page(), 1);
  p.show();
  EXPECT_TRUE(p.pages.hasClients());
  EXPECT_DOUBLE_EQ(p.pages.page(), 1);
  EXPECT_EQ(p.built, (std::set<int>{1})) << "only the page in view is built";

  // A slow drag past the middle settles on the next page.
  p.host.drag({350, 150}, {100, 150}, 25, 40, PointerDevice::touch);
  p.host.settle();
  EXPECT_DOUBLE_EQ(p.pages.page(), 2);
  EXPECT_EQ(p.changes, (std::vector<int>{2}));
  // A short fast flick goes on by one.
  p.host.drag({300, 150}, {260, 150}, 4, 8, PointerDevice::touch);
  p.host.settle();
  EXPECT_DOUBLE_EQ(p.pages.page(), 3);
  // A short slow drag goes back where it was.
  p.host.drag({300, 150}, {260, 150}, 10, 60, PointerDevice::touch);
  p.host.settle();
  EXPECT_DOUBLE_EQ(p.pages.page(), 3);
  // The mouse does not page.
  p.host.drag({350, 150}, {50, 150}, 10, 16, PointerDevice::mouse);
  p.host.settle();
  EXPECT_DOUBLE_EQ(p.pages.page(), 3);

  p.pages.jumpToPage(0);
  p.host.settle();
  EXPECT_DOUBLE_EQ(p.pages.page(), 0);
  auto moving = p.pages.animateToPage(4, Duration(280), curves::easeOut);
  p.host.advance(140);
  EXPECT_GT(p.pages.page(), 0.5);
  EXPECT_LT(p.pages.page(), 4);
  p.host.settle();
  EXPECT_TRUE(moving.done());
  EXPECT_DOUBLE_EQ(p.pages.page(), 4);
  EXPECT_EQ(p.changes.back(), 4);
  // No further than the last page.
  p.host.drag({350, 150}, {50, 150}, 10, 16, PointerDevice::touch);
  p.host.settle();
  EXPECT_DOUBLE_EQ(p.pages.page(), 4);
}

TEST(PageViewPaging, KeepsItsPageAndItsPagesWhenTheWidthChangesOrSwipingStops) {
  Pages p;
  p.show();
  const int made = p.made;
  p.show(true, TextDirection::ltr, 300);
  EXPECT_DOUBLE_EQ(p.pages.page(), 1);
  p.show(false, TextDirection::ltr, 300);
  EXPECT_EQ(p.made, made) << "the page on screen kept its state";
  p.host.drag({280, 150}, {20, 150}, 10, 16, PointerDevice::touch);
  p.host.settle();
  EXPECT_DOUBLE_EQ(p.pages.page(), 1) << "no swiping";
  p.pages.jumpToPage(3);
  p.host.settle();
  EXPECT_DOUBLE_EQ(p.pages.page(), 3) << "the controller still moves it";
}

TEST(PageViewPaging, RightToLeftTheNextPageComesFromTheLeft) {
  Pages p;
  p.show(true, TextDirection::rtl);
  p.host.drag({50, 150}, {350, 150}, 25, 40, PointerDevice::touch);
  p.host.settle();
  EXPECT_DOUBLE_EQ(p.pages.page(), 2);
}

// ---- zoom --------------------------------------------------------------------------------------------------------

TEST(ZoomMatrices, ZoomKeepsThePointAndTheBoundsAndPanStaysInside) {
  const Size box{400, 300};
  Matrix m = zoomAbout(Matrix(), {100, 100}, 2, box, 1, 4);
  EXPECT_NEAR(maxAxisScale(m), 2, 1e-12);
  const Offset kept = m.apply(Offset{100, 100});
  EXPECT_NEAR(kept.dx, 100, 1e-9);
  EXPECT_NEAR(kept.dy, 100, 1e-9);
  EXPECT_NEAR(maxAxisScale(zoomAbout(m, {0, 0}, 10, box, 1, 4)), 4, 1e-12);
  EXPECT_NEAR(maxAxisScale(zoomAbout(m, {0, 0}, 0.01, box, 1, 4)), 1, 1e-12);
  // Panned far right at twice: the left edge stays at the view's left edge.
  const Matrix panned = panBy(Matrix::scaling(2, 2), {5000, -5000}, box);
  EXPECT_NEAR(panned.apply(Offset{0, 0}).dx, 0, 1e-9);
  EXPECT_NEAR(panned.apply(Offset{400, 300}).dy, 300, 1e-9);
  const Matrix half = lerp(Matrix(), Matrix::scaling(3, 3), 0.5);
  EXPECT_NEAR(maxAxisScale(half), 2, 1e-12);
}

struct Zoom {
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{400, 300}};
  TransformationController matrix{Matrix()};
  int starts = 0, ends = 0;
  void show(bool pan) {
    host.setRoot(make<ZoomView>({.controller = &matrix,
                                 .panEnabled = pan,
                                 .onInteractionStart = [this] { ++starts; },
                                 .onInteractionEnd = [this] { ++ends; },
                                 .child = coloredBox(Color(0xFF306090))}));
    host.settle();
  }
};

TEST(ZoomViewInput, TheWheelAndAPinchZoomAboutThePointerAndADragPansOnlyWhenAllowed) {
  Zoom z;
  z.show(false);
  z.host.scroll({200, 150}, {0, -200});
  z.host.settle();
  EXPECT_NEAR(maxAxisScale(z.matrix.value()), std::exp(1.0), 1e-9);
  EXPECT_EQ(z.starts, 1);
  EXPECT_EQ(z.ends, 1);
  z.matrix.setValue(Matrix());
  z.host.pinch({100, 100}, PinchPhase::begin, 1);
  z.host.pinch({100, 100}, PinchPhase::update, 1.5);
  z.host.pinch({100, 100}, PinchPhase::update, 3);
  z.host.pinch({100, 100}, PinchPhase::end, 3);
  z.host.settle();
  EXPECT_NEAR(maxAxisScale(z.matrix.value()), 3, 1e-9);
  EXPECT_NEAR(z.matrix.value().apply(Offset{100, 100}).dx, 100, 1e-9);
  EXPECT_EQ(z.starts, 2);
  EXPECT_EQ(z.ends, 2);
  const Matrix before = z.matrix.value();
  z.host.drag({200, 150}, {150, 100}, 5, 16, PointerDevice::mouse);
  z.host.settle();
  EXPECT_EQ(z.matrix.value(), before) << "no panning";
  z.show(true);
  z.host.drag({200, 150}, {150, 100}, 5, 16, PointerDevice::mouse);
  z.host.settle();
  const Offset moved = z.matrix.value().apply(Offset{0, 0}) - before.apply(Offset{0, 0});
  EXPECT_LT(moved.dx, -10);
  EXPECT_LT(moved.dy, -10);
}

// ---- a node's mounted flag ------------------------------------------------------------------------------------------

TEST(NodeMountedToken, IsTrueWhileMountedAndFalseOnceGone) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({100, 100});
  GlobalKey key;
  host.setRoot(Column({.children = {sizedBox(10, 10, nullptr), keyed(Key(key), sizedBox(10, 10))}}));
  host.settle();
  ASSERT_TRUE(key.currentContext());
  auto token = key.currentContext()->mountedToken();
  EXPECT_TRUE(*token);
  EXPECT_EQ(key.currentContext()->mountedToken(), token) << "one flag per mounting";
  host.setRoot(Column({.children = {sizedBox(10, 10, nullptr)}}));
  host.settle();
  EXPECT_FALSE(*token);
}

}  // namespace pages_test
