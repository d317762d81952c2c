// The listener over the engine's own-address call: a core that hangs keeps one
// call in flight past every wait's limit, so the relistens join it instead of
// stacking calls on the core; once it has ended, the next relisten calls anew.
#include <gtest/gtest.h>

#include <chrono>

#include "contacts/first_contact.h"
#include "engine/first_contact.h"
#include "engine/wrem_engine.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/worker.h"
#include "tests/engine/net2/net2_fixture.h"

namespace velmo::contacts {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSubscribe = "WremNostrSubscribeFirstContact";

// The own address as the application serves it: the engine's task.
class EngineListenCore final : public FirstContactCore {
 public:
  Task<std::string> subscribeFirstContact(int slot, std::int64_t counter) override {
    return engine::subscribeFirstContact(engine::_engine(), slot, static_cast<std::int32_t>(counter));
  }
  Task<int> firstContactRelays() override { return rt::ready(0); }
};

class EngineListenNeeds final : public FirstKeyNeeds {
 public:
  bool quiet() override { return false; }
  bool linkedDevice() override { return false; }
  std::optional<std::string> devCardFc(const std::string&) override { return std::nullopt; }
  bool devCardClaim(const std::string&, const std::optional<std::string>&) override { return false; }
  Task<bool> backPairedOrVouched(std::string) override { return rt::ready(false); }
  bool routerKeeps(const std::string&) override { return false; }
  Task<bool> backPaired(std::string) override { return rt::ready(false); }
  void notify() override {}
};

class FirstKeysOverEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.reset();
    velmo::setWremLibraryForTesting(core_.handle());
  }
  void TearDown() override {
    core_.release();
    keys.reset();
    ASSERT_TRUE(rt::waitWorkersIdle(10s));
    rt::drainPosted();
    engine::forgetFirstContactListenForTesting();
    engine::forgetEngineForTesting();
    velmo::setWremLibraryForTesting(nullptr);
  }
  engine::net2test::FakeNet2 core_{"fake_knock_wrem.so"};
  messaging::FirstFails fails;
  std::unique_ptr<FirstKeys> keys;
};

TEST_F(FirstKeysOverEngine, AHungSubscriptionIsJoinedByTheRelistensUntilItEnds) {
  rt::ScopedVirtualClock vc;
  core_.answer(kSubscribe, "<hang>");
  keys = std::make_unique<FirstKeys>(std::make_shared<EngineListenCore>(), std::make_shared<EngineListenNeeds>(),
                                     &fails);
  const int before = rt::liveWorkers();
  auto first = keys->listenFirstContact();
  ASSERT_TRUE(rt::pumpUntil([&] { return core_.calls(kSubscribe) == 1; }, 10s));
  // Each wait ends at the engine's limit and counts as a failure; the relisten
  // that follows waits on the call still with the core.
  for (std::int64_t gap : {5'000, 15'000, 60'000}) {
    SCOPED_TRACE(gap);
    vc->advance(engine::kFirstContactListenLimitMs);
    ASSERT_TRUE(rt::pumpUntil([&] { return keys->relistenPending(); }, 10s));
    vc->advance(gap);
    EXPECT_TRUE(keys->listenInFlight());
    EXPECT_EQ(rt::liveWorkers(), before + 1);
  }
  EXPECT_TRUE(first.done());
  EXPECT_EQ(keys->listenFails(), 3);
  // The core answers at last (a failure here too); the relisten after it is a call of its own.
  core_.release();
  ASSERT_TRUE(rt::pumpUntil([&] { return !keys->listenInFlight() && keys->relistenPending(); }, 10s));
  EXPECT_EQ(keys->listenFails(), 4);
  EXPECT_EQ(core_.calls(kSubscribe), 1);
  core_.answer(kSubscribe, "ok");
  vc->advance(300'000);
  ASSERT_TRUE(rt::pumpUntil([&] { return keys->listenFails() == 0; }, 10s));
  EXPECT_EQ(core_.calls(kSubscribe), 2);
  EXPECT_EQ(core_.lastArgs(kSubscribe), "0|0");
  keys.reset();
}

}  // namespace
}  // namespace velmo::contacts
