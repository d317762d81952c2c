// The lock guard's held work and waiters, the cover's decisions (pointers,
// input, fade, reduced motion), the gate's lifecycle handling, the back button,
// the picture lock and the PIN shield.
#include "runtime/channels.h"
#include "runtime/loop.h"
#include "tests/vault/vault_fixture.h"
#include "vault/lock_guard.h"
#include "vault/not_yet_ports.h"
#include "vault/pictures.h"
#include "vault/pin_shield_box.h"
#include "ui/headless.h"
#include "ui/layout.h"

namespace velmo::vault::test {
namespace {

class Guard : public VaultTest {
 protected:
  bool locked_ = true;
  LockGuard guard_{[this] { return locked_; }};
  std::vector<std::string> ran_;
  std::function<Task<void>()> work(const std::string& name) {
    return [this, name] {
      ran_.push_back(name);
      return rt::ready();
    };
  }
};

TEST_F(Guard, HeldWorkRunsOnceAfterTheLiftAndTheLastOfAKeyWins) {
  run(guard_.afterUnlock(work("first"), std::string("chat:x")));
  run(guard_.afterUnlock(work("second"), std::string("chat:x")));
  run(guard_.afterUnlock(work("link"), std::nullopt, std::string("outside-link")));
  run(guard_.afterUnlock(work("boot")));
  EXPECT_EQ(guard_.heldCount(), 3u);
  EXPECT_TRUE(ran_.empty());
  locked_ = false;
  guard_.lifted();
  rt::drainPosted();
  EXPECT_EQ(ran_, (std::vector<std::string>{"second", "link", "boot"}));
  // The same key arriving directly within 2 s is skipped; 2 s later it runs again.
  run(guard_.afterUnlock(work("again"), std::string("chat:x")));
  EXPECT_EQ(ran_.size(), 3u);
  clock_->advance(1000);
  run(guard_.afterUnlock(work("again"), std::string("chat:x")));
  EXPECT_EQ(ran_.size(), 3u);
  clock_->advance(2000);
  run(guard_.afterUnlock(work("again"), std::string("chat:x")));
  EXPECT_EQ(ran_.back(), "again");
}

TEST_F(Guard, ADecoyLiftDropsHeldWorkAndFailsUnlockWaiters) {
  run(guard_.afterUnlock(work("held"), std::string("notif:list")));
  auto unlock = guard_.unlocked();
  auto any = guard_.anyUnlock();
  locked_ = false;
  guard_.dropHeld();
  rt::drainPosted();
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(guard_.heldCount(), 0u);
  ASSERT_TRUE(unlock.done());
  EXPECT_THROW(unlock.get(), LockDropped);
  EXPECT_TRUE(any.done());
  EXPECT_FALSE(any.failed());
  EXPECT_TRUE(guard_.unlocked().done()) << "at once when not locked";
}

TEST_F(Guard, ClosersRunWhenTheLockGoesUp) {
  locked_ = false;
  int a = 0, b = 0;
  auto removeA = guard_.closeOnLock([&] { ++a; });
  guard_.closeOnLock([&] { throw std::runtime_error("boom"); });
  guard_.closeOnLock([&] { ++b; });
  removeA();
  guard_.locking();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(hasNote("lock: a close threw (runtime_error)"));
  EXPECT_EQ(guard_.closerCount(), 0u);
  // While locked a closer runs in the next turn of the loop; its remover does nothing.
  locked_ = true;
  int c = 0;
  auto removeC = guard_.closeOnLock([&] { ++c; });
  EXPECT_EQ(c, 0);
  removeC();
  rt::drainPosted();
  EXPECT_EQ(c, 1);
}

// The cover's host: the lock state as set, and what the cover asked for.
struct LayerRig final : LockCoverHost {
  bool isReady = false;
  bool locked = false;
  bool still = false;
  int covers = 0, lifts = 0, frames = 0, focusDrops = 0;
  std::vector<int> cancelled;
  bool ready() override { return isReady; }
  bool lockedNow() override { return locked; }
  bool reducedMotion() override { return still; }
  void onCover() override { ++covers; }
  void onLift() override { ++lifts; }
  void cancelPointer(int id) override { cancelled.push_back(id); }
  void dropFocus() override { ++focusDrops; }
  void askFrame() override { ++frames; }
};

// The gate's host: the lock state as set, and each call by name.
struct GateRig final : LockGateHost {
  bool locked = false;
  std::vector<std::string> calls;
  bool ready() override { return true; }
  bool lockedNow() override { return locked; }
  void load() override { calls.push_back("load"); }
  void leaving() override { calls.push_back("leaving"); }
  void returned() override { calls.push_back("returned"); }
  void left() override { calls.push_back("left"); }
  void attached() override { calls.push_back("attached"); }
  void inFront(bool f) override { calls.push_back(f ? "front" : "back"); }
  bool quietSession() override { return false; }
  void entered() override { calls.push_back("entered"); }
  void shutPictures() override { calls.push_back("shut pictures"); }
  void openPictures() override { calls.push_back("open pictures"); }
  void clearToasts() override {}
  void evictWallpapers() override {}
  void onCover() override {}
};

TEST_F(Guard, TheCoverCancelsPointersKeepsInputOffAndFades) {
  auto rig = std::make_shared<LayerRig>();
  LayerRig& r = *rig;
  LockLayerModel layer(rig);
  layer.start();
  EXPECT_TRUE(layer.covered) << "covered with a plain cover until the lock state loaded";
  EXPECT_FALSE(layer.showScreen);
  EXPECT_FALSE(layer.appTakesInput());
  r.isReady = true;
  layer.changed();
  EXPECT_FALSE(layer.covered);
  EXPECT_TRUE(layer.fading);
  EXPECT_EQ(r.lifts, 1);
  EXPECT_TRUE(layer.appTakesInput());
  EXPECT_FALSE(layer.coverReachable()) << "a fading cover takes no pointer";
  clock_->advance(110);
  EXPECT_NEAR(layer.fade(), 0.5, 0.01);
  clock_->advance(110);
  EXPECT_FALSE(layer.fading);
  EXPECT_FALSE(layer.coverShown());

  layer.pointerDown(7);
  layer.pointerDown(8);
  layer.pointerUp(8);
  r.locked = true;
  const int key = layer.screenKey;
  layer.changed();
  EXPECT_TRUE(layer.covered);
  EXPECT_TRUE(layer.showScreen);
  EXPECT_EQ(layer.screenKey, key + 1) << "a fresh lock screen";
  EXPECT_EQ(r.cancelled, (std::vector<int>{7})) << "the finger held down is cancelled, not tapped";
  EXPECT_TRUE(layer.pointers.empty());
  EXPECT_EQ(r.focusDrops, 1);
  EXPECT_EQ(r.covers, 1);
  EXPECT_EQ(r.frames, 1);
  EXPECT_FALSE(layer.appTakesInput());
  EXPECT_TRUE(lockBack().handleBack()) << "the back request is swallowed while locked";

  r.still = true;
  r.locked = false;
  layer.changed();
  EXPECT_FALSE(layer.fading) << "no fade under reduced motion";
  EXPECT_FALSE(layer.showScreen);
  EXPECT_DOUBLE_EQ(layer.fade(), 0.0);
  EXPECT_FALSE(lockBack().handleBack());
}

TEST_F(Guard, TheGateTurnsLifecycleAndWindowMessagesIntoLockCalls) {
  auto rig = std::make_shared<GateRig>();
  bool& locked = rig->locked;
  std::vector<std::string>& calls = rig->calls;
  locked_ = false;
  LockGateModel gate(rig, &guard_);
  appLifecycle() = Lifecycle::resumed;
  gate.start(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"load", "front"}));
  calls.clear();
  // The window host's messages, answered with an empty text.
  auto reply = run(rt::messenger().deliver("velmo/window", rt::Bytes{'a', 'w', 'a', 'y'}));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->empty());
  EXPECT_TRUE(gate.away);
  run(rt::messenger().deliver("velmo/window", rt::Bytes{'l', 'e', 'f', 't'}));
  gate.message("attached");
  gate.message("other");
  EXPECT_EQ(calls, (std::vector<std::string>{"leaving", "back", "left", "attached"}));
  calls.clear();
  // A lift while away waits for the return.
  locked_ = true;
  run(guard_.afterUnlock(work("held"), std::string("chat:y")));
  gate.onLayerLift();
  EXPECT_TRUE(gate.liftPending);
  EXPECT_TRUE(ran_.empty());
  locked_ = false;
  gate.lifecycle(Lifecycle::resumed);
  rt::drainPosted();
  EXPECT_FALSE(gate.liftPending);
  EXPECT_EQ(ran_, (std::vector<std::string>{"held"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"leaving", "returned", "open pictures", "entered", "front"}));
  calls.clear();
  gate.lifecycle(Lifecycle::inactive);
  gate.lifecycle(Lifecycle::paused);
  EXPECT_EQ(calls, (std::vector<std::string>{"leaving", "back"}));
  // Locked again by the time of the return: the lift stays pending.
  gate.onLayerLift();
  locked = true;
  gate.lifecycle(Lifecycle::resumed);
  EXPECT_TRUE(gate.liftPending);
  gate.dispose();
  EXPECT_FALSE(run(rt::messenger().deliver("velmo/window", rt::Bytes{'a'})).has_value());
}

// Not built yet, the cover's host counts as locked and the gate's session as
// the decoy's: the cover stays up, and held work is dropped, never run.
TEST_F(Guard, HostsNotBuiltYetKeepTheCoverUpAndDropHeldWork) {
  LockLayerModel layer(std::make_shared<NotYetLockCoverHost>());
  layer.start();
  layer.changed();
  EXPECT_TRUE(layer.covered);
  EXPECT_FALSE(layer.appTakesInput());

  run(guard_.afterUnlock(work("held"), std::string("chat:z")));
  LockGateModel gate(std::make_shared<NotYetLockGateHost>(), &guard_);
  locked_ = false;
  gate.finishLift();
  rt::drainPosted();
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(guard_.heldCount(), 0u);
}

class Cache final : public PictureCache {
 public:
  std::int64_t limit = 1000;
  std::int64_t n = 5;
  std::int64_t maxBytes() const override { return limit; }
  void setMaxBytes(std::int64_t v) override { limit = v; }
  void clear() override { n = 0; }
  void clearLiveImages() override {}
  std::int64_t entries() const override { return n; }
  std::int64_t bytes() const override { return n * 10; }
  std::int64_t liveImages() const override { return 0; }
  std::int64_t pendingImages() const override { return 0; }
};

// The screens as the picture lock sees them: the cache, the video frames
// forgotten, the next frame posted.
struct PictureRig final : PictureScreens {
  PictureCache* shown = nullptr;
  int frames = 0;
  PictureCache* cache() override { return shown; }
  void forgetVideoFrames() override { ++frames; }
  void stopBlurs() override {}
  void forgetBlurs() override {}
  void afterNextFrame(std::function<void()> work) override { rt::post(std::move(work)); }
};

TEST_F(Guard, ThePictureLockKeepsTheFirstLimitAndTheShieldCounts) {
  Cache cache;
  auto rig = std::make_shared<PictureRig>();
  rig->shown = &cache;
  const int& frames = rig->frames;
  openPictures(*rig);
  EXPECT_EQ(cache.limit, 1000) << "opening when not shut changes nothing";
  shutPictures(rig);
  EXPECT_TRUE(picturesShut().value());
  EXPECT_EQ(cache.limit, 0);
  EXPECT_TRUE(picturesGone(*rig));
  cache.n = 2;  // a picture painted back meanwhile
  rt::drainPosted();
  EXPECT_TRUE(picturesGone(*rig)) << "emptied again after the next frame";
  shutPictures(rig);
  openPictures(*rig);
  EXPECT_EQ(cache.limit, 1000) << "shut, shut, open: the limit before the first shut";
  cache.limit = 0;
  keptCacheBytes().reset();
  shutPictures(rig);
  openPictures(*rig);
  EXPECT_EQ(cache.limit, kDefaultPictureCacheBytes);
  EXPECT_EQ(frames, 3);
  rt::drainPosted();

  { PinShield noHookYet; }
  int secret = 0;
  shieldHook() = [&](bool on) { secret += on ? 1 : -1; };
  {
    PinShield a;
    PinShield b;
    EXPECT_EQ(secret, 2);
  }
  EXPECT_EQ(secret, 0);
  shieldHook() = nullptr;
}

TEST_F(Guard, AShieldedBoxKeepsTheWindowSecretWhileItIsShown) {
  int secret = 0;
  shieldHook() = [&](bool on) { secret += on ? 1 : -1; };
  {
    ui::HeadlessHost host({200, 100});
    host.setRoot(pinShieldBox(ui::sizedBox(100, 40)));
    host.pump();
    EXPECT_EQ(secret, 1);
    host.setRoot(pinShieldBox(ui::sizedBox(120, 40)));
    host.pump();
    EXPECT_EQ(secret, 1) << "a rebuilt box keeps its one shield";
    host.setRoot(ui::sizedBox(100, 40));
    host.pump();
    EXPECT_EQ(secret, 0) << "gone with the box";
    host.setRoot(pinShieldBox(ui::sizedBox(100, 40)));
    host.pump();
    EXPECT_EQ(secret, 1);
  }
  EXPECT_EQ(secret, 0) << "the host's end disposes the box";
  shieldHook() = nullptr;
}

}  // namespace
}  // namespace velmo::vault::test
