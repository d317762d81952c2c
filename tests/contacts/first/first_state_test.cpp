// First contact over its stand-ins: nothing is opened, kept, sent or listened
// on while the neighbours are not wired, and nothing crashes.
#include <gtest/gtest.h>

#include "contacts/first_contact_state.h"
#include "runtime/not_yet.h"
#include "runtime/stores.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::contacts {
namespace {

TEST(FirstContactStandIns, RefuseToOpenKeepOrSend) {
  rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
  rt::ScopedVirtualClock clock;
  messaging::ArrivalState arrivals;
  messaging::FirstFails fails;
  FirstContactState state({}, arrivals, &fails);
  auto pairing = state.backPairFromCipher("AwAA", std::nullopt);
  EXPECT_NE(db::test::errorOf(pairing), "");
  EXPECT_FALSE(db::test::run(state.keepFirst("h", "AwAA", std::nullopt)));
  db::test::run(state.drainAcks());
  db::test::run(state.retryFirstsAll());
  db::test::run(state.loadFirstContact());
  EXPECT_TRUE(state.firstContactLoaded());
  EXPECT_EQ(db::test::run(state.peerFcFor("dev:m1")), "");
  const auto asked = rt::notYetAsked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "FirstSignalStore.onInviteKeys"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "AckNeeds.everyday"), asked.end());
}

}  // namespace
}  // namespace velmo::contacts
