// The own key a safety number is computed from: that of the identity whose
// store serves the peer, not the key of the container in use, so a chat served
// by another identity gives the number the peer computes.
#include <gtest/gtest.h>

#include <span>

#include "app/serving_key.h"
#include "runtime/encoding.h"
#include "signal/entry.h"
#include "tests/signal/signal_fixture.h"

namespace velmo::app {
namespace {

using signal::test::run;

std::string hexOf(const signal::Bytes& key) {
  return rt::toHex(std::span<const std::uint8_t>(key.data() + 1, key.size() - 1));
}

struct ServingKey : signal::test::SignalTest {
  std::shared_ptr<signal::test::FakeIdentityStore> identities = std::make_shared<signal::test::FakeIdentityStore>();
  signal::SignalSession* door = nullptr;
  void SetUp() override {
    SignalTest::SetUp();
    signal::test::Party& d = party("door");
    boot(d);
    door = d.s.get();
    signal::identStores()[1] = std::move(d.s);
    signal::test::Party& u = party("unready");
    signal::identStores()[2] = std::move(u.s);
    identities->onIdent = [](const std::string& peer) { return rt::ready(peer == "through-door" ? 1 : 2); };
    signalPorts.identities = identities;
    signal::bindPorts(signalPorts);
  }
  void TearDown() override {
    signal::identStores().clear();
    SignalTest::TearDown();
  }
};

TEST_F(ServingKey, APeerServedByAnotherIdentityGetsThatIdentitysKey) {
  const std::string doorKey = hexOf(door->identity().publicKey);
  ASSERT_EQ(doorKey.size(), 64u);
  EXPECT_EQ(run(servingXPub("through-door")), doorKey);
  EXPECT_EQ(run(servingXPub("THROUGH-DOOR ")), "") << "the door's map decides, not a guess from the text";
}

TEST_F(ServingKey, AStoreNotReadyGivesNoKey) {
  EXPECT_EQ(run(servingXPub("plain-peer")), "") << "identity 2's store was never set up";
}

}  // namespace
}  // namespace velmo::app
