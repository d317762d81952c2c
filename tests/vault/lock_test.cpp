// The lock state: try counters and their schedule, the PIN check's decisions
// and answer time, holds and locking, the load, PIN set-up and removal, the key
// and biometric steps on the desktop, and the older PIN forms.
#include <regex>

#include "tests/vault/lock_fakes.h"
#include "tests/vault/vault_fixture.h"
#include "vault/lock_guard.h"
#include "vault/lock_items.h"
#include "vault/lock_state.h"

namespace velmo::vault::test {
namespace {

class Lock : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    decoyReady() = false;
    lock_ = std::make_unique<LockState>(rig_.parts());
    lock_->vaultExists = [this] { return rt::ready(vaultOnDisk_); };
    lock_->openSession = [this](PinResult r, std::optional<rt::SecureString> key) -> Task<void> {
      opened_.push_back({r, key ? std::optional<std::string>(std::string(key->view())) : std::nullopt});
      if (failVaultOpen_ && key) return rt::failedWith<void>(db::StateError("no vault here"));
      if (r == PinResult::decoy) lock_->setInDecoy(true);
      return rt::ready();
    };
  }
  // Runs a task to its end, moving the virtual clock on as it waits.
  template <class T>
  auto drive(Task<T> t) {
    for (int i = 0; i < 100000 && !t.done(); ++i) {
      rt::drainPosted();
      if (t.done()) break;
      clock_->advance(10);
    }
    rt::drainPosted();
    EXPECT_TRUE(t.done());
    return t.get();
  }
  PinResult verify(const std::string& pin) { return drive(lock_->verifyPin(rt::SecureString(pin))); }
  bool setupApp(const std::string& pin) { return drive(lock_->setupPin(rt::SecureString(pin))); }
  void loaded() { drive(lock_->load()); }

  LockRig rig_;
  std::unique_ptr<LockState> lock_;
  bool vaultOnDisk_ = false;
  bool failVaultOpen_ = false;
  std::vector<std::pair<PinResult, std::optional<std::string>>> opened_;
};

TEST(LockCounters, TheHoldScheduleOfMissesInARow) {
  const std::map<int, std::int64_t> wanted = {
      {5, 30'000},      {10, 60'000},      {15, 120'000},     {20, 300'000},     {25, 600'000},
      {30, 1'200'000},  {35, 2'400'000},   {40, 4'800'000},   {45, 9'600'000},   {50, 19'200'000},
      {55, 28'800'000}, {60, 28'800'000},  {100, 28'800'000},
  };
  LockCounters c;
  for (int miss = 1; miss <= 100; ++miss) {
    const LockCounters next = c.miss(miss * 1000, 7);
    if (wanted.count(miss)) {
      EXPECT_EQ(next.holdLen, wanted.at(miss)) << miss;
      EXPECT_EQ(next.holdStart, miss * 1000);
      EXPECT_EQ(next.holdBoot, 7);
    } else {
      EXPECT_EQ(next.holdLen, c.holdLen) << "no new hold at miss " << miss;
    }
    c = next;
  }
}

TEST(LockCounters, ParseEncodeRemainingAndRebase) {
  LockCounters c{1, 2, 3, 4, 5, true, 0};
  EXPECT_EQ(c.encode(), R"({"r":1,"b":2,"hs":3,"hl":4,"hb":5,"q":true})");
  c.unavail = 2;
  EXPECT_EQ(LockCounters::parse(c.encode()), c);
  EXPECT_EQ(LockCounters::parse(std::nullopt), LockCounters::zero());
  EXPECT_EQ(LockCounters::parse(std::string("[1]")), LockCounters::damaged());
  EXPECT_EQ(LockCounters::parse(std::string("{\"q\":1,\"r\":2.7}")).run, 2);
  EXPECT_FALSE(LockCounters::parse(std::string("{\"q\":1}")).quiet);
  EXPECT_EQ(LockCounters::parse(std::string("{}")).holdBoot, -1);

  LockCounters held;
  held.holdStart = 1000;
  held.holdLen = 60'000;
  held.holdBoot = 3;
  EXPECT_EQ(held.remaining(31'000, 3), 30'000);
  EXPECT_EQ(held.remaining(500, 3), 60'000) << "an uptime that went back";
  EXPECT_EQ(held.remaining(90'000, 3), 0);
  EXPECT_EQ(held.remaining(31'000, 4), 60'000) << "another boot";
  const LockCounters r = held.rebased(5, 4);
  EXPECT_EQ(r.holdStart, 5);
  EXPECT_EQ(r.holdBoot, 4);
  EXPECT_EQ(held.rebased(5, 3), held);

  LockCounters u;
  for (int i = 0; i < 4; ++i) u = u.unanswered(0, 1);
  EXPECT_EQ(u.holdLen, 0);
  u = u.unanswered(100, 1);
  EXPECT_EQ(u.holdLen, 30'000);
  EXPECT_EQ(u.run, 0);
  EXPECT_EQ(u.answered().unavail, 0);
}

TEST(LockCounters, HoldTexts) {
  EXPECT_EQ(tooManyTriesLine(89'500), "Too many tries · 90s");
  EXPECT_EQ(tooManyTriesLine(90'000), "Too many tries · 1:31");
  EXPECT_EQ(tooManyTriesLine(3'599'000), "Too many tries · 1:00:00");
  EXPECT_EQ(tooManyTriesLine(0), "Too many tries · 1s");
}

TEST_F(Lock, AWipePinIsHonouredDuringAHoldAndOtherPinsAreThrottled) {
  loaded();
  ASSERT_TRUE(setupApp("1111"));
  ASSERT_TRUE(drive(lock_->setupPanicPin(rt::SecureString("9999"))));
  // The wipe PIN's set-up counted one try: four misses make the fifth, which holds 30 s.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(verify("0000"), PinResult::invalid);
  EXPECT_GT(lock_->throttleLeftMs(), 0);
  EXPECT_LE(lock_->throttleLeftMs(), 30'000);
  const LockCounters before = lock_->counters;
  EXPECT_EQ(verify("1111"), PinResult::throttled);
  EXPECT_EQ(lock_->counters.run, before.run) << "a throttled app PIN resets nothing";
  EXPECT_EQ(verify("9999"), PinResult::panic);
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(rig_.store->get(items::kState), lock_->counters.encode()) << "every verify writes the counters";
}

TEST_F(Lock, ADecoyPinKeepsTheBudgetAndInterleavesTheHolds) {
  loaded();
  ASSERT_TRUE(setupApp("1111"));
  ASSERT_TRUE(drive(lock_->setupDecoyPin(rt::SecureString("2222"))));
  // The decoy PIN counts only while the decoy container is open.
  EXPECT_EQ(verify("2222"), PinResult::invalid);
  lock_->counters = LockCounters::zero();
  decoyReady() = true;
  // Each miss an hour after the last, so that no hold keeps a miss from counting.
  auto miss = [&] {
    rig_.clock->uptime += 3'600'000;
    EXPECT_EQ(verify("0000"), PinResult::invalid);
  };
  for (int i = 0; i < 7; ++i) miss();
  rig_.clock->uptime += 3'600'000;
  EXPECT_EQ(verify("2222"), PinResult::decoy);
  EXPECT_EQ(lock_->counters.run, 0);
  EXPECT_EQ(lock_->counters.budget, 7);
  EXPECT_TRUE(lock_->counters.quiet);
  EXPECT_EQ(lock_->counters.holdLen, 0);
  EXPECT_FALSE(lock_->locked);
  for (int i = 0; i < 3; ++i) verify("0000");
  EXPECT_EQ(lock_->throttleLeftMs(), 0) << "run 3: no hold";
  EXPECT_EQ(lock_->counters.budget, 10);
  for (int i = 0; i < 9; ++i) miss();
  EXPECT_EQ(lock_->counters.budget, 19);
  miss();
  EXPECT_EQ(lock_->counters.run, 13);
  EXPECT_EQ(lock_->counters.holdLen, 300'000) << "the budget hold at the 20th miss since the app PIN";
  EXPECT_EQ(verify("1111"), PinResult::throttled);
  rig_.clock->uptime += 300'000;
  EXPECT_EQ(verify("1111"), PinResult::normal);
  EXPECT_EQ(lock_->counters, LockCounters::zero());
}

TEST_F(Lock, EmptyAndNulPinsAreMissesAndVaultPinsCarryTheirKey) {
  loaded();
  ASSERT_TRUE(setupApp("1111"));
  EXPECT_EQ(verify(""), PinResult::invalid);
  EXPECT_EQ(verify(std::string("12\0" "34", 5)), PinResult::invalid);
  EXPECT_EQ(lock_->counters.run, 2) << "the first app PIN counted no try";
  EXPECT_EQ(rig_.engine->checks, 0) << "neither reached the engine";

  const std::string key(64, 'b');
  ASSERT_TRUE(drive(lock_->setupVaultPin(rt::SecureString("7777"), rt::SecureString(key))));
  EXPECT_EQ(verify("7777"), PinResult::vault);
  ASSERT_FALSE(opened_.empty());
  EXPECT_EQ(opened_.back().first, PinResult::vault);
  EXPECT_EQ(opened_.back().second, key);

  // A vault PIN whose vault does not open still opens the everyday side.
  failVaultOpen_ = true;
  opened_.clear();
  EXPECT_EQ(verify("7777"), PinResult::normal);
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[1].first, PinResult::normal);
  EXPECT_FALSE(opened_[1].second);
}

TEST_F(Lock, TheDecoyVaultPinOpensTheDecoyWithItsKeyAndAnEmptyVaultKeyOpensEveryday) {
  loaded();
  ASSERT_TRUE(setupApp("1111"));
  decoyReady() = true;
  std::string dv = kDecoyVaultId;
  ASSERT_TRUE(drive(lock_->setupVaultPin(rt::SecureString("4444"), rt::SecureString(std::string(64, 'c')), &dv)));
  EXPECT_EQ(verify("4444"), PinResult::decoy);
  EXPECT_EQ(opened_.back().second, std::string(64, 'c'));

  // An answer with an empty vault key gives the everyday side.
  EXPECT_EQ(drive(lock_->open(PinResult::vault, rt::SecureString())), PinResult::normal);
  EXPECT_EQ(opened_.back().first, PinResult::normal);
  EXPECT_EQ(drive(lock_->open(PinResult::decoy, rt::SecureString())), PinResult::decoy);
}

TEST_F(Lock, EveryVerifyTakesAtLeastTheMinimumAnswerTime) {
  loaded();
  ASSERT_TRUE(setupApp("1111"));
  for (const char* pin : {"1111", "0000"}) {
    const std::int64_t start = rt::appClock().monoMs();
    verify(pin);
    EXPECT_GE(rt::appClock().monoMs() - start, 450) << pin;
    EXPECT_LT(rt::appClock().monoMs() - start, 500) << pin;
  }
  // A slow check raises the floor (its cost plus 225 ms), at most to 2.225 s.
  rig_.engine->checkTakesMs = 1000;
  const std::int64_t start = rt::appClock().monoMs();
  verify("0000");
  EXPECT_GE(rt::appClock().monoMs() - start, 1225);
  EXPECT_EQ(lock_->checkCostMs, 1000);
  rig_.engine->checkTakesMs = 5000;
  verify("0000");
  EXPECT_EQ(lock_->checkCostMs, 2000);
}

TEST_F(Lock, ADesktopRestartMeasuresAHoldFromTheRestartNotFromAnOldUptime) {
  loaded();
  rig_.clock->boot = 111;
  rig_.clock->uptime = 100 * 3'600'000LL;
  LockCounters c;
  c.run = 54;
  c.budget = 54;
  lock_->counters = c;
  verify("0000");
  EXPECT_EQ(lock_->counters.holdLen, 28'800'000);
  // The computer restarts: a new boot at uptime 1 h.
  rig_.clock->boot = 222;
  rig_.clock->uptime = 3'600'000;
  EXPECT_EQ(verify("0000"), PinResult::throttled);
  EXPECT_EQ(lock_->counters.holdStart, 3'600'000) << "rebased to the new boot";
  rig_.clock->uptime = 3'600'000 + 28'800'000;
  EXPECT_NE(verify("0000"), PinResult::throttled) << "8 h after the restart the hold is over";
}

TEST_F(Lock, ADamagedStateItemImposesAFiveMinuteHold) {
  rig_.store->items[items::kEnabled] = "true";
  rig_.store->items[items::kState] = "not json";
  rig_.clock->uptime = 0;
  loaded();
  EXPECT_EQ(lock_->counters.holdLen, 300'000);
  EXPECT_EQ(lock_->counters.budget, 20);
  EXPECT_EQ(lock_->throttleLeftMs(), 300'000);
}

TEST_F(Lock, LoadSettlesTheCoverAndRetriesAFailingStore) {
  loaded();
  EXPECT_TRUE(lock_->loaded);
  EXPECT_FALSE(lock_->locked) << "without the lock the application starts unlocked";
  lock_->leaving();
  EXPECT_FALSE(lock_->locked);

  LockRig rig2;
  rig2.store->failReads = true;
  LockState s(rig2.parts());
  drive(s.load());
  EXPECT_TRUE(s.unreadable);
  EXPECT_TRUE(s.locked);
  EXPECT_TRUE(s.loaded);
  EXPECT_TRUE(hasNote("lock: storage read failed: "));
  rig2.store->failReads = false;
  clock_->advance(2000);
  for (int i = 0; i < 50 && s.unreadable; ++i) {
    rt::drainPosted();
    clock_->advance(10);
  }
  EXPECT_FALSE(s.unreadable);
  EXPECT_FALSE(s.locked);
}

TEST_F(Lock, OldTryItemsBecomeCountersAndGo) {
  rig_.store->items[items::kMisses] = "3";
  rig_.store->items[items::kUntil] = std::to_string(rt::appClock().nowMs() + 60'000);
  loaded();
  EXPECT_EQ(lock_->counters.run, 3);
  EXPECT_EQ(lock_->counters.budget, 3);
  EXPECT_NEAR(static_cast<double>(lock_->counters.holdLen), 60'000, 100);
  EXPECT_EQ(rig_.store->get(items::kMisses), "<none>");
  EXPECT_EQ(rig_.store->get(items::kUntil), "<none>");
}

TEST_F(Lock, LeavingLocksOnceAndHoldsKeepOutsideActionsUnlocked) {
  rig_.store->items[items::kEnabled] = "true";
  loaded();
  ASSERT_TRUE(lock_->locked);
  lock_->locked = false;
  int notices = 0;
  auto l = rt::listen(*lock_, [&] { ++notices; });
  lock_->leaving();
  EXPECT_TRUE(lock_->locked);
  EXPECT_EQ(notices, 1);
  lock_->leaving();
  EXPECT_EQ(notices, 1);

  // A picker under a hold: leaving does not lock; coming back within the hold does not either.
  lock_->locked = false;
  rt::Completer<void> picker;
  auto held = lock_->hold<void>([picker] { return picker.task(); });
  rt::drainPosted();
  lock_->leaving();
  EXPECT_FALSE(lock_->locked);
  lock_->returned();
  EXPECT_FALSE(lock_->locked);
  // More than 300 s in: leaving and coming back locks.
  clock_->advance(301'000);
  lock_->leaving();
  lock_->returned();
  EXPECT_TRUE(lock_->locked);
  picker.complete();
  drive(held);

  // Two holds in a row: the first's release does not end the second.
  lock_->locked = false;
  drive(lock_->hold<void>([] { return rt::ready(); }));
  rt::Completer<void> second;
  auto h2 = lock_->hold<void>([second] { return second.task(); });
  rt::drainPosted();
  clock_->advance(2500);
  EXPECT_TRUE(lock_->holding());
  second.complete();
  drive(h2);
  clock_->advance(2100);
  EXPECT_FALSE(lock_->holding());
}

TEST_F(Lock, LeftBreaksAHoldAndASideChangeDropsItsResult) {
  rig_.store->items[items::kEnabled] = "true";
  loaded();
  LockGuard guard([this] { return lock_->locked; });
  lock_->lifts = &guard;
  lock_->locked = false;
  int swept = 0;
  lock_->sweepPicked = [&] { ++swept; };
  rt::Completer<int> picker;
  auto held = lock_->hold<int>([picker] { return picker.task(); });
  rt::drainPosted();
  lock_->left();
  EXPECT_TRUE(lock_->locked);
  picker.complete(5);
  rt::drainPosted();
  EXPECT_FALSE(held.done()) << "the caller waits for the next unlock";
  lock_->setInDecoy(true);
  lock_->locked = false;
  guard.lifted();
  rt::drainPosted();
  ASSERT_TRUE(held.done());
  EXPECT_THROW(held.get(), LockDropped);
  EXPECT_EQ(swept, 1);
  lock_->lifts = nullptr;
}

TEST_F(Lock, SetUpsCountTriesAndCollisionsDependOnTheSide) {
  loaded();
  int hidden = 0;
  lock_->hideNotifContent = [&] {
    ++hidden;
    return rt::ready();
  };
  ASSERT_TRUE(setupApp("1111"));
  EXPECT_EQ(lock_->counters.run, 0) << "the first app PIN counts no try";
  EXPECT_TRUE(lock_->enabled);
  EXPECT_EQ(rig_.store->get(items::kEnabled), "true");
  EXPECT_EQ(rig_.store->get(items::kSetApp), "true");
  EXPECT_EQ(rig_.store->get(items::kCard), "0");
  EXPECT_EQ(hidden, 1);
  const std::string table = *lock_->table;
  EXPECT_FALSE(drive(lock_->setupPanicPin(rt::SecureString("1111")))) << "a collision outside the decoy";
  EXPECT_EQ(*lock_->table, table);
  EXPECT_EQ(lock_->counters.run, 1);
  EXPECT_EQ(lock_->pinNotTakenLine(), "Pick a different PIN");
  ASSERT_TRUE(setupApp("1212"));
  EXPECT_EQ(hidden, 1) << "setting the app PIN again leaves the notification setting alone";
  for (int i = 0; i < 3; ++i) drive(lock_->setupPanicPin(rt::SecureString("3" + std::to_string(i) + "33")));
  EXPECT_GT(lock_->throttleLeftMs(), 0) << "five set-up tries bring a 30 s hold";
  EXPECT_FALSE(setupApp("5656"));
  EXPECT_NE(lock_->pinNotTakenLine().find("Too many tries"), std::string::npos);

  // Inside the decoy a collision counts as set, and the table is written back unchanged.
  rt::Timer t;
  rig_.clock->uptime += 10 * 3'600'000;
  lock_->setInDecoy(true);
  const std::string before = *lock_->table;
  EXPECT_TRUE(drive(lock_->setupPanicPin(rt::SecureString("1212"))));
  EXPECT_EQ(rig_.store->get(items::kTable), before);
}

TEST_F(Lock, VaultPinRulesAndSlotErrors) {
  loaded();
  EXPECT_EQ(errorOf(lock_->setupVaultPin(rt::SecureString("1"), rt::SecureString(std::string(64, 'a')))),
            "no app lock");
  ASSERT_TRUE(setupApp("1111"));
  EXPECT_EQ(errorOf(lock_->setupVaultPin(rt::SecureString("1"), rt::SecureString(std::string(63, 'a')))),
            "a vault key is 64 hex characters");
  EXPECT_TRUE(drive(lock_->setupVaultPin(rt::SecureString("7777"), rt::SecureString(std::string(64, 'A')))));
  const std::string everyday = kEverydayId;
  EXPECT_EQ(errorOf(lock_->clearVault(&everyday)), std::string(kEverydayId) + " is not a vault");
  rig_.clock->uptime += 3'600'000;
  EXPECT_TRUE(drive(lock_->rewrapVaultPin(rt::SecureString("7777"), rt::SecureString("8888"))));
  EXPECT_EQ(verify("8888"), PinResult::vault);
  drive(lock_->clearVault());
  EXPECT_EQ(verify("8888"), PinResult::invalid);
}

TEST_F(Lock, TurningTheLockOffRemovesEveryItemButRefusesWhileAVaultExists) {
  loaded();
  ASSERT_TRUE(setupApp("1111"));
  drive(lock_->setupVaultPin(rt::SecureString("7777"), rt::SecureString(std::string(64, 'a'))));
  vaultOnDisk_ = true;
  EXPECT_EQ(errorOf(lock_->disable()), "remove the vault first");
  EXPECT_TRUE(lock_->table.has_value());
  EXPECT_NE(rig_.store->get(items::kTable), "<none>");

  vaultOnDisk_ = false;
  rig_.store->items["wrem.lock.other"] = "kept";
  rig_.store->items[items::kPinHash] = "h";
  drive(lock_->disable());
  EXPECT_FALSE(lock_->enabled);
  EXPECT_FALSE(lock_->table);
  for (const auto& [k, v] : rig_.store->items) EXPECT_EQ(k, "wrem.lock.other");

  // Inside the decoy nothing is deleted; the decoy side then never locks.
  ASSERT_TRUE(setupApp("2121"));
  lock_->setInDecoy(true);
  const auto items = rig_.store->items;
  drive(lock_->disable());
  EXPECT_EQ(rig_.store->items, items);
  EXPECT_TRUE(lock_->decoyLockOff);
  lock_->locked = false;
  lock_->leaving();
  EXPECT_FALSE(lock_->locked);
}

TEST_F(Lock, ConfirmingTheCurrentPin) {
  loaded();
  ASSERT_TRUE(setupApp("1111"));
  drive(lock_->setupPanicPin(rt::SecureString("9999")));
  drive(lock_->setupVaultPin(rt::SecureString("7777"), rt::SecureString(std::string(64, 'a'))));
  EXPECT_EQ(drive(lock_->confirmPin(rt::SecureString("1111"))), PinResult::normal);
  EXPECT_EQ(drive(lock_->confirmPin(rt::SecureString("0000"))), PinResult::invalid);
  lock_->setInVault(true);
  EXPECT_EQ(drive(lock_->confirmPin(rt::SecureString("1111"), true)), PinResult::invalid)
      << "changing the vault PIN takes only the vault PIN";
  EXPECT_EQ(drive(lock_->confirmPin(rt::SecureString("7777"), true)), PinResult::normal);
  EXPECT_EQ(drive(lock_->confirmPin(rt::SecureString("1111"))), PinResult::normal);
  lock_->counters = LockCounters{4, 4, rig_.clock->uptime, 60'000, rig_.clock->boot, false, 0};
  EXPECT_EQ(drive(lock_->confirmPin(rt::SecureString("9999"))), PinResult::panic);
  EXPECT_EQ(drive(lock_->confirmPin(rt::SecureString("1111"))), PinResult::throttled);
}

TEST_F(Lock, OnTheDesktopThereIsNoKeyNoCardAndNoBiometricCall) {
  auto bio = std::make_shared<RecordingBio>();
  loaded();
  ASSERT_TRUE(setupApp("1111"));
  for (int i = 0; i < 3; ++i) verify("0000");
  EXPECT_FALSE(lock_->macFn());
  EXPECT_FALSE(lock_->keyNote);
  EXPECT_FALSE(drive(lock_->recheckLost()));
  drive(lock_->recheckKey());
  EXPECT_FALSE(lock_->keyNote);
  EXPECT_FALSE(lock_->updateCard());
  EXPECT_EQ(drive(lock_->cardTry(rt::SecureString("1111"))), CardAnswer::unavailable);
  EXPECT_FALSE(lock_->fingerHere);
  EXPECT_FALSE(lock_->fingerOffered());
  EXPECT_FALSE(lock_->biometric());
  EXPECT_FALSE(drive(lock_->tryBiometric()));
  db::setDesktopNaming(true);
  EXPECT_NE(dynamic_cast<DesktopLockBio*>(LockParts::program().bio.get()), nullptr);
}

TEST_F(Lock, BiometricUnlockWhereAPlatformOffersIt) {
  auto bio = std::make_shared<RecordingBio>();
  rig_.bio = bio;
  lock_ = std::make_unique<LockState>(rig_.parts());
  lock_->openSession = [](PinResult, std::optional<rt::SecureString>) { return rt::ready(); };
  rig_.store->items[items::kEnabled] = "true";
  loaded();
  EXPECT_TRUE(lock_->fingerHere);
  ASSERT_TRUE(drive(lock_->setBiometric(true)));
  EXPECT_EQ(rig_.store->get(items::kBiometricSeal), std::string("seal-for-") + kEverydayId);
  lock_->locked = true;
  bio->nextUnlock.answer = "error";
  EXPECT_FALSE(drive(lock_->tryBiometric()));
  EXPECT_EQ(lock_->fingerNote, FingerNote::tryAgain);
  EXPECT_FALSE(drive(lock_->tryBiometric()));
  bio->nextUnlock.answer = "cancel";
  EXPECT_FALSE(drive(lock_->tryBiometric()));
  EXPECT_EQ(lock_->fingerMisses, 2) << "cancel keeps the count";
  bio->nextUnlock.answer = "error";
  EXPECT_FALSE(drive(lock_->tryBiometric()));
  EXPECT_TRUE(lock_->fingerBroken);
  EXPECT_FALSE(lock_->fingerNote);
  lock_->fingerBroken = false;
  bio->nextUnlock = BioOpened{"ok", std::string(kEverydayId), std::nullopt};
  EXPECT_TRUE(drive(lock_->tryBiometric()));
  EXPECT_FALSE(lock_->locked);
  // An answer naming the everyday container while a decoy exists turns the key off.
  lock_->locked = true;
  lock_->decoyMade = true;
  lock_->innerDecoy = false;
  EXPECT_FALSE(drive(lock_->setBiometric(true))) << "the side has a decoy PIN";
  lock_->decoyMade = false;
  ASSERT_TRUE(drive(lock_->setBiometric(true)));
  lock_->decoyMade = true;
  EXPECT_FALSE(drive(lock_->tryBiometric()));
}

TEST_F(Lock, OldHashesGoOnceTheirPinsLiveInTheTable) {
  rig_.store->items[items::kEnabled] = "true";
  rig_.store->items[items::kSetApp] = "true";
  rig_.store->items[items::kPinHash] = "ah";
  rig_.store->items[items::kPinSalt] = "as";
  rig_.store->items[items::kPanicHash] = "wh";
  rig_.store->items[items::kPanicSalt] = "ws";
  rig_.store->items[items::kTable] = R"({"v":2,"n":8,"e":[null,null,null,null,null,null,null]})";
  loaded();
  EXPECT_EQ(rig_.store->get(items::kPinHash), "<none>");
  EXPECT_EQ(rig_.store->get(items::kPanicHash), "<none>") << "the wipe PIN is off";
  EXPECT_EQ(rig_.store->get(items::kCard), "1") << "a version 2 table marks the card";
  const std::string legacy = lock_->legacyFor();
  EXPECT_EQ(legacy, R"({"as":"","ah":"","ws":"","wh":""})");

  LockRig rig3;
  rig3.store->items[items::kTable] = R"({"v":3,"n":8,"e":[null,null,null,null,null,null,null]})";
  LockState s3(rig3.parts());
  drive(s3.load());
  EXPECT_EQ(rig3.store->get(items::kCard), "<none>");
  EXPECT_EQ(s3.legacyFor(), R"({"as":"","ah":"","ws":"","wh":"","am":{"i":0,"k":1,"c":"00000000000000000000000000000001"}})");
}

TEST_F(Lock, QuietFlagAndTableItemReads) {
  FakeLockStore s;
  EXPECT_EQ(drive(quietRead(s)), false);
  s.items[items::kState] = R"({"q":true})";
  EXPECT_EQ(drive(quietRead(s)), true);
  s.failReads = true;
  EXPECT_EQ(drive(quietRead(s)), std::nullopt);
  EXPECT_TRUE(drive(quietNow(&s)));
  EXPECT_FALSE(drive(pinTableKept()));
  putItem(items::kTable, "{}");
  EXPECT_TRUE(drive(pinTableKept()));
}

}  // namespace
}  // namespace velmo::vault::test
