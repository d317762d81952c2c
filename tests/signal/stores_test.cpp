// The Signal stores on a container database: the invite pre-key that stays,
// the defaults of stored pre-keys, use and read marks, the rules by which a
// peer's identity key is accepted, and the separation by identity and prefix.
#include "tests/signal/signal_fixture.h"

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {

Secret rec(std::uint8_t v) {
  const std::uint8_t b[3] = {v, v, v};
  return Secret(b, 3);
}

struct Stores : SignalTest {
  db::Db db;
  void SetUp() override {
    SignalTest::SetUp();
    db = smallDb("stores.db");
  }
  void TearDown() override {
    run(db->close());
    SignalTest::TearDown();
  }
  db::Row row(const std::string& sql, const db::Args& args = {}) {
    db::Rows r = run(db->query(sql, args));
    return r.empty() ? db::Row() : r[0];
  }
  void contact(const std::string& id, int verified, std::optional<std::string> verifiedKey) {
    db::Args a{id, verified, verifiedKey};
    run(db->execute("INSERT INTO contacts (wrem_id, verified, verified_key) VALUES (?, ?, ?)", a));
  }
};

Bytes key(std::uint8_t fill) {
  Bytes k(33, fill);
  k[0] = 5;
  return k;
}

}  // namespace

TEST_F(Stores, TheInvitePreKeyStaysUntilItIsDroppedOnPurpose) {
  LsPreKeyStore s(*db, 0, "");
  run(s.store(kInvitePreKeyId, rec(1)));
  run(s.store(3, rec(2)));
  run(s.remove(kInvitePreKeyId));
  run(s.remove(3));
  EXPECT_TRUE(run(s.contains(kInvitePreKeyId)));
  EXPECT_FALSE(run(s.contains(3)));
  run(s.replaceInvite(rec(9)));
  EXPECT_EQ(run(s.load(kInvitePreKeyId))->span()[0], 9);
  run(s.dropInvite());
  EXPECT_FALSE(run(s.load(kInvitePreKeyId)).has_value());
}

TEST_F(Stores, PreKeysGetTheirDefaultsAndStampTheCurrentTime) {
  LsSignedPreKeyStore s(*db, 0, "");
  LsKyberPreKeyStore k(*db, 0, "");
  run(s.store(5, rec(1)));
  run(k.store(6, rec(2)));
  db::Row sr = row("SELECT created_at, use, invite_id FROM signed_prekeys WHERE id = 5");
  EXPECT_EQ(sr["created_at"].intOr(0), clock_->nowMs());
  EXPECT_EQ(sr["use"].text(), "invite");
  EXPECT_EQ(sr["invite_id"].text(), "");
  db::Row kr = row("SELECT created_at, use, invite_id, last_resort FROM kyber_prekeys WHERE id = 6");
  EXPECT_EQ(kr["created_at"].intOr(0), clock_->nowMs());
  EXPECT_EQ(kr["use"].text(), "invite");
  EXPECT_EQ(kr["last_resort"].intOr(9), 0);
  EXPECT_EQ(run(k.useOf(6)), std::optional<std::string>("invite"));
  EXPECT_EQ(run(k.useOf(7)), std::nullopt);
  EXPECT_EQ(run(s.ids()), std::vector<std::uint32_t>{5});
}

TEST_F(Stores, UseMarksKeepLastResortKeysAndSpendOneTimeOnes) {
  LsKyberPreKeyStore k(*db, 0, "");
  run(k.store(1, rec(1), std::nullopt, "", true, "session"));
  run(k.store(2, rec(2), std::nullopt, "", false, "heal"));
  const Bytes base = key(3);
  run(k.markUsed(1, 7, base));
  run(k.markUsed(1, 7, base));
  EXPECT_TRUE(run(k.isLastResort(1)));
  EXPECT_TRUE(run(k.wasUsed(1, base)));
  EXPECT_EQ(row("SELECT COUNT(*) AS n FROM kyber_used")["n"].intOr(0), 1);
  run(k.markUsed(2, 7, base));
  EXPECT_EQ(run(k.useOf(2)), std::nullopt);
  EXPECT_FALSE(run(k.isLastResort(2)));
  run(k.markRead(1, Bytes{1, 2, 3}));
  run(k.markRead(1, Bytes{1, 2, 3}));
  EXPECT_TRUE(run(k.wasRead(1, Bytes{1, 2, 3})));
  EXPECT_FALSE(run(k.wasRead(1, Bytes{1, 2})));
  run(k.remove(1));
  EXPECT_FALSE(run(k.wasUsed(1, base)));
  EXPECT_FALSE(run(k.wasRead(1, Bytes{1, 2, 3})));
}

TEST_F(Stores, SeenKeysAreAcceptedByTheRules) {
  LsIdentityStore ids(*db, 0, "");
  contact("p1", 1, rt::toHex(Bytes(32, 1)));
  contact("p2", 1, rt::toHex(Bytes(32, 0xab)).substr(0, 10) + "X");
  contact("p3", 1, "AB" + rt::toHex(Bytes(31, 0xab)));  // the key's hex in another letter case
  // A first key is stored, answers false and calls the hook; a contact verified
  // with another key loses the mark, one verified with this key keeps it.
  const int hooks = keyChanges;
  EXPECT_FALSE(run(ids.saw("p1", key(1))));
  EXPECT_EQ(keyChanges, hooks + 1);
  EXPECT_EQ(row("SELECT verified FROM contacts WHERE wrem_id = 'p1'")["verified"].intOr(9), 1);
  EXPECT_FALSE(run(ids.saw("p2", key(0xab))));
  EXPECT_EQ(row("SELECT verified FROM contacts WHERE wrem_id = 'p2'")["verified"].intOr(9), 0);
  EXPECT_FALSE(run(ids.saw("p3", key(0xab))));
  EXPECT_EQ(row("SELECT verified FROM contacts WHERE wrem_id = 'p3'")["verified"].intOr(9), 1);
  // The same key again changes nothing; another key is a change.
  EXPECT_FALSE(run(ids.saw("p1", key(1))));
  EXPECT_EQ(keyChanges, hooks + 3);
  EXPECT_TRUE(run(ids.saw("p1", key(2))));
  EXPECT_EQ(keyChanges, hooks + 4);
  db::Row c = row("SELECT verified, key_changed FROM contacts WHERE wrem_id = 'p1'");
  EXPECT_EQ(c["verified"].intOr(9), 0);
  EXPECT_EQ(c["key_changed"].intOr(9), 1);
  EXPECT_EQ(run(ids.getIdentity("p1")), std::optional<Bytes>(key(2)));
  // The placeholder of a first contact never calls the hook.
  EXPECT_FALSE(run(ids.saw(kPendingBackPair, key(4))));
  EXPECT_EQ(keyChanges, hooks + 4);
  run(ids.removePeerIdentity("p1"));
  EXPECT_EQ(run(ids.getIdentity("p1")), std::nullopt);
}

TEST_F(Stores, ADevelopersChatOnlyEverTakesItsCardsKey) {
  devLane->onPinned = [](const std::string& id) -> std::optional<Bytes> {
    if (id == "m1") return key(0x77);
    return std::nullopt;
  };
  LsIdentityStore ids(*db, 0, "dev_");
  EXPECT_FALSE(run(ids.saw("dev:m1", key(0x66))));
  EXPECT_EQ(run(ids.getIdentity("dev:m1")), std::nullopt);
  EXPECT_FALSE(run(ids.saw("dev:m1", key(0x77))));
  EXPECT_EQ(run(ids.getIdentity("dev:m1")), std::optional<Bytes>(key(0x77)));
  EXPECT_EQ(ids.pinnedFor("dev:m1"), std::optional<Bytes>(key(0x77)));
  EXPECT_EQ(ids.pinnedFor("someone"), std::nullopt);
  EXPECT_THROW(ids.pinnedFor("dev:other"), LsError);
  // The prefixed store wrote only its own table.
  EXPECT_EQ(row("SELECT COUNT(*) AS n FROM peer_identities")["n"].intOr(9), 0);
  EXPECT_EQ(row("SELECT COUNT(*) AS n FROM dev_peer_identities")["n"].intOr(9), 1);
}

TEST_F(Stores, SessionsAreKeptPerIdentityAddressAndDevice) {
  LsSessionStore s0(*db, 0, ""), s1(*db, 1, "");
  run(s0.store("peer", rec(1)));
  run(s0.store("peer", rec(3), 3));
  run(s0.store("other", rec(4)));
  run(s1.store("peer", rec(5)));
  auto devices = run(s0.subDeviceSessions("peer"));
  std::sort(devices.begin(), devices.end());
  EXPECT_EQ(devices, (std::vector<std::int64_t>{1, 3}));
  auto addresses = run(s0.allSessionAddresses());
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<std::string>{"other", "peer"}));
  EXPECT_EQ(run(s0.all()).size(), 3u);
  EXPECT_EQ(run(s1.load("peer"))->span()[0], 5);
  run(s0.remove("peer", 3));
  EXPECT_FALSE(run(s0.contains("peer", 3)));
  EXPECT_TRUE(run(s0.contains("peer")));
  EXPECT_TRUE(run(s1.contains("peer")));
  EXPECT_THROW(checkPrefix("x_"), std::invalid_argument);
}
