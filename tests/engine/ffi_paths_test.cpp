// The worker call paths against the fake core: signatures by argument count,
// time limits and their texts, late answers, and the zeroing of argument copies.
#include "engine/ffi_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>

#include "app/db/dropped_hellos.h"
#include "engine/relay_traffic.h"
#include "runtime/native_text.h"
#include "runtime/worker.h"
#include "tests/support/fake_core.h"

using namespace velmo;
using namespace std::chrono_literals;

namespace {
// Watches every argument copy: records whether its bytes were zero at release.
std::mutex g_mu;
std::map<char*, std::size_t> g_copies;
int g_released = 0;
int g_released_zeroed = 0;

char* watchAlloc(std::size_t n) {
  char* p = static_cast<char*>(std::malloc(n));
  std::lock_guard<std::mutex> l(g_mu);
  g_copies[p] = n - 1;
  return p;
}
void watchRelease(char* p) {
  std::lock_guard<std::mutex> l(g_mu);
  auto it = g_copies.find(p);
  bool zero = true;
  for (std::size_t i = 0; it != g_copies.end() && i < it->second; ++i) zero = zero && p[i] == 0;
  g_released++;
  if (zero) g_released_zeroed++;
  g_copies.erase(p);
  std::free(p);
}
}  // namespace

class FfiPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.reset();
    setWremLibraryForTesting(core_.handle());
    engine::setArgAllocatorForTesting({watchAlloc, watchRelease});
    std::lock_guard<std::mutex> l(g_mu);
    g_released = g_released_zeroed = 0;
  }
  void TearDown() override {
    ASSERT_TRUE(rt::waitWorkersIdle(10s));
    rt::drainPosted();
    engine::setArgAllocatorForTesting({});
    setWremLibraryForTesting(nullptr);
  }
  std::string run(rt::Task<std::string> t) { return rt::waitFor(t, 10s); }
  velmo::testing::FakeCore core_;
};

TEST_F(FfiPaths, TheNumberOfTextsChoosesTheSignature) {
  EXPECT_EQ(run(engine::coreCallOnWorker("FakeZero", {}, 10'000)), "zero");
  EXPECT_EQ(run(engine::coreCallOnWorker("FakeOne", {"é"}, 10'000)), "one é");
  EXPECT_EQ(run(engine::coreCallOnWorker("FakeTwo", {"", "b"}, 10'000)), "two |b");  // empty, never null
  EXPECT_EQ(run(engine::coreCallOnWorker("FakeThree", {"a", "b", "c"}, 10'000)), "three a|b|c");
  EXPECT_EQ(run(engine::roomCallOnWorker("FakeFour", {"1", "2", "3", "4"})), "four 1|2|3|4");
  EXPECT_EQ(run(engine::identityCallOnWorker("FakeIdent", 7, {"key", "seed"})), "ident 7 key|seed");
  EXPECT_EQ(core_.live(), 0);
  EXPECT_EQ(core_.frees(), 6);
}

TEST_F(FfiPaths, SendAndSubscribeChooseTheirExports) {
  EXPECT_EQ(run(engine::sendOnWorker({"dest", "payload", false, 2, true})), "relay 2 dest payload");
  EXPECT_EQ(run(engine::sendOnWorker({"dest", "payload", true, 2, true})), "hidden 2 dest payload");
  EXPECT_EQ(run(engine::sendOnWorker({"abc.onion", "frame", true, 2, false})), "onion abc.onion frame");
  EXPECT_EQ(run(engine::firstContactSendOnWorker(1, "d", "fc", "p")), "fc 1 d fc p");
  EXPECT_EQ(run(engine::subscribeOnWorker(0, "k")), "sub 0 k");
  EXPECT_EQ(run(engine::subscribeOnWorker(0, "k", true)), "subnew 0 k");
  EXPECT_EQ(run(engine::subscribeOnWorker(0, "k", false, true)), "subhid 0 k");
  EXPECT_EQ(run(engine::subscribeOnWorker(0, "k", true, true)), "subhidnew 0 k");
  EXPECT_EQ(run(engine::startListenerOnWorker("/run/x")), "listen /run/x");
}

TEST_F(FfiPaths, ALimitThatPassesAnswersTheTimeoutTextAndTheLateAnswerIsDropped) {
  rt::ScopedVirtualClock vc;
  auto files = engine::coreCallOnWorker("FakeSlow", {"x"}, 7'200'000, "files");
  auto registry = engine::coreCallOnWorker("FakeSlow", {"y"}, 75'000);
  vc->advance(75'000);
  ASSERT_TRUE(registry.done());
  EXPECT_EQ(registry.get(), "error: registry timeout");
  EXPECT_FALSE(files.done());
  vc->advance(7'200'000 - 75'000);
  EXPECT_EQ(files.get(), "error: files timeout");
  core_.openGate();
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  EXPECT_EQ(files.get(), "error: files timeout");
  EXPECT_EQ(core_.live(), 0);  // the late answers were still released
}

TEST_F(FfiPaths, MissingExportsFailTheCallNotTheProcess) {
  auto t = engine::coreCallOnWorker("WremNoSuchThing", {"a"}, 10'000);
  EXPECT_THROW(run(t), engine::LookupError);
  EXPECT_THROW(run(engine::identityCallOnWorker("WremNoSuchThing", 0, {"secret"})), engine::LookupError);
  EXPECT_EQ(run(engine::coreCallOnWorker("FakeZero", {}, 10'000)), "zero");
}

TEST_F(FfiPaths, SecretPathsZeroTheirCopiesAlsoWhenTheCallFails) {
  EXPECT_EQ(run(engine::identityCallOnWorker("FakeIdent", 0, {"priv", "seed"})), "ident 0 priv|seed");
  EXPECT_THROW(run(engine::identityCallOnWorker("FakeBadAddress2", 0, {"priv", "seed"})), StateError);
  EXPECT_THROW(run(engine::roomCallOnWorker("FakeBadAddress", {"roomkey"})), StateError);
  EXPECT_THROW(run(engine::identityCallOnWorker("WremMissing", 0, {"priv"})), engine::LookupError);
  std::lock_guard<std::mutex> l(g_mu);
  EXPECT_EQ(g_released, 6);
  EXPECT_EQ(g_released_zeroed, 6);
}

TEST_F(FfiPaths, RelayPathsZeroTheirCopiesForTheyMayCarryAPairSeed) {
  const std::string seeded = std::string(64, 'd') + "." + std::string(64, 'a');
  EXPECT_EQ(run(engine::sendOnWorker({seeded, "payload", false, 2, true})), "relay 2 " + seeded + " payload");
  EXPECT_EQ(run(engine::firstContactSendOnWorker(1, seeded, "fc", "p")), "fc 1 " + seeded + " fc p");
  EXPECT_EQ(run(engine::subscribeOnWorker(0, seeded, true, true)), "subhidnew 0 " + seeded);
  std::lock_guard<std::mutex> l(g_mu);
  EXPECT_EQ(g_released, 6);
  EXPECT_EQ(g_released_zeroed, 6);
}

TEST_F(FfiPaths, PlainPathsReleaseWithoutZeroing) {
  EXPECT_EQ(run(engine::coreCallOnWorker("FakeTwo", {"a", "b"}, 10'000)), "two a|b");
  std::lock_guard<std::mutex> l(g_mu);
  EXPECT_EQ(g_released, 2);
  EXPECT_EQ(g_released_zeroed, 0);
}

TEST_F(FfiPaths, BackgroundCallsSwallowTheirFailures) {
  engine::background(engine::coreCallOnWorker("WremMissing", {}, 10'000), "room unsubscribe");
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
}

TEST(DroppedHellos, EndTheirFirstContactListeningWhileListened) {
  velmo::testing::FakeCore core("unsubscribe_fake_core.so");
  core.reset();
  setWremLibraryForTesting(core.handle());
  auto listening = engine::endDroppedHelloListens();
  db::droppedHelloInvites().add("h1");
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  listening.cancel();
  db::droppedHelloInvites().add("h2");  // no longer listened: no call
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  char calls[256];
  core.fn<void(char*, int)>("RowsUnsubscribeTake")(calls, sizeof calls);
  EXPECT_STREQ(calls, "0:h1");
  setWremLibraryForTesting(nullptr);
}
