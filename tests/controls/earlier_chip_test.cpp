// The earlier-messages chip and its room: the room by text scale, the rows in
// view held while it grows on the real reversed list, the newest end opening
// under the newest rows, a short reading-order list jumping to its end,
// reduced motion, and the chip that keeps its count while it fades out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/chat_theme.h"
#include "controls/earlier_chip.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scroll.h"

using namespace velmo;
using namespace velmo::ui;
using velmo::controls::EarlierChip;
using velmo::controls::EarlierRoom;
using velmo::controls::HoldScrollController;

namespace {

struct RoomList {
  HoldScrollController controller;
  std::vector<double> heights;  // row 0 is the newest (reversed) or the first (reading order)
  bool reversed = true;
  bool show = false;
  double lastRoom = -1;
  GlobalKey probe;
  int probeRow = 0;
  El build() {
    return make<EarlierRoom>(
        {.show = show,
         .controller = &controller,
         .reversed = reversed,
         .builder = [this](BuildContext&, double room) -> El {
           lastRoom = room;
           const double inset = room + controls::chat::earlierListGap;
           return make<ListView>({.itemCount = int(heights.size()),
                                  .itemBuilder =
                                      [this](BuildContext&, int i) {
                                        El b = make<ConstrainedBox>(
                                            {BoxConstraints::tightFor(std::nullopt, heights[std::size_t(i)]),
                                             coloredBox(Color(0xFF303030))});
                                        if (i == probeRow) b = keyed(probe, b);
                                        return keyed(Key::of(i), b);
                                      },
                                  .findChildIndex = [](const Key& k) -> std::optional<int> {
                                    for (int i = 0; i < 1000; ++i) {
                                      if (Key::of(i) == k) return i;
                                    }
                                    return std::nullopt;
                                  },
                                  .reverse = reversed,
                                  .controller = &controller,
                                  .padding = EdgeInsets{.bottom = inset}});
         }});
  }
};

std::vector<double> roomRows(int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(40 + (i * 13) % 37);
  return out;
}

}  // namespace

TEST(EarlierRoom, TheRoomFollowsTheTextScale) {
  EXPECT_DOUBLE_EQ(controls::earlierRoomAt(1), 38);
  EXPECT_DOUBLE_EQ(controls::earlierRoomAt(0.5), 36);
  EXPECT_DOUBLE_EQ(controls::earlierRoomAt(0.1), 36);
  EXPECT_GT(controls::earlierRoomAt(2), 38);
  // Read from the screen the room is in.
  for (double scale : {1.0, 0.5}) {
    rt::ScopedVirtualClock clock;
    RoomList list;
    list.heights = roomRows(50);
    list.show = true;
    HeadlessHost host({320, 480});
    host.view().setScreenTweak([scale](ScreenInfo& s) { s.textScaleFactor = scale; });
    host.setRoot(list.build());
    host.advance(400);
    EXPECT_DOUBLE_EQ(list.lastRoom, scale == 1.0 ? 38 : 36);
  }
}

TEST(EarlierRoom, ScrolledUpTheRowsInViewStayWhileTheRoomGrows) {
  rt::ScopedVirtualClock clock;
  RoomList list;
  list.heights = roomRows(200);
  list.probeRow = 30;
  HeadlessHost host({320, 480});
  host.setRoot(list.build());
  host.pump();
  list.controller.jumpTo(1200);
  host.pump();
  auto start = host.rectOf(list.probe);
  ASSERT_TRUE(start);
  list.show = true;
  host.setRoot(list.build());
  // Frame by frame over the 300 ms the row the reader looks at does not move.
  std::vector<double> rooms;
  for (int i = 0; i < 24; ++i) {
    host.advance(16, 16);
    rooms.push_back(list.lastRoom);
    auto now = host.rectOf(list.probe);
    ASSERT_TRUE(now);
    EXPECT_NEAR(now->top, start->top, 0.5) << "frame " << i;
  }
  EXPECT_DOUBLE_EQ(list.lastRoom, 38);
  EXPECT_GT(rooms.size(), 5u);
  EXPECT_LT(rooms[1], 38);  // it grew over several frames
}

TEST(EarlierRoom, AtTheNewestEndTheRoomOpensUnderTheNewestRows) {
  rt::ScopedVirtualClock clock;
  RoomList list;
  list.heights = roomRows(100);
  list.probeRow = 0;
  HeadlessHost host({320, 480});
  host.setRoot(list.build());
  host.pump();
  const double bottomBefore = host.rectOf(list.probe)->bottom;
  EXPECT_DOUBLE_EQ(bottomBefore, 480 - controls::chat::earlierListGap);
  list.show = true;
  host.setRoot(list.build());
  host.advance(400);
  host.settle();
  EXPECT_DOUBLE_EQ(list.controller.offset(), 0);
  EXPECT_NEAR(host.rectOf(list.probe)->bottom, bottomBefore - 38, 0.5);
  // And it closes again over the newest rows.
  list.show = false;
  host.setRoot(list.build());
  host.advance(400);
  host.settle();
  EXPECT_DOUBLE_EQ(list.controller.offset(), 0);
  EXPECT_NEAR(host.rectOf(list.probe)->bottom, bottomBefore, 0.5);
}

TEST(EarlierRoom, AShortReadingOrderListJumpsToItsEnd) {
  rt::ScopedVirtualClock clock;
  RoomList list;
  list.reversed = false;
  list.heights = {100, 100, 100, 100};  // 400 of 440: fills the view only with the room
  HeadlessHost host({320, 440});
  host.setRoot(list.build());
  host.pump();
  EXPECT_DOUBLE_EQ(list.controller.position().maxScrollExtent(), 0);
  list.show = true;
  host.setRoot(list.build());
  host.advance(400);
  host.settle();
  const double max = list.controller.position().maxScrollExtent();
  EXPECT_GT(max, 0);
  EXPECT_NEAR(list.controller.offset(), max, 1e-6);
}

TEST(EarlierRoom, UnderReducedMotionTheRoomChangesInOneStep) {
  rt::ScopedVirtualClock clock;
  RoomList list;
  list.heights = roomRows(60);
  HeadlessHost host({320, 480});
  host.view().setMotionStillOverride(true);
  host.setRoot(list.build());
  host.pump();
  list.show = true;
  host.setRoot(list.build());
  host.frame();
  EXPECT_DOUBLE_EQ(list.lastRoom, 0);  // the frame that saw the change
  host.frame();
  EXPECT_DOUBLE_EQ(list.lastRoom, 38);  // the next one has it whole
}

TEST(EarlierChip, KeepsItsCountWhileItFadesOutAndTakesNoTapsThen) {
  rt::ScopedVirtualClock clock;
  int taps = 0;
  auto chip = [&](int count) {
    return make<Stack>({.children = {make<EarlierChip>({.count = count, .onTap = [&] { ++taps; }})}});
  };
  HeadlessHost host({360, 200});
  host.setRoot(chip(0));
  host.settle();
  EXPECT_FALSE(host.rectOfLabel("0 earlier messages arrived"));
  host.setRoot(chip(3));
  host.advance(400);
  auto r = host.rectOfLabel("3 earlier messages arrived");
  ASSERT_TRUE(r);
  // 12 above the bottom of the list.
  EXPECT_NEAR(r->bottom, 200 - controls::chat::earlierBottom, 1);
  host.tap(r->center());
  host.settle();
  EXPECT_EQ(taps, 1);
  // One arrival reads in the singular.
  host.setRoot(chip(1));
  host.settle();
  EXPECT_TRUE(host.rectOfLabel("1 earlier message arrived"));
  host.setRoot(chip(3));
  host.settle();
  // Falling to 0 it fades out over 140 ms, still saying 3.
  host.setRoot(chip(0));
  host.advance(60);
  auto fading = host.rectOfLabel("3 earlier messages arrived");
  ASSERT_TRUE(fading);
  host.tap(fading->center());
  host.advance(200);
  host.settle();
  EXPECT_EQ(taps, 1);
}
