// The developers' face: the tick's size for each disc, the pop offered once a
// run to the first developers row that asks (not behind the lock, not under
// reduced motion), and the ring's amber that stays when the accent changes
// while the disc follows it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "screens/dev_avatar.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

namespace {

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

constexpr const char* kTick = "Pinned in Velmo";

struct AvatarRig {
  explicit AvatarRig(bool locked = false, bool still = false) {
    devTickPopped() = false;
    devTickGuard() = [this] { return lockedNow; };
    lockedNow = locked;
    host.view().setMotionStillOverride(still);
  }
  ~AvatarRig() {
    host.setRoot(nullptr);
    host.pump();
    devTickGuard() = nullptr;
    devTickPopped() = false;
  }
  void place(DevAvatar::Props p) {
    host.setRoot(center(make<DevAvatar>(p)));
    host.pump();
  }
  double tickWidth() {
    auto r = host.rectOfLabel(kTick);
    return r ? r->width() : -1;
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{200, 200}};
  bool lockedNow = false;
};

}  // namespace

TEST(DevAvatar, TheTickIsAThirdOfTheDiscWithinItsBounds) {
  for (auto [size, side] : {std::pair{20.0, 12.0}, {44.0, 14.08}, {100.0, 22.0}}) {
    EXPECT_DOUBLE_EQ(devTickSide(size), side) << size;
  }
  AvatarRig rig;
  rig.place({.size = 44, .showTick = false});
  EXPECT_LT(rig.tickWidth(), 0) << "no tick unless asked";
}

TEST(DevAvatar, TheTickPopsOnceARunForTheFirstRowThatAsks) {
  AvatarRig rig;
  rig.place({.size = 44, .showTick = true, .popOnce = true});
  EXPECT_NEAR(rig.tickWidth(), 0.6 * 14.08, 0.05) << "small until the pop";
  rig.host.advance(200);
  EXPECT_NEAR(rig.tickWidth(), 0.6 * 14.08, 0.05) << "the pop waits 220 ms";
  rig.host.advance(300);
  EXPECT_NEAR(rig.tickWidth(), 14.08, 0.05);
  EXPECT_TRUE(devTickPopped());
  // Another row asking later in the run, and a tick that never asked: full size at once.
  for (bool popOnce : {true, false}) {
    rig.place({.size = 36, .showTick = false});
    rig.place({.size = 44, .showTick = true, .popOnce = popOnce});
    EXPECT_NEAR(rig.tickWidth(), 14.08, 0.05) << popOnce;
  }
}

TEST(DevAvatar, BehindTheLockOrUnderReducedMotionTheTickNeverPops) {
  struct Case {
    const char* what;
    bool locked, still;
  };
  for (const Case& c : {Case{"behind the lock", true, false}, Case{"reduced motion", false, true}}) {
    SCOPED_TRACE(c.what);
    AvatarRig rig(c.locked, c.still);
    rig.place({.size = 44, .showTick = true, .popOnce = true});
    EXPECT_NEAR(rig.tickWidth(), 14.08, 0.05);
    EXPECT_TRUE(devTickPopped()) << "the run's one offer is spent";
    // Unlocked later in the run: it still does not pop.
    rig.lockedNow = false;
    rig.host.view().setMotionStillOverride(false);
    rig.place({.size = 36, .showTick = false});
    rig.place({.size = 44, .showTick = true, .popOnce = true});
    EXPECT_NEAR(rig.tickWidth(), 14.08, 0.05);
  }
}

TEST(DevAvatar, TheRingKeepsItsAmberWhenTheAccentChanges) {
  AvatarRig rig;
  const double size = 100;
  const double ringTop = 100 - 0.62 * size * 0.432;  // the ring's top, on the centre line
  const double discEdge = 100 - size / 2 + 3;         // inside the disc, outside the glow
  Color ringBefore, discBefore;
  for (auto accent : {controls::WremAccent::yellow, controls::WremAccent::blue}) {
    controls::WremColors::setAccent(accent);
    rig.place({.size = size});
    rig.host.pump();
    const Color ring = rig.host.pixel(100, ringTop), disc = rig.host.pixel(100, discEdge);
    if (accent == controls::WremAccent::yellow) {
      ringBefore = ring;
      discBefore = disc;
      continue;
    }
    EXPECT_EQ(ring, ringBefore);
    EXPECT_NE(disc, discBefore);
  }
  controls::WremColors::resetForTesting();
}
