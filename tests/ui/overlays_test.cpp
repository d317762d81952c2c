// Sheets, toasts, menus and dialogs: sizes, barrier taps, drags past and short
// of the close threshold, an inner list that pulls its sheet down, the one
// toast and its life, menus at the pointer and their closing.
#include <gtest/gtest.h>

#include <any>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/overlays.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using uitest::box;

namespace {

struct DesktopOn {
  DesktopOn() { Platform::setDesktop(true); }
  ~DesktopOn() { Platform::setDesktop(false); }
};

struct OverlayFixture {
  rt::ScopedVirtualClock clock;
  DesktopOn desk;
  GlobalKey nav;
  HeadlessHost host{Size{1000, 700}};
  OverlayFixture() {
    host.setRoot(make<Navigator>(
        Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return coloredBox(Color(0xFF202020)); }, {"home"})}}));
    host.pump();
  }
  NavigatorState& n() { return *nav.currentState<NavigatorState>(); }
  BuildContext& ctx() { return n().overlay()->context(); }
};

El sheetBody(double h) { return semanticsLabel("sheet", box(2000, h, Color(0xFFE0D0C0))); }

}  // namespace

TEST(Sheet, IsBoundedCentredAndClosedByTheBarrier) {
  OverlayFixture f;
  std::optional<std::any> result;
  showModalBottomSheet(f.ctx(), {.builder = [](BuildContext&) { return sheetBody(2000); }}).onDone([&] { result = std::any(); });
  f.host.settle();
  auto r = f.host.rectOfLabel("sheet");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->width(), 560);
  EXPECT_DOUBLE_EQ(r->left, 220);
  EXPECT_DOUBLE_EQ(r->height(), 630);
  EXPECT_DOUBLE_EQ(r->bottom, 700);
  // The barrier dims what is below (ink at 0.62).
  const Color dim = f.host.pixel(50, 50);
  EXPECT_LT(dim.red(), 0x20);
  uitest::expectGolden(f.host, "sheet-open", 10, 0.01);
  // A tap outside closes it.
  f.host.tap({50, 50});
  f.host.settle();
  EXPECT_FALSE(f.host.rectOfLabel("sheet"));
  EXPECT_TRUE(result.has_value());
}

TEST(Sheet, ADragPastTheThresholdClosesAndAShortOneSnapsBack) {
  OverlayFixture f;
  auto fut = showModalBottomSheet(f.ctx(), {.builder = [](BuildContext&) { return sheetBody(400); }});
  f.host.settle();
  auto r = f.host.rectOfLabel("sheet");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->top, 300);
  // A slow drag of a quarter of its height: it comes back.
  f.host.drag({500, 350}, {500, 450}, 20, 40, PointerDevice::mouse);
  f.host.settle();
  EXPECT_DOUBLE_EQ(f.host.rectOfLabel("sheet")->top, 300);
  EXPECT_FALSE(fut.done());
  // A slow drag of more than half of its height: it closes.
  f.host.drag({500, 350}, {500, 600}, 25, 40, PointerDevice::mouse);
  f.host.settle();
  EXPECT_FALSE(f.host.rectOfLabel("sheet"));
  EXPECT_TRUE(fut.done());
  // A short quick flick closes too.
  auto fut2 = showModalBottomSheet(f.ctx(), {.builder = [](BuildContext&) { return sheetBody(400); }});
  f.host.settle();
  f.host.drag({500, 350}, {500, 400}, 4, 10, PointerDevice::mouse);
  f.host.settle();
  EXPECT_TRUE(fut2.done());
}

TEST(Sheet, ResolvesWithTheValueItIsPoppedWith) {
  OverlayFixture f;
  auto fut = showModalBottomSheet(
      f.ctx(), {.builder = [](BuildContext&) {
        return make<GestureDetector>({.onTap = [] {}, .child = sheetBody(200)});
      }});
  f.host.settle();
  f.n().pop(std::string("fr"));
  f.host.settle();
  ASSERT_TRUE(fut.done());
  EXPECT_EQ(std::any_cast<std::string>(fut.get()), "fr");
}

TEST(Sheet, AnInnerListAtItsTopPullsTheSheetDown) {
  OverlayFixture f;
  ScrollController* inner = nullptr;
  auto fut = showModalBottomSheet(f.ctx(), {.builder = [&](BuildContext& c) {
                                              inner = primaryScrollController(c);
                                              return semanticsLabel(
                                                  "sheet", sizedBox(std::nullopt, 500,
                                                                    make<ListView>({.itemCount = 40,
                                                                                    .itemBuilder = [](BuildContext&, int i) {
                                                                                      return box(100, 50, Color(0xFF000000u + std::uint32_t(i)));
                                                                                    },
                                                                                    .primary = true})));
                                            }});
  f.host.settle();
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->positionCount(), 1u);
  // A finger scrolls the list up first ...
  f.host.drag({500, 600}, {500, 400}, 10, 30, PointerDevice::touch);
  f.host.settle();
  EXPECT_GT(inner->offset(), 100);
  EXPECT_DOUBLE_EQ(f.host.rectOfLabel("sheet")->top, 200);
  inner->jumpTo(0);
  f.host.pump();
  // ... and at the top a pull down moves the sheet, which closes past half its height.
  f.host.pointerDown({500, 300}, 1, PointerDevice::touch);
  for (int i = 1; i <= 20; ++i) {
    f.host.advance(40);
    f.host.pointerMove({500, 300 + 15.0 * i}, 1, PointerDevice::touch);
  }
  EXPECT_GT(f.host.rectOfLabel("sheet")->top, 400);
  EXPECT_DOUBLE_EQ(inner->offset(), 0);
  f.host.pointerUp({500, 600}, 1, PointerDevice::touch);
  f.host.settle();
  EXPECT_TRUE(fut.done());
}

TEST(Toast, OneToastAtATimeAnnouncedAndGoneAfterItsLife) {
  OverlayFixture f;
  OverlayState& ov = *f.n().overlay();
  showToast(ov, {.content = semanticsLabel("first", box(200, 40)), .announcement = "Copied"});
  f.host.advance(300);
  auto r = f.host.rectOfLabel("first");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->top, 58);
  bool live = false;
  f.host.view().visitSemantics([&](const SemanticsHit& h) {
    if (h.info.isLiveRegion && h.info.label == "Copied") live = true;
    return true;
  });
  EXPECT_TRUE(live);
  // A second toast replaces the first at once.
  showToast(ov, {.content = semanticsLabel("second", box(200, 40))});
  f.host.advance(300);
  EXPECT_FALSE(f.host.rectOfLabel("first"));
  EXPECT_TRUE(f.host.rectOfLabel("second"));
  EXPECT_TRUE(toastShowing(ov));
  // After its life (3.5 s) and the way out it is gone.
  f.host.advance(3500);
  EXPECT_FALSE(f.host.rectOfLabel("second"));
  EXPECT_FALSE(toastShowing(ov));
}

TEST(Menu, OpensAtThePointerInsideTheWindowAndClosesOnAPressOutsideOrLock) {
  EXPECT_EQ(menuSpot({1000, 700}, {200, 300}, Offset{100, 100}, std::nullopt, 8), (Offset{100, 100}));
  // Near the right and bottom edges the panel opens to the left and above the pointer.
  EXPECT_EQ(menuSpot({1000, 700}, {200, 300}, Offset{900, 600}, std::nullopt, 8), (Offset{700, 300}));
  // Next to a rectangle: below it, or above it when there is no room.
  EXPECT_EQ(menuSpot({1000, 700}, {200, 100}, std::nullopt, Rect::fromLTWH(50, 20, 100, 30), 8), (Offset{50, 54}));
  EXPECT_EQ(menuSpot({1000, 700}, {200, 100}, std::nullopt, Rect::fromLTWH(50, 650, 100, 30), 8), (Offset{50, 546}));
  // Right to left the panel ends at the pointer unless that crosses the left margin; next to a rectangle
  // the right edges line up.
  EXPECT_EQ(menuSpot({1000, 700}, {200, 300}, Offset{500, 100}, std::nullopt, 8, TextDirection::rtl), (Offset{300, 100}));
  EXPECT_EQ(menuSpot({1000, 700}, {200, 300}, Offset{100, 100}, std::nullopt, 8, TextDirection::rtl), (Offset{100, 100}));
  EXPECT_EQ(menuSpot({1000, 700}, {200, 100}, std::nullopt, Rect::fromLTWH(400, 20, 300, 30), 8, TextDirection::rtl),
            (Offset{500, 54}));
  // With neither, an empty rectangle at the centre: the start edge on the middle, 4 below it.
  EXPECT_EQ(menuSpot({1000, 700}, {200, 100}, std::nullopt, std::nullopt, 8), (Offset{500, 354}));
  EXPECT_EQ(menuSpot({1000, 700}, {200, 100}, std::nullopt, std::nullopt, 8, TextDirection::rtl), (Offset{300, 354}));
  OverlayFixture f;
  auto fut = showMenu(f.ctx(), {.position = Offset{900, 600}, .builder = [](BuildContext&) {
                                  return semanticsLabel("menu", box(200, 300, Color(0xFF404040)));
                                }});
  f.host.settle();
  auto r = f.host.rectOfLabel("menu");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->left, 700);
  EXPECT_DOUBLE_EQ(r->top, 300);
  // A press inside does not close it; one outside does.
  f.host.tap({750, 350});
  f.host.settle();
  EXPECT_TRUE(f.host.rectOfLabel("menu"));
  f.host.tap({20, 20});
  f.host.settle();
  EXPECT_FALSE(f.host.rectOfLabel("menu"));
  EXPECT_TRUE(fut.done());
  // Locking closes every popup on top, and only those.
  showMenu(f.ctx(), {.position = Offset{10, 10}, .builder = [](BuildContext&) { return box(50, 50); }});
  showMenu(f.ctx(), {.position = Offset{20, 20}, .builder = [](BuildContext&) { return box(50, 50); }});
  f.host.settle();
  EXPECT_EQ(f.n().history().size(), 3u);
  closePopups(f.n());
  f.host.settle();
  EXPECT_EQ(f.n().history().size(), 1u);
}

TEST(Dialog, IsCentredAndDismissible) {
  OverlayFixture f;
  auto fut = showDialog(f.ctx(), {.builder = [](BuildContext&) { return semanticsLabel("dialog", box(300, 200)); }});
  f.host.settle();
  auto r = f.host.rectOfLabel("dialog");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->left, 350);
  EXPECT_DOUBLE_EQ(r->top, 250);
  f.host.tap({10, 10});
  f.host.settle();
  EXPECT_TRUE(fut.done());
}
