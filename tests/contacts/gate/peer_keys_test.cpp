// Peer keys: the identity forms of a contact row, the bound identity, and a
// verified contact held once its key moves.
#include <map>
#include <string>
#include <vector>

#include "contacts/peer_keys.h"
#include "runtime/encoding.h"
#include "tests/contacts/gate/gate_kit.h"

namespace velmo::contacts::test {
namespace {

KeyBytes keyOf(char c) {
  KeyBytes k = *xIdentity(std::string(64, c));
  return k;
}
KeyBytes textBytes(const std::string& s) { return KeyBytes(s.begin(), s.end()); }

std::string cardWith(const KeyBytes& key) {
  const std::string json = "{\"identityKey\":\"" + rt::toBase64(key) + "\",\"other\":1}";
  return rt::toBase64(std::vector<std::uint8_t>(json.begin(), json.end()));
}

TEST(PeerKeyForms, IdentityFromHexTakesOnly64HexDigits) {
  const auto k = xIdentity(std::string(64, 'a'));
  ASSERT_TRUE(k);
  ASSERT_EQ(k->size(), 33u);
  EXPECT_EQ((*k)[0], 5);
  EXPECT_EQ((*k)[1], 0xaa);
  EXPECT_EQ(hexOf(KeyBytes(k->begin() + 1, k->end())), std::string(64, 'a'));
  EXPECT_FALSE(xIdentity(std::string(63, 'a')));
  EXPECT_FALSE(xIdentity(std::string(65, 'a')));
  EXPECT_FALSE(xIdentity(std::string(62, 'a') + "zz"));
  EXPECT_FALSE(xIdentity(""));
}

TEST(PeerKeyForms, TheRowsIdentityAndItsDamagedForms) {
  const std::string bad = std::string(62, 'a') + "zz";
  const std::string card = cardWith(keyOf('b'));
  struct Case {
    const char* what;
    std::optional<std::string> xpub, bundle;
    std::optional<KeyBytes> want;
  };
  const std::vector<Case> cases = {
      {"xpub", std::string(64, 'A'), std::nullopt, keyOf('a')},
      {"xpub before the card", std::string(64, 'a'), card, keyOf('a')},
      {"damaged xpub", bad, card, textBytes("x " + bad)},
      {"card only", std::string(), card, keyOf('b')},
      {"damaged card", std::nullopt, std::string("not a card"), textBytes("b not a card")},
      {"card without the key", std::nullopt, rt::toBase64(textBytes("{\"x\":1}")),
       textBytes("b " + rt::toBase64(textBytes("{\"x\":1}")))},
      {"neither", std::string(), std::string(), std::nullopt},
  };
  for (const auto& c : cases) {
    db::Row r;
    r.set("wrem_id", "p1");
    if (c.xpub) r.set("xpub", *c.xpub);
    if (c.bundle) r.set("peer_bundle", *c.bundle);
    EXPECT_EQ(rowIdentity(r), c.want) << c.what;
  }
  EXPECT_FALSE(rowIdentity(std::nullopt));
  EXPECT_EQ(bundleIdentity(card), keyOf('b'));
  EXPECT_FALSE(bundleIdentity("%%%"));
}

struct GateKeyStore final : KeyStore {
  std::map<std::string, KeyBytes> keys;
  bool fails = false;
  Task<std::optional<KeyBytes>> storedIdentity(std::string peer) override {
    if (fails) throw std::runtime_error("store shut");
    auto it = keys.find(peer);
    if (it == keys.end()) co_return std::nullopt;
    co_return it->second;
  }
};

class PeerKeysTest : public GateTest {};

TEST_F(PeerKeysTest, TheBoundIdentityPrefersTheStoreAndFallsBackToTheRow) {
  db::Row row;
  row.set("xpub", std::string(64, 'a'));
  GateKeyStore store;
  EXPECT_EQ(run(boundIdentity("p1", row, &store)), keyOf('a'));
  store.keys["p1"] = keyOf('c');
  EXPECT_EQ(run(boundIdentity("p1", row, &store)), keyOf('c'));
  EXPECT_EQ(run(boundIdentity("p1", row, nullptr)), keyOf('a'));
  store.fails = true;
  EXPECT_EQ(run(boundIdentity("p1", row, &store)), keyOf('a'));
  EXPECT_TRUE(sawNote("bound identity: store not read ("));
  EXPECT_FALSE(run(boundIdentity("p1", std::nullopt, nullptr)));
}

TEST_F(PeerKeysTest, AVerifiedContactIsHeldOnceItsKeyMovesInTheStore) {
  const std::string k1(64, 'a'), k2(64, 'b');
  put(everyday, {.id = "p1", .xpub = k1, .verified = 1});
  sql(everyday, "UPDATE contacts SET verified_key = ? WHERE wrem_id = 'p1'", db::Args{k1});
  sql(everyday, "INSERT INTO peer_identities (address, identity_key) VALUES ('p1', X'05" + k1 + "')");
  EXPECT_FALSE(run(everyday->keyHeld("p1")));

  // The store now holds another key: the row's xpub no longer counts.
  sql(everyday, "UPDATE peer_identities SET identity_key = X'05" + k2 + "' WHERE address = 'p1'");
  EXPECT_TRUE(run(everyday->keyHeld("p1")));

  // Verifying the new key lets it go.
  sql(everyday, "UPDATE contacts SET verified_key = ? WHERE wrem_id = 'p1'", db::Args{k2});
  EXPECT_FALSE(run(everyday->keyHeld("p1")));

  // Without a store entry, xpub or card there is no held key, so never moved.
  put(everyday, {.id = "p2", .xpub = "", .verified = 1});
  sql(everyday, "UPDATE contacts SET verified_key = ? WHERE wrem_id = 'p2'", db::Args{k1});
  EXPECT_FALSE(run(everyday->keyHeld("p2")));
}

}  // namespace
}  // namespace velmo::contacts::test
