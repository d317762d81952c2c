// The account's own identity rows, pairs, first-contact keys and key numbers.
#include "tests/signal/signal_fixture.h"

#include <regex>

using namespace velmo;
using namespace velmo::signal;
using namespace velmo::signal::test;

namespace {
struct Rows : SignalTest {
  db::Db db;
  void SetUp() override {
    SignalTest::SetUp();
    db = smallDb("rows.db");
  }
  void TearDown() override {
    run(db->close());
    SignalTest::TearDown();
  }
};
}  // namespace

TEST_F(Rows, TheMainRowIsWrittenOnceAKeyKeepingItsPhotoButNotItsName) {
  rt::SecureBytes k1 = rt::randomSecret(32), k2 = rt::randomSecret(32);
  run(putMainIdentity(*db, k1, std::int64_t(55)));
  db::Args args{std::int64_t(7)};
  run(db->execute("UPDATE identities SET photo = ?, name = 'me', about = 'hi' WHERE id = 0", args));
  const std::int64_t created = run(identityRow(*db, 0))->regId;
  EXPECT_EQ(created, 55);
  clock_->advance(10);
  run(putMainIdentity(*db, k1, std::int64_t(66)));  // the same key: nothing changes
  EXPECT_EQ(run(identityRow(*db, 0))->regId, 55);
  run(putMainIdentity(*db, k2, std::nullopt));
  std::optional<IdentityRow> row = run(identityRow(*db, 0));
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(row->xPriv == k2);
  EXPECT_EQ(row->kind, "face");
  EXPECT_EQ(row->photo, std::optional<std::int64_t>(7));
  EXPECT_GE(row->regId, 1);
  EXPECT_LE(row->regId, 16380);
  db::Rows r = run(db->query("SELECT name, about FROM identities WHERE id = 0"));
  EXPECT_TRUE(r[0]["name"].isNull());
  EXPECT_TRUE(r[0]["about"].isNull());
  // Rows come in identity order; a row of the wrong types is refused.
  db::Args door{db::Blob(32, 1), std::int64_t(9)};
  run(db->execute("INSERT INTO identities (id, kind, x_priv, reg_id, created_at) VALUES (4, 'door', ?, 3, ?)", door));
  auto all = run(identityRows(*db));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, 0);
  EXPECT_EQ(all[1].id, 4);
  run(db->execute("UPDATE identities SET name = x'01' WHERE id = 4"));
  EXPECT_NE(errorOf(identityRows(*db)), "");
}

TEST_F(Rows, IdentityKeyTextsAndKeyNumbers) {
  const std::string hex = std::string(62, 'A') + "0f";
  EXPECT_EQ(identityKeyHex(hex), std::optional<std::string>("05" + std::string(62, 'a') + "0f"));
  EXPECT_EQ(identityKeyHex(std::string(63, 'a')), std::nullopt);
  EXPECT_EQ(identityKeyHex(std::string(65, 'a')), std::nullopt);
  EXPECT_EQ(identityKeyHex(std::string(63, 'a') + "g"), std::nullopt);
  Bytes k32(32, 0x42);
  Bytes k33{5};
  k33.insert(k33.end(), k32.begin(), k32.end());
  auto n = keyNumber(k32);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n, keyNumber(k33));
  EXPECT_TRUE(std::regex_match(*n, std::regex(R"(\d{5} \d{5} \d{5} \d{5})"))) << *n;
  EXPECT_EQ(keyNumber(Bytes(31, 1)), std::nullopt);
  Bytes wrongType = k33;
  wrongType[0] = 6;
  EXPECT_EQ(keyNumber(wrongType), std::nullopt);
  EXPECT_NE(keyNumber(Bytes(32, 0x43)), n);
}

TEST_F(Rows, PairsAndFirstContactKeys) {
  const std::string peer = "05" + std::string(64, 'c');
  PairRow none = run(pairOf(*db, 0, peer));
  EXPECT_EQ(none.conv, 3);
  EXPECT_FALSE(none.seed.has_value());
  EXPECT_EQ(errorOf(putSeededPair(*db, 0, peer, Bytes(31, 1))), "a seed is 32 bytes");
  run(putSeededPair(*db, 0, peer, Bytes(32, 1)));
  PairRow seeded = run(pairOf(*db, 0, peer));
  EXPECT_EQ(seeded.conv, 4);
  EXPECT_EQ(seeded.seed, std::optional<Bytes>(Bytes(32, 1)));
  EXPECT_EQ(errorOf(putSeededPair(*db, 0, peer, Bytes(32, 2))), "the pair has its addresses already");
  int tries = 0;
  Secret key = run(makeFcKey(*db, 2, "inv", [&](const Secret&) { return ++tries >= 3; }, 100));
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(key.size(), 32u);
  auto keys = run(fcKeysOf(*db, 2));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys["inv"] == key);
  EXPECT_NE(errorOf(makeFcKey(*db, 2, "inv", [](const Secret&) { return true; }, 100)), "");
  run(db->execute("UPDATE fc_keys SET retired_at = 1"));
  EXPECT_TRUE(run(fcKeysOf(*db, 2)).empty());
}
