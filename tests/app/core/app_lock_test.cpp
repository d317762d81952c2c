// The program's app lock: its gate over the navigator and the lock's facts and
// held work, over the process-wide lock state read from in-memory secure
// storage, drawn headless on the virtual clock.
#include "app/app_lock.h"

#include <chrono>
#include <thread>

#include "app/placeholders.h"
#include "core_fixture.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "vault/lock_guard.h"
#include "vault/lock_items.h"
#include "vault/lock_state.h"

namespace coretest {

class AppLockTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The lock state lives for the process: each case starts it unread.
    auto& s = vault::lockState();
    s.loaded = false;
    s.enabled = false;
    s.unreadable = false;
    s.locked = true;
    lock = programAppLock([] { return placeholderPage("LOCK SCREEN", ""); });
    host = std::make_unique<ui::HeadlessHost>(ui::Size{400, 300});
  }
  void TearDown() override {
    host.reset();
    CoreTest::TearDown();
  }
  // The application under the gate: a page that counts the taps reaching it.
  ui::El app() {
    return ui::make<ui::GestureDetector>(
        {.onTap = [this] { ++taps; }, .child = ui::expandBox(placeholderPage("APP", ""))});
  }
  // Frames until the stored lock state has been read (the secure store
  // answers from its own thread).
  void readState() {
    for (int i = 0; i < 2000 && !vault::lockState().loaded; ++i) {
      host->advance(16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host->advance(400);  // and the cover's fade
  }
  bool shows(const std::string& label) { return host->rectOfLabel(label).has_value(); }
  void tapMiddle() { host->tap({200, 150}); }

  std::shared_ptr<AppLock> lock;
  std::unique_ptr<ui::HeadlessHost> host;
  int taps = 0;
};

TEST_F(AppLockTest, WithTheLockOffTheCoverLiftsOnceTheStateIsReadAndWorkRunsAtOnce) {
  int early = 0;
  lock->afterUnlock([&] { ++early; });  // asked before the state was read: kept for the lift
  EXPECT_TRUE(lock->lockShut());
  host->setRoot(lock->lockGate(app()));
  readState();
  EXPECT_TRUE(vault::lockState().loaded);
  EXPECT_FALSE(lock->lockShut());
  EXPECT_FALSE(lock->lockFacts().locked && lock->lockFacts().enabled);
  EXPECT_TRUE(shows("APP"));
  EXPECT_FALSE(shows("LOCK SCREEN"));
  tapMiddle();
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(early, 1);
  int now = 0;
  lock->afterUnlock([&] { ++now; });
  host->advance(16);
  EXPECT_EQ(now, 1);
}

TEST_F(AppLockTest, ALockedApplicationStaysCoveredAndItsWorkWaitsForTheUnlock) {
  rt::detach(store->write(vault::items::kEnabled, rt::SecureString("true")), "enable");
  host->setRoot(lock->lockGate(app()));
  readState();
  ASSERT_TRUE(vault::lockState().loaded);
  EXPECT_TRUE(lock->lockFacts().enabled);
  EXPECT_TRUE(lock->lockShut());
  EXPECT_TRUE(lock->lockInFront());
  EXPECT_TRUE(shows("LOCK SCREEN"));
  EXPECT_FALSE(shows("APP"));  // not read by the screen reader under the cover
  tapMiddle();
  EXPECT_EQ(taps, 0);  // nor reached by a pointer
  int held = 0;
  lock->afterUnlock([&] { ++held; });
  host->advance(100);
  EXPECT_EQ(held, 0);

  int told = 0;
  auto listening = lock->listenLock([&] { ++told; });
  // The unlock: the cover fades, the application is reachable again and the
  // held work runs.
  vault::lockState().locked = false;
  vault::lockState().notifyListeners();
  EXPECT_GE(told, 1);
  host->advance(400);
  EXPECT_FALSE(lock->lockShut());
  EXPECT_TRUE(shows("APP"));
  EXPECT_FALSE(shows("LOCK SCREEN"));
  tapMiddle();
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(held, 1);
  vault::lockState().enabled = false;
}

TEST_F(AppLockTest, OnlyTheEverydaySideThatIsAlreadyOpenIsTakenWithoutTheVault) {
  auto normal = lock->sessionFor("normal", std::nullopt);
  host->advance(16);
  EXPECT_FALSE(normal.failed());
  // The vault and the decoy need the vault's side switch: refused, never
  // reported as switched.
  for (const char* side : {"vault", "decoy"}) {
    auto other = lock->sessionFor(side, std::nullopt);
    host->advance(16);
    EXPECT_TRUE(other.failed()) << side;
  }
}

}  // namespace coretest
