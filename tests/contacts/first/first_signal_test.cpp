// Opening real openers sealed by the Signal library: each refusal leaves no
// session under the placeholder, an opener on an invite's pre-keys is refused
// at the first-contact address, and an opened sender's session is stored under
// the id it is filed under.
#include "tests/signal/signal_fixture.h"

#include "contacts/first_contact_signal.h"
#include "messaging/wire/envelope.h"
#include "runtime/encoding.h"
#include "signal/stores.h"

namespace velmo::contacts {
namespace {

using signal::test::run;

class SigFakeGuards final : public FirstGuards {
 public:
  bool devClaim = false, blockedHere = false, blockedEveryday = false;
  std::optional<Bytes> seed;
  Task<void> spendOpenedInvite(AtInvite) override { return rt::ready(); }
  std::optional<Bytes> inviteOpenerSeed(const UnwrappedMessage&, const Bytes&, const std::string&) override {
    return seed;
  }
  bool devCardClaim(const std::string&, const std::optional<std::string>&) override { return devClaim; }
  Task<bool> keyBlockedHere(std::string) override { return rt::ready(blockedHere); }
  Task<bool> keyBlockedEveryday(std::string) override { return rt::ready(blockedEveryday); }
  Task<bool> nameFree(std::string) override { return rt::ready(false); }
  Task<void> releaseName(std::string) override { return rt::ready(); }
  Task<bool> tombedArriving(std::string) override { return rt::ready(false); }
};

const std::string kSigEd(64, 'e');
const std::string kSigId = "id-eeeeeeee";

class FirstSignalTest : public signal::test::SignalTest {
 protected:
  void SetUp() override {
    SignalTest::SetUp();
    alice = &party("alice", 0, true);
    boot(*alice);
    guards = std::make_shared<SigFakeGuards>();
    FirstCoreIds core;
    core.idFromEdPub = [](const std::string& ed) { return "id-" + ed.substr(0, 8); };
    core.pairSeed = [](int, std::string, std::string) { return rt::ready(std::string("ok")); };
    // The door's own checks are not what is tested here: the store opens the opener directly.
    auto decrypt = [this](std::string wire) -> Task<std::optional<std::string>> {
      return openAtAlice(alice->s.get(), std::move(wire));
    };
    store = std::make_shared<SignalFirstStore>(*alice->s, core, decrypt);
    opening = std::make_unique<FirstOpening>(store, guards, &fails);
  }
  static Task<std::optional<std::string>> openAtAlice(signal::SignalSession* s, std::string wire) {
    auto raw = rt::fromBase64(wire);
    if (!raw || raw->size() < 2) co_return std::nullopt;
    const int kind = (*raw)[0];
    Bytes body(raw->begin() + 1, raw->end());
    std::optional<signal::Secret> plain;
    try {
      auto opening = s->open(kFirstPlaceholder, kind, body);
      plain = co_await opening;
    } catch (...) {
      co_return std::nullopt;
    }
    co_return std::string(plain->data(), plain->data() + plain->size());
  }
  // A fresh sender's opener to alice, with the envelope's sender block as given.
  std::string opener(std::optional<std::string> id, std::optional<std::string> ed, bool ownX = true) {
    signal::test::Party& bob = party("bob" + std::to_string(++senders));
    boot(bob);
    run(bob.s->processBundle("alice", bundleOf(*alice)));
    senderX = rt::toHex(bob.xPub);
    messaging::WrapArgs a;
    a.sender = messaging::SenderInfo{.wremId = id, .edPub = ed, .onion = std::nullopt,
                                     .xPub = ownX ? senderX : std::string(64, 'b')};
    a.msgUid = "u" + std::to_string(senders);
    return sealed(bob, "alice", messaging::wrapMessage("hello", a));
  }
  bool placeholderHeld() { return run(alice->s->sessionStore().contains(kFirstPlaceholder)); }
  std::string refusalOf(const std::string& wire, std::optional<AtInvite> arrival = std::nullopt) {
    auto t = opening->openFirst(wire, arrival);
    rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(30));
    if (!t.failed()) return "";
    try {
      std::rethrow_exception(t.error());
    } catch (const FirstRefused& r) {
      return r.reason;
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
  }

  signal::test::Party* alice = nullptr;
  std::shared_ptr<SigFakeGuards> guards;
  std::shared_ptr<SignalFirstStore> store;
  messaging::FirstFails fails;
  std::unique_ptr<FirstOpening> opening;
  int senders = 0;
  std::string senderX;
};

TEST_F(FirstSignalTest, AnOpenedSenderIsStoredUnderItsIdAndThePlaceholderIsEmpty) {
  const std::string wire = opener(kSigId, kSigEd);
  ASSERT_EQ(signal::test::SignalTest::kindOf(wire), 3);
  auto opened = run(opening->openFirst(wire, std::nullopt));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->wremId, kSigId);
  EXPECT_EQ(opened->env.senderXPub, senderX);
  EXPECT_TRUE(run(alice->s->sessionStore().contains(kSigId)));
  EXPECT_FALSE(placeholderHeld());
  // An opener is opened once: the same wire does not decrypt again, and nothing stays behind.
  EXPECT_FALSE(run(opening->openFirst(wire, std::nullopt)).has_value());
  EXPECT_FALSE(placeholderHeld());
}

TEST_F(FirstSignalTest, EachRefusalOfARealOpenerLeavesNoSessionBehind) {
  struct Case {
    const char* reason;
    std::optional<std::string> id, ed;
    std::function<void(SigFakeGuards&)> set;
    bool atInvite = false;
  };
  const std::vector<Case> cases = {
      {"shape", kSigId, std::nullopt, nullptr},
      {"id", std::string("someone-else"), kSigEd, nullptr},
      {"claim", kSigId, kSigEd, [](SigFakeGuards& g) { g.devClaim = true; }},
      {"seed", kSigId, kSigEd, nullptr, true},
      {"blocked", kSigId, kSigEd, [](SigFakeGuards& g) { g.blockedHere = g.blockedEveryday = true; }},
      {"decrypt", kSigId, kSigEd, [](SigFakeGuards& g) { g.blockedHere = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    *guards = SigFakeGuards();
    if (c.set) c.set(*guards);
    const std::string wire = opener(c.id, c.ed);
    std::optional<AtInvite> arrival;
    if (c.atInvite) arrival = AtInvite{0, std::string(32, 'b'), "main", "addr"};
    EXPECT_EQ(refusalOf(wire, arrival), c.reason);
    EXPECT_FALSE(placeholderHeld());
    EXPECT_FALSE(run(alice->s->sessionStore().contains(kSigId)));
  }
}

TEST_F(FirstSignalTest, AKeyOtherThanTheClaimedOneIsNotedAndNothingIsStored) {
  const std::string wire = opener(kSigId, kSigEd, false);
  EXPECT_FALSE(run(opening->openFirst(wire, std::nullopt)).has_value());
  EXPECT_EQ(fails.summary().substr(0, 3), "key");
  EXPECT_FALSE(placeholderHeld());
  EXPECT_FALSE(run(alice->s->sessionStore().contains(kSigId)));
}

TEST_F(FirstSignalTest, AnOpenerOnAnInvitesPreKeysIsRefusedBeforeDecryption) {
  const std::string wire = opener(kSigId, kSigEd);
  auto raw = rt::fromBase64(wire);
  const signal::LsPreKeyMessageInfo info =
      alice->s->lib().preKeyMessageInfo(signal::ByteView(raw->data() + 1, raw->size() - 1));
  // An invite row naming the signed pre-key the opener was built on.
  db::Args row{std::string(32, 'b'), static_cast<std::int64_t>(info.signedPreKeyId)};
  run(alice->db->execute("INSERT INTO invites (ident, id, kind, issued, expires, spk_id, link) "
                         "VALUES (0, ?, 'main', 0, 0, ?, x'00')",
                         row));
  EXPECT_TRUE(run(store->onInviteKeys(wire)));
  EXPECT_EQ(refusalOf(wire), "invite");
  // Not decrypted: the same opener still opens at the invite address's path.
  run(alice->db->execute("DELETE FROM invites"));
  EXPECT_TRUE(run(opening->openFirst(wire, std::nullopt)).has_value());
}

TEST_F(FirstSignalTest, AnInviteOpenersSeedReplacesThePairInTheSessionsTransaction) {
  const std::string wire = opener(kSigId, kSigEd);
  // A pair left from before (say, an earlier start from the invite) is replaced.
  // Pairs are kept under the peer's identity key in the Signal form, the form
  // the engine's pair reader asks for.
  const std::string ikey = "05" + senderX;
  run(alice->db->execute("INSERT INTO pairs (ident, peer, their_device, my_device, conv) VALUES (0, ?, 1, 1, 3)",
                         db::Args{ikey}));
  guards->seed = Bytes(32, 0x5a);
  auto opened = run(opening->openFirst(wire, AtInvite{0, std::string(32, 'b'), "main", "addr"}));
  ASSERT_TRUE(opened.has_value());
  db::Rows rows = run(alice->db->query("SELECT conv, seed FROM pairs WHERE ident = 0 AND peer = ?", db::Args{ikey}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(run(alice->db->query("SELECT 1 FROM pairs WHERE peer = ?", db::Args{senderX})).size(), 0u);
  EXPECT_EQ(rows[0]["conv"].intOr(0), 4);
  ASSERT_NE(rows[0]["seed"].blob(), nullptr);
  EXPECT_EQ(*rows[0]["seed"].blob(), db::Blob(32, 0x5a));
  EXPECT_TRUE(run(alice->s->sessionStore().contains(kSigId)));
  EXPECT_FALSE(placeholderHeld());
}

TEST_F(FirstSignalTest, InviteKeyIdsTheMessageLacksNeverMatch) {
  db::Args row{std::string(32, 'c')};
  run(alice->db->execute("INSERT INTO invites (ident, id, kind, issued, expires, link) VALUES (0, ?, 'main', 0, 0, x'00')",
                         row));
  signal::LsPreKeyMessageInfo info;
  info.signedPreKeyId = 0;
  EXPECT_FALSE(run(onInviteKeys(*alice->db, 0, info)));
  EXPECT_FALSE(run(store->onInviteKeys("AwAA")));   // not a pre-key message header
  EXPECT_FALSE(run(store->onInviteKeys("AgAAAA"))); // kind 2
  EXPECT_FALSE(run(store->onInviteKeys("***")));
}

}  // namespace
}  // namespace velmo::contacts
