// Scrolling: lazy lists that build only what is in view, reversed lists with
// item 0 at the bottom that keep a row in place when rows arrive, bouncing
// physics with wheel overscroll, drags and flings with their notifications,
// controllers, diverted drags and ensure-visible.
#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using uitest::box;

namespace {

El row(int i, double h) {
  return keyed(Key::of(i), make<ConstrainedBox>({BoxConstraints::tightFor(std::nullopt, h),
                                                 coloredBox(Color(i % 2 ? 0xFF303030 : 0xFF505050))}));
}

}  // namespace

TEST(Scroll, ALazyListBuildsOnlyWhatIsInView) {
  rt::ScopedVirtualClock clock;
  ScrollController c;
  HeadlessHost host({300, 400});
  int builds = 0;
  host.setRoot(make<ListView>({.itemCount = 100000,
                               .itemBuilder = [&](BuildContext&, int i) {
                                 ++builds;
                                 return row(i, 40);
                               },
                               .controller = &c,
                               .cacheExtent = 0}));
  host.pump();
  auto st = lazyListStats(&host.view().renderView());
  EXPECT_EQ(st.firstIndex, 0);
  EXPECT_EQ(st.lastIndex, 9);
  EXPECT_LE(st.built, 11);
  // Scrolling a little builds the rows that come in and drops the ones that leave.
  c.jumpTo(100);
  host.pump();
  st = lazyListStats(&host.view().renderView());
  EXPECT_EQ(st.firstIndex, 2);
  EXPECT_EQ(st.lastIndex, 12);
  EXPECT_LE(st.buildsLastLayout, 3);
  // A far jump lands on the right rows without building those in between.
  builds = 0;
  c.jumpTo(40.0 * 50000);
  host.pump();
  st = lazyListStats(&host.view().renderView());
  EXPECT_EQ(st.firstIndex, 50000);
  EXPECT_LT(builds, 40);
  EXPECT_NEAR(c.position().maxScrollExtent(), 40.0 * 100000 - 400, 1);
  // Row 50000 is at the top of the view.
  auto r = host.view().rootNode();
  (void)r;
  EXPECT_EQ(host.pixel(150, 5), Color(0xFF505050));
  EXPECT_EQ(host.pixel(150, 45), Color(0xFF303030));
}

TEST(Scroll, AReversedListHasItemZeroAtTheBottomAndKeepsTheVisibleRowInPlace) {
  rt::ScopedVirtualClock clock;
  ScrollController c;
  std::vector<int> ids;  // ids[0] is the newest (at the bottom)
  for (int i = 0; i < 50; ++i) ids.push_back(1000 - i);
  GlobalKey probe;
  auto list = [&] {
    return make<ListView>({.itemCount = int(ids.size()),
                           .itemBuilder = [&](BuildContext&, int i) {
                             const int id = ids[std::size_t(i)];
                             El body = make<ConstrainedBox>({BoxConstraints::tightFor(std::nullopt, 30 + (id % 3) * 10),
                                                             coloredBox(Color(0xFF000000u | std::uint32_t(id)))});
                             if (id == 995) body = keyed(probe, body);
                             return keyed(Key::of(id), body);
                           },
                           .findChildIndex =
                               [&](const Key& k) -> std::optional<int> {
                             for (std::size_t i = 0; i < ids.size(); ++i) {
                               if (Key::of(ids[i]) == k) return int(i);
                             }
                             return std::nullopt;
                           },
                           .reverse = true,
                           .controller = &c});
  };
  HeadlessHost host({300, 400});
  host.setRoot(list());
  host.pump();
  // Offset 0 is the bottom: row 0 (id 1000) touches the bottom edge.
  EXPECT_EQ(c.offset(), 0);
  EXPECT_EQ(host.pixel(150, 399), Color(0xFF000000u | 1000u));
  // Scroll up a little (towards older rows), as a reader would.
  c.jumpTo(60);
  host.pump();
  auto before = host.rectOf(probe);
  ASSERT_TRUE(before);
  // Three new rows arrive at the bottom (index 0): what the reader sees stays put.
  ids.insert(ids.begin(), {1003, 1002, 1001});
  host.setRoot(list());
  host.pump();
  auto after = host.rectOf(probe);
  ASSERT_TRUE(after);
  EXPECT_DOUBLE_EQ(after->top, before->top);
  // The offset grew by the new rows' heights (1003 → 40, 1002 → 30, 1001 → 50).
  EXPECT_DOUBLE_EQ(c.offset(), 60 + 30 + 50 + 40);
  // A row removed above the reader's row does not move it either.
  ids.erase(ids.begin() + 20);
  host.setRoot(list());
  host.pump();
  EXPECT_DOUBLE_EQ(host.rectOf(probe)->top, before->top);
}

TEST(Scroll, AWheelPullsPastTheTopAndTheContentSpringsBack) {
  rt::ScopedVirtualClock clock;
  ScrollController c;
  double least = 0;
  std::vector<ScrollNotificationKind> kinds;
  HeadlessHost host({300, 400});
  host.setRoot(make<ScrollNotificationListener>(
      {.onNotification =
           [&](const ScrollNotification& n) {
             least = std::min(least, n.metrics.pixels);
             if (n.kind != ScrollNotificationKind::metrics) kinds.push_back(n.kind);
             return false;
           },
       .child = make<ListView>({.itemCount = 30,
                                .itemBuilder = [](BuildContext&, int i) { return row(i, 50); },
                                .controller = &c})}));
  host.pump();
  // Five notches up at the top pull the list down past −72 (pull to search).
  for (int i = 0; i < 5; ++i) {
    host.scroll({150, 200}, {0, -40});
    host.advance(16);
  }
  EXPECT_LE(c.offset(), -72);
  EXPECT_GE(c.offset(), -120);
  EXPECT_EQ(kinds.front(), ScrollNotificationKind::start);
  // When the wheel rests, the list springs back to the top.
  host.advance(1500);
  EXPECT_NEAR(c.offset(), 0, 0.5);
  EXPECT_LE(least, -72);
  EXPECT_EQ(kinds.back(), ScrollNotificationKind::end);
  // Past the bottom a wheel stops at the end.
  c.jumpTo(c.position().maxScrollExtent());
  host.scroll({150, 200}, {0, 80});
  host.advance(500);
  EXPECT_DOUBLE_EQ(c.offset(), c.position().maxScrollExtent());
}

TEST(Scroll, ADragFollowsTheFingerAndAFlingCarriesOn) {
  rt::ScopedVirtualClock clock;
  ScrollController c;
  std::vector<ScrollNotification> seen;
  HeadlessHost host({300, 400});
  host.setRoot(make<ScrollNotificationListener>(
      {.onNotification =
           [&](const ScrollNotification& n) {
             if (n.kind != ScrollNotificationKind::update && n.kind != ScrollNotificationKind::metrics) seen.push_back(n);
             return false;
           },
       .child = make<SingleChildScrollView>({.controller = &c,
                                             .child = Column({.children = {box(300, 2000, Color(0xFF224466))}})})}));
  host.pump();
  // A slow drag up by 150 px moves the content by about as much (slop aside).
  host.drag({150, 300}, {150, 150}, 15, 50);
  const double afterDrag = c.offset();
  EXPECT_NEAR(afterDrag, 150, 20);
  host.settle();
  EXPECT_NEAR(c.offset(), afterDrag, 10);
  // A drag ends with its velocity; the drag notifications say they are drags.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, ScrollNotificationKind::start);
  EXPECT_TRUE(seen[0].dragging);
  // A quick flick carries the content on after release.
  seen.clear();
  host.drag({150, 300}, {150, 200}, 5, 10);
  const double released = c.offset();
  host.settle();
  EXPECT_GT(c.offset(), released + 100);
  bool flingStart = false;
  for (auto& n : seen) {
    if (n.kind == ScrollNotificationKind::end && n.dragVelocity) {
      EXPECT_GT(*n.dragVelocity, 1000);
    }
    if (n.kind == ScrollNotificationKind::start && !n.dragging) flingStart = true;
  }
  EXPECT_TRUE(flingStart);
  // Dragging past the top meets resistance, and the release springs back.
  c.jumpTo(0);
  host.pointerDown({150, 100}, 1, PointerDevice::touch);
  for (int i = 1; i <= 10; ++i) {
    host.advance(16);
    host.pointerMove({150, 100 + 20.0 * i}, 1, PointerDevice::touch);
  }
  EXPECT_LT(c.offset(), -20);
  EXPECT_GT(c.offset(), -200);
  EXPECT_TRUE(c.userDragging());
  host.pointerUp({150, 300}, 1, PointerDevice::touch);
  host.settle();
  EXPECT_FALSE(c.userDragging());
  EXPECT_NEAR(c.offset(), 0, 0.5);
}

TEST(Scroll, AControllerAnswersForExactlyOnePosition) {
  rt::ScopedVirtualClock clock;
  ScrollController c;
  EXPECT_EQ(c.offset(), 0);
  EXPECT_THROW(c.position(), std::logic_error);
  auto list = [&](int n) {
    std::vector<El> kids;
    for (int i = 0; i < n; ++i) {
      kids.push_back(Expanded(make<SingleChildScrollView>(
          {.controller = &c, .child = box(100, 1000, Color(0xFF334455))})));
    }
    return Row({.children = kids});
  };
  HeadlessHost host({200, 300});
  host.setRoot(list(1));
  host.pump();
  EXPECT_EQ(c.positionCount(), 1u);
  // animateTo follows its curve on the clock.
  bool done = false;
  c.animateTo(400, Duration(200), curves::linear).onDone([&] { done = true; });
  host.advance(100);
  EXPECT_NEAR(c.offset(), 200, 20);
  host.advance(150);
  EXPECT_TRUE(done);
  EXPECT_DOUBLE_EQ(c.offset(), 400);
  // Two positions: offset is 0 and position() refuses.
  host.setRoot(list(2));
  host.pump();
  EXPECT_EQ(c.positionCount(), 2u);
  EXPECT_EQ(c.offset(), 0);
  EXPECT_THROW(c.position(), std::logic_error);
  host.setRoot(shrink());
  host.pump();
  EXPECT_FALSE(c.hasClients());
}

TEST(Scroll, ADivertedDragGoesToItsConsumerFirst) {
  rt::ScopedVirtualClock clock;
  ScrollController c;
  double pulled = 0;
  HeadlessHost host({300, 400});
  host.setRoot(make<SingleChildScrollView>({.controller = &c, .child = box(300, 2000)}));
  host.pump();
  // The consumer takes drags down while the content is at its top (a sheet pulled by its content).
  c.position().divertDrag = [&](double delta, const ScrollMetrics& m) {
    if (delta < 0 && m.pixels <= 0) {
      pulled -= delta;
      return 0.0;
    }
    if (delta > 0 && pulled > 0) {
      const double back = std::min(pulled, delta);
      pulled -= back;
      return delta - back;
    }
    return delta;
  };
  host.drag({150, 100}, {150, 200}, 10, 16);
  EXPECT_NEAR(pulled, 100, 20);
  EXPECT_DOUBLE_EQ(c.offset(), 0);
  host.drag({150, 300}, {150, 100}, 10, 16);
  EXPECT_EQ(pulled, 0);
  EXPECT_GT(c.offset(), 60);
}

TEST(Scroll, EnsureVisibleBringsARowToItsAlignment) {
  rt::ScopedVirtualClock clock;
  ScrollController c;
  GlobalKey target;
  std::vector<El> rows;
  for (int i = 0; i < 40; ++i) rows.push_back(i == 25 ? keyed(target, box(200, 50)) : box(200, 50, Color(0xFF101010)));
  HeadlessHost host({200, 400});
  host.setRoot(make<SingleChildScrollView>({.controller = &c, .child = Column({.children = rows})}));
  host.pump();
  auto to = Scrollable::offsetToReveal(*target.currentContext(), 0.5);
  ASSERT_TRUE(to);
  EXPECT_DOUBLE_EQ(*to, 25 * 50 - 175);
  rt::detach(Scrollable::ensureVisible(*target.currentContext(), 0.5, Duration(200)), "test");
  host.advance(300);
  EXPECT_DOUBLE_EQ(host.rectOf(target)->top, 175);
}

TEST(Scroll, NestedScrollablesReportTheirDepthAndTheInnerTakesTheWheel) {
  rt::ScopedVirtualClock clock;
  ScrollController outer, inner;
  std::vector<int> depths;
  HeadlessHost host({300, 400});
  host.setRoot(make<ScrollNotificationListener>(
      {.onNotification =
           [&](const ScrollNotification& n) {
             if (n.kind == ScrollNotificationKind::start) depths.push_back(n.depth);
             return false;
           },
       .child = make<SingleChildScrollView>(
           {.controller = &outer,
            .child = Column({.children = {sizedBox(300, 200, make<SingleChildScrollView>(
                                                               {.controller = &inner, .child = box(300, 1000)})),
                                          box(300, 1000, Color(0xFF202020))}})})}));
  host.pump();
  host.scroll({150, 100}, {0, 40});
  host.advance(400);
  EXPECT_EQ(inner.offset(), 40);
  EXPECT_EQ(outer.offset(), 0);
  host.scroll({150, 300}, {0, 40});
  host.advance(400);
  EXPECT_EQ(outer.offset(), 40);
  ASSERT_EQ(depths.size(), 2u);
  EXPECT_EQ(depths[0], 1);
  EXPECT_EQ(depths[1], 0);
}

// The position tells the velocity of a running fling and which way the user
// moves the content; code that moves the position is not the user.
TEST(Scroll, APositionTellsItsFlingVelocityAndTheUsersDirection) {
  rt::ScopedVirtualClock clock;
  ScrollController c;
  HeadlessHost host({300, 400});
  host.setRoot(make<SingleChildScrollView>(
      {.controller = &c, .child = Column({.children = {box(300, 20000, Color(0xFF224466))}})}));
  host.pump();
  ScrollPosition& p = c.position();
  EXPECT_FALSE(p.flingVelocity());
  EXPECT_EQ(p.userScrollDirection(), ScrollDirection::idle);
  // A finger pushing the content up grows the offset: "reverse" while it drags.
  host.pointerDown({150, 300}, 1, PointerDevice::touch);
  for (int i = 1; i <= 6; ++i) {
    host.advance(10);
    host.pointerMove({150, 300 - 20.0 * i}, 1, PointerDevice::touch);
  }
  EXPECT_EQ(p.userScrollDirection(), ScrollDirection::reverse);
  EXPECT_FALSE(p.flingVelocity());  // a drag is not a fling
  host.pointerUp({150, 180}, 1, PointerDevice::touch);
  host.advance(32);
  // The flick goes on as a fling, still the user's motion, with a falling velocity.
  auto v1 = p.flingVelocity();
  ASSERT_TRUE(v1);
  EXPECT_GT(*v1, 500);
  EXPECT_EQ(p.userScrollDirection(), ScrollDirection::reverse);
  host.advance(100);
  auto v2 = p.flingVelocity();
  ASSERT_TRUE(v2);
  EXPECT_LT(*v2, *v1);
  // A correction during the fling keeps it and its direction.
  p.correctBy(5);
  ASSERT_TRUE(p.flingVelocity());
  EXPECT_NEAR(*p.flingVelocity(), *v2, std::abs(*v2) * 0.05);
  EXPECT_EQ(p.userScrollDirection(), ScrollDirection::reverse);
  // Once it rests nothing is moving.
  host.settle();
  EXPECT_FALSE(p.flingVelocity());
  EXPECT_EQ(p.userScrollDirection(), ScrollDirection::idle);
  // A wheel towards smaller offsets is "forward" until the wheel rests.
  host.scroll({150, 200}, {0, -40});
  EXPECT_EQ(p.userScrollDirection(), ScrollDirection::forward);
  host.advance(1000);
  EXPECT_EQ(p.userScrollDirection(), ScrollDirection::idle);
  // A jump or a driven animation is the code's, never the user's.
  host.scroll({150, 200}, {0, 40});
  c.jumpTo(300);
  EXPECT_EQ(p.userScrollDirection(), ScrollDirection::idle);
  rt::detach(c.animateTo(900, Duration(200)), "test animate");
  host.advance(50);
  EXPECT_EQ(p.userScrollDirection(), ScrollDirection::idle);
  EXPECT_FALSE(p.flingVelocity());
  host.settle();
}
