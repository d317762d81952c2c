// The sealing and opening entry points: the door picks the identity's store,
// openers from a key other than the stored one stay closed unless a key change
// is asked for, duplicates are remembered, a refusing shelf keeps the session
// as it was, linked computers and developers chats take their own ways, and the
// main store opens at boot with the restore marks.
#include "tests/signal/signal_fixture.h"

#include <nlohmann/json.hpp>

#include "runtime/stores.h"
#include "signal/entry.h"
#include "signal/not_yet_ports.h"
#include "signal/padding.h"

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {

struct Door : SignalTest {
  SignalSession* alice = nullptr;
  SignalSession* bob = nullptr;
  std::shared_ptr<FakeSealFrames> frames = std::make_shared<FakeSealFrames>();
  std::shared_ptr<FakeIdentityStore> identities = std::make_shared<FakeIdentityStore>();
  std::shared_ptr<FakeDeviceCopies> devices = std::make_shared<FakeDeviceCopies>();
  std::shared_ptr<FakeRestoreCuts> cuts = std::make_shared<FakeRestoreCuts>();

  void SetUp() override {
    SignalTest::SetUp();
    clearOpenedBefore();
    Party& a = party("alice");
    Party& b = party("bob");
    boot(a);
    boot(b);
    LsBundle card = bundleOf(b);
    run(a.s->processBundle("bob", card));
    alice = a.s.get();
    bob = b.s.get();
    identStores()[1] = std::move(a.s);
    identStores()[2] = std::move(b.s);
    // Alice's store seals for "bob", Bob's for "alice"; each opens what comes from the other.
    frames->onDoor = [](const std::string& peer, const std::string& text) {
      return rt::ready(std::make_pair(peer == "bob" ? 1 : 2, text));
    };
    identities->onIdent = [](const std::string& peer) { return rt::ready(peer == "alice" ? 2 : 1); };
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
  void bobKnowsAlice() {
    Bytes key = alice->identity().publicKey;
    run(bob->identityStore().saw("alice", key));
  }
};

}  // namespace

TEST_F(Door, OpenersOpenOnlyFromTheStoredKeyUnlessAKeyChangeIsAskedFor) {
  SealResult first = run(signalSeal("bob", envelope(4)));
  EXPECT_EQ(first.ident, 1);
  EXPECT_EQ(SignalTest::kindOf(first.cipher), 3);
  // Bob holds no key for Alice: the opener stays closed and nothing is touched.
  EXPECT_EQ(run(signalDecrypt("alice", first.cipher)), std::nullopt);
  EXPECT_FALSE(run(bob->hasSession("alice")));
  // Another stored key: still closed; asked for the key change: opened, and the change is told.
  Bytes other(33, 9);
  other[0] = 5;
  run(bob->identityStore().saw("alice", other));
  EXPECT_EQ(run(signalDecrypt("alice", first.cipher)), std::nullopt);
  EXPECT_EQ(run(signalDecrypt("alice", first.cipher, true)), std::optional<std::string>(envelope(4)));
  EXPECT_EQ(keyHolds->changedFor, std::vector<std::string>{"alice"});
  // From now on the answers go both ways.
  const std::string back = run(signalEncrypt("alice", envelope(5)));
  EXPECT_EQ(SignalTest::kindOf(back), 2);
  EXPECT_EQ(run(signalDecrypt("bob", back)), std::optional<std::string>(envelope(5)));
}

TEST_F(Door, PayloadsThatAreNotMessagesAnswerNone) {
  bobKnowsAlice();
  EXPECT_EQ(run(signalDecrypt("alice", "")), std::nullopt);
  EXPECT_EQ(run(signalDecrypt("alice", "***")), std::nullopt);
  EXPECT_EQ(run(signalDecrypt("alice", rt::toBase64(Bytes{2}))), std::nullopt);  // a kind with an empty body
  SealResult first = run(signalSeal("bob", envelope(1)));
  Bytes raw = *rt::fromBase64(first.cipher);
  raw[0] = 7;
  EXPECT_EQ(run(signalDecrypt("alice", rt::toBase64(raw))), std::nullopt);
  EXPECT_FALSE(run(bob->hasSession("alice")));
  EXPECT_EQ(run(signalDecrypt("alice", first.cipher)), std::optional<std::string>(envelope(1)));
}

TEST_F(Door, DuplicateOpenersAreRememberedSixtyFourAtMost) {
  bobKnowsAlice();
  SealResult first = run(signalSeal("bob", envelope(1)));
  EXPECT_TRUE(run(signalDecrypt("alice", first.cipher)).has_value());
  EXPECT_EQ(run(signalDecrypt("alice", first.cipher)), std::nullopt);
  EXPECT_EQ(openedBeforeCount(), 1u);
  EXPECT_TRUE(takeOpenedBefore(first.cipher));
  EXPECT_FALSE(takeOpenedBefore(first.cipher));
  for (int i = 0; i < 65; ++i) noteOpenedBefore("payload " + std::to_string(i));
  EXPECT_EQ(openedBeforeCount(), 64u);
  EXPECT_FALSE(takeOpenedBefore("payload 0"));
  EXPECT_TRUE(takeOpenedBefore("payload 64"));
}

TEST_F(Door, ARefusingShelfKeepsTheSessionSoThePayloadOpensLater) {
  bobKnowsAlice();
  SealResult first = run(signalSeal("bob", envelope(2)));
  auto refused = signalDecrypt("alice", first.cipher, false, [](const std::string& text) {
    EXPECT_EQ(text, envelope(2));
    return false;
  });
  EXPECT_EQ(errorOf(refused), "ShelfFull");
  EXPECT_FALSE(run(bob->hasSession("alice")));
  EXPECT_EQ(run(signalDecrypt("alice", first.cipher, false, [](const std::string&) { return true; })),
            std::optional<std::string>(envelope(2)));
}

TEST_F(Door, HeldKeysLinkedComputersAndTheDeviceLayerTakeTheirOwnWays) {
  keyHolds->onHeld = [](const std::string&, bool strict) {
    EXPECT_TRUE(strict);
    return rt::ready(true);
  };
  EXPECT_EQ(errorOf(signalSeal("bob", envelope(1))), "KeyHeld: their key moved since it was verified");
  EXPECT_EQ(SignalTest::kindOf(run(signalSeal("bob", envelope(1), false, true)).cipher), 3);  // unheld
  keyHolds->onHeld = nullptr;

  // The device layer takes the message and seals at its common size.
  std::optional<std::size_t> sized;
  devices->onSeal = [&](int ident, SignalSession&, const std::string& peer, const std::string& text,
                                     Sizer sizer, Sealer sealer) -> rt::Task<std::optional<std::string>> {
    EXPECT_EQ(ident, 1);
    EXPECT_EQ(peer, "bob");
    sized = co_await sizer(text);
    std::string copy = co_await sealer(text, *sized);
    co_return copy;
  };
  SealResult viaDevices = run(signalSeal("bob", envelope(3)));
  EXPECT_EQ(sized, std::optional<std::size_t>(2767));
  EXPECT_EQ(SignalTest::kindOf(viaDevices.cipher), 3);
  devices->onSeal = nullptr;

  // A linked computer never answers a seal result.
  bool went = true;
  devices->onLinked = [] { return true; };
  devices->onSealHere = [&](int, SignalSession&, const std::string&, const std::string&) {
    return rt::ready(went);
  };
  EXPECT_EQ(errorOf(signalSeal("bob", envelope(1))), "DeviceSent");
  went = false;
  EXPECT_EQ(errorOf(signalSeal("bob", envelope(1))), "DeviceCannotReach");
  went = true;
  EXPECT_EQ(errorOf(signalSeal("bob", envelope(1), true)), "DeviceCannotReach");
  devices->onLinked = nullptr;

  // A developers chat goes through its lane, never as settled.
  devLane->onEncrypt = [](const std::string& id, const std::string&) {
    return rt::ready(std::string("lane:" + id));
  };
  EXPECT_EQ(run(signalSeal(" DEV:m1", envelope(1))).cipher, "lane: DEV:m1");
  EXPECT_EQ(errorOf(signalSeal("dev:m1", envelope(1), true)), "NotSettled: no answered session");
  EXPECT_EQ(run(signalDecrypt("dev:m1", "AQ==")), std::nullopt);  // no lane store
  EXPECT_EQ(errorOf(processPeerBundle("dev:m1", "x")), "no signal store for this chat");
}

TEST_F(Door, ClassicCardsHoldOnlyWithTheirSizesAndSignature) {
  auto& lib = VelmoSignal::shared();
  LsPreKey spk = lib.signedPreKey(alice->identity(), 3, 1);
  auto card = [&](const Bytes& ik, const Bytes& pub, const Bytes& sig) {
    nlohmann::json j{{"identityKey", rt::toBase64(ik)}, {"signedPreKeyPublic", rt::toBase64(pub)},
                     {"signedPreKeySignature", rt::toBase64(sig)}};
    return rt::toBase64(rt::bytesOf(j.dump()));
  };
  EXPECT_TRUE(classicCardHolds(lib, card(alice->identity().publicKey, spk.publicKey, spk.signature)));
  EXPECT_FALSE(classicCardHolds(lib, card(bob->identity().publicKey, spk.publicKey, spk.signature)));
  Bytes shortSig(spk.signature.begin(), spk.signature.end() - 1);
  EXPECT_FALSE(classicCardHolds(lib, card(alice->identity().publicKey, spk.publicKey, shortSig)));
  EXPECT_FALSE(classicCardHolds(lib, "garbage"));
  EXPECT_FALSE(classicCardHolds(lib, rt::toBase64(rt::bytesOf("[]"))));
}

TEST_F(SignalTest, TheMainStoreOpensWithTheRestoreMarksAndConsumesThem) {
  auto prefs = std::make_shared<rt::MemoryPreferencesStore>();
  rt::Preferences::installStore(prefs);
  rt::Preferences* p = run(rt::Preferences::instance());
  run(p->setBool("signal.restored", true));
  run(p->setInt("signal.restored_from", 1234));
  Party& a = party("a");
  run(openSignalStore(*a.s, a.db, a.xPriv, a.xPub));
  EXPECT_TRUE(a.s->ready());
  EXPECT_EQ(a.s->restoredFrom(), std::nullopt);  // nothing was stored to mark
  db::Rows rows = run(a.db->query("SELECT v FROM signal_meta WHERE k = 'restored_from'"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["v"].text(), "1234");
  EXPECT_FALSE(p->containsKey("signal.restored"));
  EXPECT_FALSE(p->containsKey("signal.restored_from"));
  EXPECT_FALSE(run(makePreKeyBundleB64(a.s.get())).empty());
  // The vault's restore cut: success clears the flag, a failure sets it.
  vaultCutWaits() = true;
  run(vaultRestoreCut(a.db));
  EXPECT_FALSE(vaultCutWaits());
  run(p->setInt("restore.cut", 99));
  auto cuts = std::make_shared<FakeRestoreCuts>();
  signalPorts.restoreCuts = cuts;
  bindPorts(signalPorts);
  std::optional<std::int64_t> cutAt;
  cuts->onCut = [&](const db::Db&, std::int64_t at) {
    cutAt = at;
    return rt::ready(true);
  };
  vaultCutWaits() = true;
  run(vaultRestoreCut(a.db));
  EXPECT_EQ(cutAt, std::optional<std::int64_t>(99));
  EXPECT_FALSE(vaultCutWaits());
  cuts->onCut = [](const db::Db&, std::int64_t) -> rt::Task<bool> { throw std::runtime_error("no vault"); };
  run(vaultRestoreCut(a.db));
  EXPECT_TRUE(vaultCutWaits());
  // Without the contacts layer the cut is not taken as done: it waits.
  vaultCutWaits() = false;
  bindPorts({});
  run(vaultRestoreCut(a.db));
  EXPECT_TRUE(vaultCutWaits());
  vaultCutWaits() = false;
  rt::Preferences::installStore(nullptr);
}

// The stand-ins of neighbours not built yet refuse where they decide safety.
TEST_F(Door, WithoutItsNeighboursTheDoorRefusesWhatDecidesSafety) {
  bobKnowsAlice();
  SignalPorts p = signalPorts;
  p.keyHolds = std::make_shared<NotYetKeyHolds>();
  bindPorts(p);
  // A key hold not known counts as held: nothing is sealed to the peer.
  EXPECT_EQ(errorOf(signalSeal("bob", envelope(1))), "KeyHeld: their key moved since it was verified");
  // The key-changed notice fails, and the opened message is still given.
  SealResult first = run(signalSeal("bob", envelope(2), false, true));
  Bytes other(33, 9);
  other[0] = 5;
  run(bob->identityStore().saw("alice", other));
  EXPECT_EQ(run(signalDecrypt("alice", first.cipher, true)), std::optional<std::string>(envelope(2)));
  // No developers lane: nothing is sealed for a developers chat and its card pins nothing.
  p.devLane = std::make_shared<NotYetDevLane>();
  bindPorts(p);
  EXPECT_NE(errorOf(signalSeal("dev:m1", envelope(1))).find("DevLane.encrypt is not built yet"), std::string::npos);
  LsIdentityStore ids(*bob->database(), 0, "dev_");
  EXPECT_FALSE(run(ids.saw("dev:m1", other)));
  EXPECT_EQ(run(ids.getIdentity("dev:m1")), std::nullopt);
  EXPECT_THROW(ids.pinnedFor("dev:m1"), LsError);
  std::vector<std::string> left;
  listNotYet(ports(), left);
  EXPECT_EQ(left, (std::vector<std::string>{"signal.devLane", "signal.keyHolds", "signal.bundles"}));
}
