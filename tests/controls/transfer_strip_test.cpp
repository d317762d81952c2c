// The transfer strip and the bubble's percentage: they follow the progress
// tick, the strip's action is reachable by its spoken label and runs its
// action, a stalled strip without an action shows none, and the strip folds
// away to no height when nothing runs (at once under reduced motion).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "controls/theme_colors.h"
#include "controls/transfer_strip.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct StripRig {
  explicit StripRig(bool still = false) {
    WremColors::resetForTesting();
    host.view().setMotionStillOverride(still);
    El banner = make<IncomingMediaBanner>(Key(key), IncomingMediaBanner::Props{.tick = &tick,
                                                                         .facts = [this] { return facts; },
                                                                         .onAction = [this] { ++actions; }});
    host.setRoot(coloredBox(WremColors::surface(), align(Alignment::topCenter, sizedBox(420, std::nullopt, banner))));
    host.pump();
  }
  ~StripRig() { WremColors::resetForTesting(); }
  void show(TransferStripView v) {
    facts = std::move(v);
    tick.notifyListeners();
    host.settle();
  }
  double height() { return host.rectOf(key)->height(); }
  rt::ScopedVirtualClock clock;
  rt::Notifier tick;
  TransferStripView facts;
  int actions = 0;
  GlobalKey key{"strip"};
  HeadlessHost host{{480, 80}};
};

TransferStripView sending() {
  return {.kind = TransferStripView::Kind::sending,
          .text = "Sending · 42% · keep the app open",
          .fraction = 0.42,
          .actionLabel = "Cancel",
          .actionSpoken = "Cancel sending"};
}

}  // namespace

TEST(TransferStrip, FollowsTheTickAndRunsItsAction) {
  StripRig rig;
  EXPECT_EQ(rig.height(), 0) << "nothing runs: no strip";
  rig.show(sending());
  EXPECT_GT(rig.height(), 0);
  EXPECT_EQ(rig.key.currentState<IncomingMediaBannerState>()->shown(), sending());
  rig.host.writePng(uitest::shotDir() + "/media-transfer-strip-sending.png");
  auto cancel = rig.host.rectOfLabel("Cancel sending");
  ASSERT_TRUE(cancel);
  rig.host.tap(cancel->center());
  EXPECT_EQ(rig.actions, 1);

  // Stalled, without a pause: no action to reach.
  rig.show({.kind = TransferStripView::Kind::receiving,
            .text = "Paused · 3 of 10 · waiting for the rest",
            .fraction = 0.3,
            .stalled = true});
  EXPECT_FALSE(rig.host.rectOfLabel("Cancel sending"));
  EXPECT_TRUE(rig.host.rectOfLabel("Paused · 3 of 10 · waiting for the rest"));
  rig.host.writePng(uitest::shotDir() + "/media-transfer-strip-stalled.png");

  rig.show({});
  EXPECT_EQ(rig.height(), 0) << "folds away when the transfer ends";
}

TEST(TransferStrip, ReducedMotionJumps) {
  StripRig rig(true);
  rig.facts = sending();
  rig.tick.notifyListeners();
  rig.host.pump();
  EXPECT_GT(rig.height(), 0) << "at its full size in the first frame";
}

TEST(SendProgressLabel, ShowsThePercentOrNothing) {
  WremColors::resetForTesting();
  rt::ScopedVirtualClock clock;
  rt::Notifier tick;
  std::optional<std::string> label;
  GlobalKey key{"label"};
  HeadlessHost host{{200, 40}};
  host.setRoot(align(Alignment::topLeft,
                     make<SendProgressLabel>(Key(key), SendProgressLabel::Props{.tick = &tick, .label = [&] {
                                                                                  return label;
                                                                                }})));
  host.pump();
  EXPECT_EQ(host.rectOf(key)->width(), 0);
  label = "42%";
  tick.notifyListeners();
  host.settle();
  EXPECT_GT(host.rectOf(key)->width(), 0);
  EXPECT_TRUE(host.rectOfLabel("42%"));
  WremColors::resetForTesting();
}
