// First-contact listening on the core: the invite key's calls with their
// secret zeroed and their limit, the own address's call with its limit and
// one core call in flight, and the relay count.
#include "engine/first_contact.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/ffi_paths.h"
#include "engine/wrem_engine.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/worker.h"
#include "tests/engine/net2/net2_fixture.h"

namespace velmo::engine {
namespace {

using namespace std::chrono_literals;

class FcListening : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.reset();
    setWremLibraryForTesting(core_.handle());
    setArgAllocatorForTesting({net2test::CopyWatch::alloc, net2test::CopyWatch::release});
    net2test::CopyWatch::take();
  }
  void TearDown() override {
    core_.release();
    ASSERT_TRUE(rt::waitWorkersIdle(10s));
    rt::drainPosted();
    forgetFirstContactListenForTesting();
    setArgAllocatorForTesting({});
    forgetEngineForTesting();
    setWremLibraryForTesting(nullptr);
  }
  net2test::FakeNet2 core_{"fake_knock_wrem.so"};
};

TEST_F(FcListening, InviteKeyCallsAnswerTheCoresTextWithTheSecretZeroed) {
  const std::string id(32, 'a'), secret(64, '7');
  EXPECT_EQ(rt::waitFor(subscribeFcKey(2, id, secret), 10s), "WremNostrSubscribeFcKey 2|" + id + "|" + secret);
  EXPECT_EQ(rt::waitFor(unsubscribeFcKey(2, id), 10s), "WremNostrUnsubscribeFcKey 2|" + id);
  const auto copies = net2test::CopyWatch::take();
  EXPECT_EQ(copies.size(), 3u);
  for (auto& [text, zero] : copies) EXPECT_TRUE(zero) << text;
}

TEST_F(FcListening, EachCallEndsItsWaitAtTheLimit) {
  rt::ScopedVirtualClock vc;
  for (const char* e : {"WremNostrSubscribeFcKey", "WremNostrUnsubscribeFcKey", "WremNostrSubscribeFirstContact"})
    core_.answer(e, "<hang>");
  auto sub = subscribeFcKey(0, std::string(32, 'b'), std::string(64, '1'));
  auto unsub = unsubscribeFcKey(0, std::string(32, 'b'));
  auto address = subscribeFirstContact(_engine(), 0, 4);
  vc->advance(kFirstContactListenLimitMs - 1);
  EXPECT_FALSE(sub.done() || unsub.done() || address.done());
  vc->advance(1);
  ASSERT_TRUE(sub.done() && unsub.done() && address.done());
  for (auto* t : {&sub, &unsub, &address}) EXPECT_EQ(t->get(), "error: listen timeout");
}

TEST_F(FcListening, TheOwnAddressHasOneCoreCallInFlight) {
  rt::ScopedVirtualClock vc;
  core_.answer("WremNostrSubscribeFirstContact", "<hang>");
  WremEngine& e = _engine();
  const int before = rt::liveWorkers();
  auto first = subscribeFirstContact(e, 0, 5);
  // The checks that come while the core has not answered wait on that call.
  auto again = subscribeFirstContact(e, 0, 5);
  EXPECT_EQ(rt::liveWorkers(), before + 1);
  vc->advance(kFirstContactListenLimitMs);
  ASSERT_TRUE(first.done() && again.done());
  EXPECT_EQ(first.get(), "error: listen timeout");
  // Past its limit the call is still in flight: a later check shares it, and a
  // new address (after a reset) waits for it to end.
  auto later = subscribeFirstContact(e, 0, 5);
  auto moved = subscribeFirstContact(e, 0, 6);
  auto movedAgain = subscribeFirstContact(e, 0, 6);
  EXPECT_EQ(rt::liveWorkers(), before + 1);
  EXPECT_TRUE(rt::pumpUntil([&] { return core_.calls("WremNostrSubscribeFirstContact") == 1; }, 10s));
  core_.release();
  EXPECT_EQ(rt::waitFor(later, 10s), "late WremNostrSubscribeFirstContact");
  EXPECT_EQ(rt::waitFor(moved, 10s), "late WremNostrSubscribeFirstContact");
  EXPECT_EQ(rt::waitFor(movedAgain, 10s), "late WremNostrSubscribeFirstContact");
  EXPECT_EQ(core_.calls("WremNostrSubscribeFirstContact"), 2);
  EXPECT_EQ(core_.lastArgs("WremNostrSubscribeFirstContact"), "0|6");
  // Once nothing is in flight, each call is a call of its own.
  core_.answer("WremNostrSubscribeFirstContact", "ok");
  EXPECT_EQ(rt::waitFor(subscribeFirstContact(e, 0, 6), 10s), "ok");
  EXPECT_EQ(core_.calls("WremNostrSubscribeFirstContact"), 3);
}

TEST_F(FcListening, TheRelayCountIsTheCoresNumber) {
  WremEngine& e = _engine();
  EXPECT_EQ(firstContactRelays(e), 0);
  core_.answer("WremFirstContactRelays", "3");
  EXPECT_EQ(firstContactRelays(e), 3);
}

TEST(FcListeningOlderCore, AMissingExportFailsTheCallAndIsLookedUpAgain) {
  net2test::FakeNet2 older;  // the network services' fake, without the listening exports
  setWremLibraryForTesting(older.handle());
  WremEngine& e = _engine();
  auto call = subscribeFirstContact(e, 0, 1);
  ASSERT_TRUE(call.done());
  EXPECT_TRUE(call.failed());
  EXPECT_THROW(firstContactRelays(e), LookupError);
  EXPECT_FALSE(e._fcSubscribe.bound());
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  forgetFirstContactListenForTesting();
  forgetEngineForTesting();
  setWremLibraryForTesting(nullptr);
}

}  // namespace
}  // namespace velmo::engine
