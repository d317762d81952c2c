// The viewers' small controls: the scrubber's fraction and input, the time
// label's readings, and the round button's desktop pointer with and without
// an action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/hover_tip.h"
#include "controls/viewer_controls.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

namespace viewer_controls_test {

using namespace velmo;
using namespace velmo::controls;
using namespace velmo::ui;

template <class S>
S* findStateBelow(Node* n) {
  if (!n) return nullptr;
  if (auto* sn = dynamic_cast<StatefulNode*>(n)) {
    if (auto* s = dynamic_cast<S*>(sn->state())) return s;
  }
  S* found = nullptr;
  n->visitChildNodes([&](Node& c) {
    if (!found) found = findStateBelow<S>(&c);
  });
  return found;
}

TEST(ViewerScrubberFraction, ClampsToTheStripAndCountsAWidthOfNoneAsOne) {
  struct Case {
    double x, width, fraction;
  };
  for (const Case& c : std::vector<Case>{{0, 200, 0},
                                         {200, 200, 1},
                                         {50, 200, 0.25},
                                         {-30, 200, 0},
                                         {260, 200, 1},
                                         {0.5, 0, 0.5},
                                         {0.25, -4, 0.25},
                                         {3, 0, 1},
                                         {-1, 0, 0}}) {
    EXPECT_DOUBLE_EQ(scrubFraction(c.x, c.width), c.fraction) << c.x << " on " << c.width;
  }
}

struct ScrubRig {
  std::vector<std::string> heard;
  El strip(bool enabled) {
    return center(sizedBox(
        200, 36,
        make<ViewerScrubber>({.value = 0.5,
                              .enabled = enabled,
                              .onStart = [this](double f) { heard.push_back("start " + std::to_string(f)); },
                              .onChanged = [this](double f) { heard.push_back("move " + std::to_string(f)); },
                              .onEnd = [this] { heard.push_back("end"); }})));
  }
};

TEST(ViewerScrubberInput, ATapSeeksADragFollowsAndADisabledStripHearsNothing) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({400, 100});
  ScrubRig rig;
  host.setRoot(rig.strip(true));
  host.settle();
  // The strip lies from x = 100 to 300.
  host.tap({150, 50});
  host.settle();
  EXPECT_EQ(rig.heard, (std::vector<std::string>{"start 0.250000", "end"}));

  rig.heard.clear();
  host.drag({120, 50}, {280, 50}, 8, 16, PointerDevice::mouse);
  host.settle();
  ASSERT_GE(rig.heard.size(), 3u);
  EXPECT_EQ(rig.heard.front().rfind("start ", 0), 0u);
  EXPECT_EQ(rig.heard.back(), "end");
  EXPECT_EQ(rig.heard[rig.heard.size() - 2], "move 0.900000");

  rig.heard.clear();
  host.setRoot(rig.strip(false));
  host.settle();
  host.tap({150, 50});
  host.drag({120, 50}, {280, 50}, 8, 16, PointerDevice::mouse);
  host.settle();
  EXPECT_TRUE(rig.heard.empty());
}

TEST(ViewerTimeLabel, ReadsMinutesAndHours) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({300, 200});
  host.setRoot(Column({.children = {create<ViewerTime>(3'599'000), create<ViewerTime>(3'600'000),
                                    create<ViewerTime>(61'000), create<ViewerTime>(-5)}}));
  host.settle();
  for (const char* text : {"59:59", "1:00:00", "1:01", "0:00"}) EXPECT_TRUE(host.rectOfLabel(text)) << text;
}

TEST(ViewerRoundPointer, OnlyAButtonWithAnActionPointsAndShowsItsTip) {
  rt::ScopedVirtualClock clock;
  const bool wasDesktop = Platform::isDesktop();
  Platform::setDesktop(true);
  for (const bool withAction : {false, true}) {
    SCOPED_TRACE(withAction ? "with an action" : "without one");
    int taps = 0;
    GlobalKey key;
    HeadlessHost host({300, 300});
    std::function<void()> tap;
    if (withAction) tap = [&] { ++taps; };
    El button = center(make<ViewerRound>(key, {.size = 44, .label = "Close", .onTap = tap, .icon = nullptr}));
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([button](BuildContext&) { return button; })}}));
    host.settle();
    auto* state = key.currentState<ViewerRoundState>();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->pointsOnDesktop(), withAction);
    host.hover({150, 150});
    host.advance(1'500);
    EXPECT_EQ(host.cursor().name == MouseCursor::click().name, withAction);
    EXPECT_EQ(state->hovered(), withAction);
    auto* tip = findStateBelow<HoverTipState>(host.view().rootNode());
    EXPECT_EQ(tip != nullptr && tip->showing(), withAction);
    host.tap({150, 150});
    host.settle();
    EXPECT_EQ(taps, withAction ? 1 : 0);
  }
  Platform::setDesktop(wasDesktop);
}

}  // namespace viewer_controls_test
