// Swipe to reply: touch drags past the threshold reply, shorter ones settle
// back; a mouse drag never moves the row; a touchpad's horizontal scrolls
// drive the drag until they stop; right to left swipes the other way.
#include <gtest/gtest.h>

#include <vector>

#include "controls/press_scale.h"
#include "controls/swipe_to_reply.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using velmo::controls::SwipeToReply;

namespace {

struct SwipeRow {
  int replies = 0;
  GlobalKey bubble;
  El build(TextDirection dir = TextDirection::ltr) {
    El row = make<SwipeToReply>(
        {.child = keyed(bubble, make<ConstrainedBox>({BoxConstraints::tightFor(400, 60),
                                                      coloredBox(Color(0xFF335577))})),
         .onReply = [this] { ++replies; }});
    return directionality(dir, Column({.children = std::vector<El>{row}}));
  }
};

double rowLeft(HeadlessHost& host, SwipeRow& r) { return host.rectOf(r.bubble)->left; }

}  // namespace

TEST(SwipeToReply, ATouchDragPastTheThresholdRepliesAndShorterOnesSettleBack) {
  struct Case {
    const char* what;
    std::vector<double> path;  // x positions after the start at 100
    int replies;
  };
  const Case cases[] = {
      {"50 across", {150}, 0},
      {"70 across", {170}, 1},
      {"past 56 and back to 40", {170, 130}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rt::ScopedVirtualClock clock;
    SwipeRow r;
    HeadlessHost host({400, 200});
    host.setRoot(r.build());
    host.pump();
    const double rest = rowLeft(host, r);
    Offset at{100, 30};
    host.pointerDown(at, 1, PointerDevice::touch);
    for (double x : k.path) {
      for (int s = 1; s <= 8; ++s) {
        at = Offset{at.dx + (x - at.dx) / double(9 - s), 30};
        host.advance(16);
        host.pointerMove(at, 1, PointerDevice::touch);
      }
    }
    host.pump();
    EXPECT_GT(rowLeft(host, r), rest);  // the row followed the finger
    EXPECT_LE(rowLeft(host, r) - rest, 80);
    host.pointerUp(at, 1, PointerDevice::touch);
    EXPECT_EQ(r.replies, k.replies);
    host.advance(400);
    host.settle();
    EXPECT_DOUBLE_EQ(rowLeft(host, r), rest);
  }
}

TEST(SwipeToReply, CrossingTheThresholdAgainClicksAgainAndAMouseDragNeverMovesTheRow) {
  rt::ScopedVirtualClock clock;
  std::vector<controls::Haptic> clicks;
  controls::hapticSink() = [&](controls::Haptic h) { clicks.push_back(h); };
  SwipeRow r;
  HeadlessHost host({400, 200});
  host.setRoot(r.build());
  host.pump();
  const double rest = rowLeft(host, r);
  // A mouse drag: nothing moves, nothing replies.
  host.drag({100, 30}, {260, 30}, 10, 16, PointerDevice::mouse);
  host.pump();
  EXPECT_DOUBLE_EQ(rowLeft(host, r), rest);
  host.pointerUp({260, 30});
  EXPECT_EQ(r.replies, 0);
  // A stylus: out past 56, back below, out again: two clicks, one reply.
  host.pointerDown({100, 30}, 2, PointerDevice::stylus);
  for (double x : {130.0, 175.0, 140.0, 120.0, 180.0, 190.0}) {
    host.advance(16);
    host.pointerMove({x, 30}, 2, PointerDevice::stylus);
  }
  host.pointerUp({190, 30}, 2, PointerDevice::stylus);
  EXPECT_EQ(clicks.size(), 2u);
  EXPECT_EQ(r.replies, 1);
  controls::hapticSink() = nullptr;
  host.settle();
}

TEST(SwipeToReply, ATouchpadSwipeDrivesTheDragUntilItsScrollsStop) {
  rt::ScopedVirtualClock clock;
  SwipeRow r;
  HeadlessHost host({400, 200});
  host.setRoot(r.build());
  host.pump();
  const double rest = rowLeft(host, r);
  // Two fingers moving towards the end: content-left deltas are negative.
  for (int i = 0; i < 8; ++i) {
    host.scroll({100, 30}, {-10, 1}, PointerDevice::touchpad);
    host.advance(16);
  }
  EXPECT_GT(rowLeft(host, r), rest + 56);
  EXPECT_EQ(r.replies, 0);  // still swiping
  host.advance(300);        // the scrolls stopped
  EXPECT_EQ(r.replies, 1);
  host.settle();
  EXPECT_DOUBLE_EQ(rowLeft(host, r), rest);
  // A vertical touchpad scroll and a mouse wheel across are not swipes.
  host.scroll({100, 30}, {2, -30}, PointerDevice::touchpad);
  host.scroll({100, 30}, {-40, 0}, PointerDevice::mouse);
  host.advance(300);
  EXPECT_DOUBLE_EQ(rowLeft(host, r), rest);
  EXPECT_EQ(r.replies, 1);
}

TEST(SwipeToReply, RightToLeftTheRowIsPulledToTheLeft) {
  rt::ScopedVirtualClock clock;
  SwipeRow r;
  HeadlessHost host({400, 200});
  host.setRoot(r.build(TextDirection::rtl));
  host.pump();
  const double rest = rowLeft(host, r);
  host.drag({300, 30}, {220, 30}, 10, 16, PointerDevice::touch);
  EXPECT_EQ(r.replies, 1);
  host.drag({300, 30}, {360, 30}, 10, 16, PointerDevice::touch);  // the wrong way
  host.advance(400);
  host.settle();
  EXPECT_EQ(r.replies, 1);
  EXPECT_DOUBLE_EQ(rowLeft(host, r), rest);
}
