// Swipe actions on chat-list rows: a swipe released past 0.4 of the width runs
// the swiped side's action and the row springs back; shorter swipes run
// nothing; without a start action the row does not swipe towards the end;
// right to left mirrors the sides; a mouse drag never swipes and a touchpad's
// horizontal scrolls do. Also the photo-led bubble width and the empty chat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/chat_parts.h"
#include "controls/composer_hint.h"
#include "controls/press_scale.h"
#include "controls/swipe_actions.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct ListRow {
  std::vector<std::string> ran;
  int clicks = 0;
  GlobalKey face;
  SwipeAction action(const std::string& name) {
    return SwipeAction{.icon = nullptr,
                       .label = name,
                       .color = Color(0xFF3366AA),
                       .onColor = Color(0xFFFFFFFF),
                       .run = [this, name]() -> rt::Task<void> {
                         ran.push_back(name);
                         co_return;
                       }};
  }
  El build(bool withStart, TextDirection dir = TextDirection::ltr) {
    std::optional<SwipeAction> start;
    if (withStart) start = action("mute");
    return directionality(
        dir, Column({.children = std::vector<El>{make<SwipeActions>(
                         Key("chat:ana"),
                         {.startAction = start,
                          .endAction = action("archive"),
                          .child = keyed(face, sizedBox(400, 64, coloredBox(Color(0xFF224466))))})}}));
  }
};

// Drags across from x = 200 by dx in steps, and answers the row's left edge just before the release.
double swipe(HeadlessHost& host, ListRow& r, double dx, PointerDevice d = PointerDevice::touch) {
  Offset at{200, 32};
  host.pointerDown(at, 1, d);
  for (int s = 1; s <= 10; ++s) {
    host.advance(16);
    at = Offset{200 + dx * s / 10, 32};
    host.pointerMove(at, 1, d);
  }
  host.pump();
  const double left = host.rectOf(r.face)->left;
  host.pointerUp(at, 1, d);
  return left;
}

}  // namespace

TEST(SwipeActions, ARowSwipedPastFourTenthsRunsItsSideAndSpringsBack) {
  struct Case {
    const char* what;
    bool withStart;
    TextDirection dir;
    double dx;
    bool moves;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"towards the start past 0.4", true, TextDirection::ltr, -200, true, {"archive"}},
      {"towards the start short of 0.4", true, TextDirection::ltr, -120, true, {}},
      {"towards the end past 0.4", true, TextDirection::ltr, 200, true, {"mute"}},
      {"towards the end without a start action", false, TextDirection::ltr, 200, false, {}},
      {"right to left: a drag to the right goes towards the start", true, TextDirection::rtl, 200, true, {"archive"}},
      {"right to left without a start action: no drag to the left", false, TextDirection::rtl, -200, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::ScopedVirtualClock clock;
    std::vector<Haptic> clicks;
    hapticSink() = [&](Haptic h) { clicks.push_back(h); };
    ListRow r;
    HeadlessHost host({400, 200});
    host.setRoot(r.build(c.withStart, c.dir));
    host.settle();
    const double rest = host.rectOf(r.face)->left;
    const double during = swipe(host, r, c.dx);
    if (c.moves) {
      EXPECT_NE(during, rest);
    } else {
      EXPECT_DOUBLE_EQ(during, rest);
    }
    host.advance(400);
    host.settle();
    EXPECT_EQ(r.ran, c.ran);
    EXPECT_EQ(clicks.size(), c.ran.size());  // one click as the threshold is reached
    EXPECT_DOUBLE_EQ(host.rectOf(r.face)->left, rest);  // the row is back, never gone
    hapticSink() = nullptr;
  }
}

TEST(SwipeActions, AMouseDragNeverSwipesAndATouchpadSwipeDoes) {
  rt::ScopedVirtualClock clock;
  ListRow r;
  HeadlessHost host({400, 200});
  host.setRoot(r.build(true));
  host.settle();
  const double rest = host.rectOf(r.face)->left;
  EXPECT_DOUBLE_EQ(swipe(host, r, -250, PointerDevice::mouse), rest);
  host.settle();
  EXPECT_TRUE(r.ran.empty());
  // Two fingers on a touchpad: horizontal scrolls (content moving with the fingers).
  for (int i = 0; i < 10; ++i) {
    host.scroll({200, 32}, {25, 0}, PointerDevice::touchpad);
    host.advance(16);
  }
  EXPECT_LT(host.rectOf(r.face)->left, rest);
  host.advance(400);  // the scrolls have stopped: the swipe is released
  host.settle();
  EXPECT_EQ(r.ran, std::vector<std::string>{"archive"});
  EXPECT_DOUBLE_EQ(host.rectOf(r.face)->left, rest);
}

TEST(PhotoLedWidth, APhotoRulesTheBubbleWidthOverALongCaption) {
  rt::ScopedVirtualClock clock;
  for (bool led : {true, false}) {
    SCOPED_TRACE(led ? "led" : "not led");
    GlobalKey bubble;
    HeadlessHost host({600, 400});
    std::string caption;
    for (int i = 0; i < 40; ++i) caption += "caption ";
    host.setRoot(make<Align>({.alignment = Alignment::topStart, .child = make<IntrinsicWidth>(
        {.child = keyed(bubble, make<PhotoLedWidth>(
                                    {.child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                      .children = {sizedBox(220, 120), text(caption)}}),
                                     .led = led}))})}));
    host.settle();
    if (led) {
      EXPECT_DOUBLE_EQ(host.rectOf(bubble)->width(), 220);
    } else {
      EXPECT_GT(host.rectOf(bubble)->width(), 220);
    }
  }
}

TEST(EmptyChat, FadesInRisingAndUnderReducedMotionOnlyFades) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "still" : "moving");
    rt::ScopedVirtualClock clock;
    ScreenInfo info;
    info.size = {400, 300};
    info.disableAnimations = still;
    HeadlessHost host({400, 300});
    host.setRoot(screenScope(info, make<EmptyChat>({.icon = sizedBox(20, 20),
                                                    .title = "Say hello",
                                                    .subtitle = std::string("Messages are sealed end to end")})));
    host.pump();
    host.advance(100);
    const Rect early = *host.rectOfLabel("Say hello");
    host.settle();
    const Rect rest = *host.rectOfLabel("Say hello");
    EXPECT_TRUE(host.view().findByLabel("Messages are sealed end to end"));
    if (still) {
      EXPECT_DOUBLE_EQ(early.top, rest.top);
    } else {
      EXPECT_GT(early.top, rest.top + 1);
    }
  }
}
