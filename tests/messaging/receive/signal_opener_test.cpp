// The Signal opener over real sessions: a trial finds, of many peers, the one
// session that opens a message without moving any session on; the real
// opening then opens it once, and a second trial finds it a duplicate.
// Garbage, braces and openers that do not read are no candidate at all.
#include "tests/signal/signal_fixture.h"

#include "messaging/signal_sessions.h"
#include "runtime/encoding.h"
#include "signal/entry.h"

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {

struct ReceiveSignalOpener : SignalTest {
  std::shared_ptr<FakeSealFrames> frames = std::make_shared<FakeSealFrames>();
  std::shared_ptr<FakeIdentityStore> identities = std::make_shared<FakeIdentityStore>();
  std::shared_ptr<FakeDeviceCopies> devices = std::make_shared<FakeDeviceCopies>();
  std::shared_ptr<FakeRestoreCuts> cuts = std::make_shared<FakeRestoreCuts>();
  Party* alice = nullptr;
  Party* carol = nullptr;

  void SetUp() override {
    SignalTest::SetUp();
    clearOpenedBefore();
    alice = &party("alice");
    carol = &party("carol");
    Party& bob = party("bob");
    for (Party* p : {alice, carol, &bob}) boot(*p);
    // Both write to bob, and bob answers, so that their next messages are ordinary ones.
    for (Party* from : {alice, carol}) {
      run(from->s->processBundle("bob", bundleOf(bob)));
      opened(bob, from->name, sealed(*from, "bob", envelope(1)));
      opened(*from, "bob", sealed(bob, from->name, envelope(2)));
    }
    identStores()[1] = std::move(bob.s);
    identities->onIdent = [](const std::string&) { return rt::ready(1); };
    signalPorts.frames = frames;
    signalPorts.identities = identities;
    signalPorts.devices = devices;
    signalPorts.restoreCuts = cuts;
    bindPorts(signalPorts);
  }
  void TearDown() override {
    identStores().clear();
    clearOpenedBefore();
    SignalTest::TearDown();
  }
};

}  // namespace

TEST_F(ReceiveSignalOpener, ATrialFindsTheOneSessionAndMovesNoneOn) {
  messaging::SignalOpener opener;
  const std::string fromAlice = sealed(*alice, "bob", envelope(7));
  ASSERT_EQ(kindOf(fromAlice), 2);
  const std::vector<std::string> peers{"carol", "dave", "alice"};
  EXPECT_EQ(run(opener.mayOpen(peers, fromAlice)), (std::vector<std::string>{"alice"}));
  EXPECT_EQ(run(opener.mayOpen(peers, fromAlice)), (std::vector<std::string>{"alice"}));
  EXPECT_EQ(run(opener.open("alice", fromAlice, false, nullptr)), std::optional<std::string>(envelope(7)));
  // Opened once, no later trial finds a session for it.
  EXPECT_TRUE(run(opener.mayOpen(peers, fromAlice)).empty());

  const std::string fromCarol = sealed(*carol, "bob", envelope(8));
  EXPECT_EQ(run(opener.mayOpen(peers, fromCarol)), (std::vector<std::string>{"carol"}));

  for (const std::string& garbage :
       {std::string("{\"x\":1}"), std::string(""), std::string("***"), rt::toBase64(Bytes{2}),
        rt::toBase64(Bytes{2, 1, 2, 3, 4, 5, 6, 7, 8}), rt::toBase64(Bytes{3, 1, 2, 3}), rt::toBase64(Bytes{7, 1, 2})}) {
    EXPECT_TRUE(run(opener.mayOpen(peers, garbage)).empty()) << garbage;
  }
}
