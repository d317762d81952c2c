// First-contact keys and the listener: relisten gaps, the deaf check, one
// listening pass at a time, the stuck map and the pair-seen set.
#include <gtest/gtest.h>

#include <vector>

#include "contacts/first_contact.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::contacts {
namespace {

using db::test::run;

class KeysFakeCore final : public FirstContactCore {
 public:
  int calls = 0;
  bool ok = false;
  // While set, a subscription stays unanswered until released with an answer.
  bool stall = false;
  std::vector<rt::Completer<std::string>> stalled;
  int relays = 3;
  Task<std::string> subscribeFirstContact(int, std::int64_t) override {
    calls++;
    if (stall) {
      stalled.emplace_back();
      return stalled.back().task();
    }
    return rt::ready(std::string(ok ? "ok" : "error: no relay"));
  }
  void release(const std::string& answer = "error: released") {
    for (auto& c : stalled) c.complete(answer);
    stalled.clear();
  }
  Task<int> firstContactRelays() override { return rt::ready(relays); }
};

class KeysFakeNeeds final : public FirstKeyNeeds {
 public:
  std::set<std::string> backPairedIds;
  bool quiet() override { return false; }
  bool linkedDevice() override { return false; }
  std::optional<std::string> devCardFc(const std::string& id) override {
    if (id == "dev:m1") return std::string(64, 'd');
    return std::nullopt;
  }
  bool devCardClaim(const std::string& id, const std::optional<std::string>& key) override {
    return id == "dev:m1" || (key && *key == std::string(64, 'd'));
  }
  Task<bool> backPairedOrVouched(std::string id) override { return rt::ready(backPairedIds.count(id) != 0); }
  bool routerKeeps(const std::string&) override { return false; }
  Task<bool> backPaired(std::string id) override { return rt::ready(backPairedIds.count(id) != 0); }
  void notify() override {}
};

// The memory store, with reads of one item failing while asked to.
class KeysFlakyStorage final : public rt::SecureStorage {
 public:
  rt::MemorySecureStorage inner;
  std::string failing;
  Task<std::optional<rt::SecureString>> read(std::string key) override {
    if (key == failing) throw std::runtime_error("KeyStoreStuck");
    return inner.read(std::move(key));
  }
  Task<void> write(std::string key, std::optional<rt::SecureString> value) override {
    return inner.write(std::move(key), std::move(value));
  }
  Task<void> remove(std::string key) override { return inner.remove(std::move(key)); }
  Task<void> deleteAll() override { return inner.deleteAll(); }
};

class FirstKeysTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    clock = std::make_unique<rt::ScopedVirtualClock>();
    DbTest::SetUp();
    core = std::make_shared<KeysFakeCore>();
    needs = std::make_shared<KeysFakeNeeds>();
    keys = std::make_unique<FirstKeys>(core, needs, &fails);
  }
  void TearDown() override {
    core->release();
    keys.reset();
    DbTest::TearDown();
    clock.reset();
  }
  std::string stored(const std::string& item) {
    auto v = run(rt::secureStorage().read(item));
    return v ? std::string(v->view()) : "<none>";
  }
  // Waits until the relisten timer is armed (the worker's answer has come back).
  void waitRelisten() {
    rt::pumpUntil([&] { return keys->relistenPending(); }, std::chrono::seconds(10));
    ASSERT_TRUE(keys->relistenPending());
  }
  std::unique_ptr<rt::ScopedVirtualClock> clock;
  messaging::FirstFails fails;
  std::shared_ptr<KeysFakeCore> core;
  std::shared_ptr<KeysFakeNeeds> needs;
  std::unique_ptr<FirstKeys> keys;
};

TEST_F(FirstKeysTest, FailedSubscriptionsAreRetriedAfter5_15_60And300Seconds) {
  run(keys->loadFirstContact());
  EXPECT_TRUE(keys->loaded());
  EXPECT_EQ(core->calls, 1);
  for (std::int64_t gap : {5'000, 15'000, 60'000, 300'000, 300'000}) {
    SCOPED_TRACE(gap);
    waitRelisten();
    const int before = core->calls;
    clock->get().advance(gap - 1);
    EXPECT_EQ(core->calls, before);
    clock->get().advance(1);
    rt::pumpUntil([&] { return core->calls == before + 1; }, std::chrono::seconds(10));
    EXPECT_EQ(core->calls, before + 1);
  }
  // A success resets the count.
  waitRelisten();
  core->ok = true;
  clock->get().advance(300'000);
  rt::pumpUntil([&] { return keys->listenFails() == 0; }, std::chrono::seconds(10));
  EXPECT_EQ(keys->listenFails(), 0);
  EXPECT_FALSE(keys->relistenPending());
}

TEST_F(FirstKeysTest, TheCheckListensAgainOnlyWhenDeafAndNothingIsPending) {
  core->ok = true;
  run(keys->loadFirstContact());
  EXPECT_EQ(core->calls, 1);
  run(keys->checkFirstListener());
  EXPECT_EQ(core->calls, 1);
  core->relays = 0;
  run(keys->checkFirstListener());
  EXPECT_EQ(core->calls, 2);
  EXPECT_EQ(fails.summary().substr(0, 4), "deaf");
  // While a relisten is pending the check does nothing.
  core->ok = false;
  run(keys->listenFirstContact());
  waitRelisten();
  const int before = core->calls;
  run(keys->checkFirstListener());
  EXPECT_EQ(core->calls, before);
}

TEST_F(FirstKeysTest, ListensWhileOneIsUnderWayJoinItAndItsAnswerCountsOnce) {
  core->ok = true;
  run(keys->loadFirstContact());
  ASSERT_EQ(core->calls, 1);
  core->stall = true;
  auto first = keys->listenFirstContact();
  auto second = keys->listenFirstContact();
  EXPECT_EQ(core->calls, 2);
  EXPECT_TRUE(keys->listenInFlight());
  // The 60 s check finds the address deaf but does not stack another call on the unanswered one.
  core->relays = 0;
  run(keys->checkFirstListener());
  EXPECT_EQ(core->calls, 2);
  // The core's wait ends at its own limit: that answer is one failure and arms one relisten.
  core->release("error: listen timeout");
  run(first);
  run(second);
  EXPECT_EQ(core->calls, 2);
  EXPECT_FALSE(keys->listenInFlight());
  EXPECT_TRUE(keys->relistenPending());
  EXPECT_EQ(keys->listenFails(), 1);
}

TEST_F(FirstKeysTest, AnUnreadableMapIsNeverOverwritten) {
  run(rt::secureStorage().write("peer_fc", rt::SecureString("{not json")));
  core->ok = true;
  run(keys->loadFirstContact());
  run(keys->rememberPeerFc("peer", std::string(64, 'f')));
  EXPECT_EQ(keys->peerFcFor("peer"), std::string(64, 'f'));
  run(keys->forgetPeerFc("peer"));
  EXPECT_FALSE(keys->hasFc("peer"));
  EXPECT_EQ(stored("peer_fc"), "{not json");
}

TEST_F(FirstKeysTest, KeysLearnedBeforeTheMapIsReadAreMergedIntoIt) {
  run(rt::secureStorage().write("peer_fc", rt::SecureString(R"({"a":"ka","b":"kb"})")));
  // Before the first load the stored map has not been read.
  run(rt::secureStorage().write("fc_counter", rt::SecureString("7")));
  run(keys->rememberPeerFc("c", "kc"));
  run(keys->forgetPeerFc("b"));
  EXPECT_EQ(stored("peer_fc"), R"({"a":"ka","b":"kb"})");
  core->ok = true;
  run(keys->loadFirstContact());
  EXPECT_EQ(keys->counter(), 7);
  EXPECT_EQ(stored("peer_fc"), R"({"a":"ka","c":"kc"})");
  EXPECT_EQ(keys->peerFcFor("a"), "ka");
  EXPECT_EQ(keys->fcNotedFor("c"), "kc");
}

TEST_F(FirstKeysTest, AnUnreadableCounterKeepsTheListenerOffUntilARetryReadsIt) {
  auto flaky = std::make_shared<KeysFlakyStorage>();
  flaky->failing = "fc_counter";
  rt::installSecureStorage(flaky);
  core->ok = true;
  run(keys->loadFirstContact());
  EXPECT_FALSE(keys->loaded());
  EXPECT_EQ(core->calls, 0);
  EXPECT_EQ(fails.summary().substr(0, 7), "counter");
  // Retries after 2 s, then 10 s; the check does not stack a load on a pending retry.
  run(keys->checkFirstListener());
  clock->get().advance(2'000);
  rt::pumpUntil([&] { return keys->loadRetryPending(); }, std::chrono::seconds(10));
  EXPECT_FALSE(keys->loaded());
  flaky->failing.clear();
  clock->get().advance(9'999);
  EXPECT_FALSE(keys->loaded());
  clock->get().advance(1);
  rt::pumpUntil([&] { return keys->loaded() && !keys->listenInFlight(); }, std::chrono::seconds(10));
  EXPECT_TRUE(keys->loaded());
  EXPECT_EQ(core->calls, 1);
}

TEST_F(FirstKeysTest, TheDevelopersCardAndTheMap) {
  core->ok = true;
  run(keys->loadFirstContact());
  EXPECT_EQ(keys->peerFcFor("dev:m1"), std::string(64, 'd'));
  EXPECT_FALSE(keys->peerFcFor("dev:other").has_value());
  run(keys->rememberPeerFc("dev:m1", std::string(64, 'e')));
  run(keys->rememberPeerFc("someone", std::string(64, 'd')));
  EXPECT_FALSE(keys->hasFc("someone"));
  run(keys->rememberPeerFc("peer", "abc"));
  EXPECT_EQ(stored("peer_fc"), R"({"peer":"abc"})");
}

TEST_F(FirstKeysTest, AnIdForgottenWhileThePairSetIsUnreadableGoesAtTheFirstGoodRead) {
  run(rt::secureStorage().write("pair_read", rt::SecureString("[broken")));
  run(keys->forgetPairSeen({"gone"}));
  EXPECT_FALSE(keys->pairSeen("gone"));
  run(rt::secureStorage().write("pair_read", rt::SecureString(R"(["gone","stays"])")));
  run(keys->notePairSeen("new"));
  EXPECT_TRUE(keys->pairSeen("stays"));
  EXPECT_TRUE(keys->pairSeen("new"));
  EXPECT_FALSE(keys->pairSeen("gone"));
  EXPECT_EQ(stored("pair_read"), R"(["new","stays"])");
}

}  // namespace
}  // namespace velmo::contacts
