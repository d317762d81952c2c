// The heal records: nonces per identity and their 17 days, heal_last that
// never moves back, heal lines and holds, the resend start, and the table and
// column upkeep on old databases.
#include <algorithm>

#include "app/db/contact_rows.h"
#include "app/db/outbox_rows.h"
#include "app/db/schema.h"
#include "tests/contacts/heal/heal_kit.h"

namespace velmo::contacts::test {
namespace {

class HealRowsTest : public HealTest {
 protected:
  void SetUp() override {
    HealTest::SetUp();
    me = &side("me", db::WremContainer::vault(), 'a');
    d = me->party->db;
  }
  HealSide* me = nullptr;
  db::Db d;
};

TEST_F(HealRowsTest, NonceIsTakenOncePerIdentityFor17Days) {
  const Bytes n1(16, 0x01), n2(16, 0x02);
  const std::int64_t t = 1'700'000'000'000;
  EXPECT_TRUE(run(db::noteHealNonce(*d, 0, n1, t, "bob")));
  EXPECT_FALSE(run(db::noteHealNonce(*d, 0, n1, t + 1, "bob")));
  EXPECT_TRUE(run(db::noteHealNonce(*d, 3, n1, t + 1, "bob")));  // another identity
  EXPECT_TRUE(run(db::noteHealNonce(*d, 0, n2, t + 1, "carol")));
  const db::Args a{rt::toBase64(n1)};
  const auto rows = run(d->query("SELECT ident, peer FROM heal_nonces WHERE nonce = ? ORDER BY ident", a));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["peer"].text(), "bob");

  // 17 days less one ms: still there; 17 days: gone and new again.
  const std::int64_t keep = db::kHealNonceKeepMs;
  EXPECT_FALSE(run(db::noteHealNonce(*d, 0, n1, t + keep - 1, "bob")));
  EXPECT_TRUE(run(db::noteHealNonce(*d, 0, n1, t + keep, "bob")));
}

TEST_F(HealRowsTest, LastHealOnlyMovesForward) {
  run(me->wdb->upsertContact("bob", "", std::string(64, 'b'), 1));
  EXPECT_EQ(run(db::lastHealOf(*d, "bob")), std::nullopt);
  EXPECT_EQ(run(db::lastHealOf(*d, "nobody")), std::nullopt);
  run(db::keepLastHeal(*d, "bob", 500'000));
  run(db::keepLastHeal(*d, "bob", 499'999));
  EXPECT_EQ(run(db::lastHealOf(*d, "bob")), 500'000);
  run(db::keepLastHeal(*d, "bob", 500'010));
  EXPECT_EQ(run(db::lastHealOf(*d, "bob")), 500'010);
  run(db::keepLastHeal(*d, "nobody", 5));  // no row, nothing written
  EXPECT_EQ(run(db::lastHealOf(*d, "nobody")), std::nullopt);
}

TEST_F(HealRowsTest, HoldIsTheNewestHeldLineUntilDropped) {
  run(db::addHealLine(*d, "bob", 2000, db::kHealLineRenewed, true));
  run(db::addHealLine(*d, "bob", 1000, db::kHealLineRestored, true));
  run(db::addHealLine(*d, "bob", 3000, db::kHealLineRestored, false));
  run(db::addHealLine(*d, "carol", 500, db::kHealLineRestored, false));
  EXPECT_EQ(run(db::healHoldOf(*d, "bob")), db::kHealLineRenewed);
  EXPECT_EQ(run(db::healHeldPeers(*d)), (std::set<std::string>{"bob"}));
  run(db::dropHealHold(*d, "bob"));
  EXPECT_EQ(run(db::healHoldOf(*d, "bob")), std::nullopt);
  EXPECT_TRUE(run(db::healHeldPeers(*d)).empty());
  const auto lines = run(db::healLinesOf(*d, "bob"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].at, 1000);
  EXPECT_EQ(lines[0].kind, db::kHealLineRestored);
  EXPECT_EQ(lines[2].at, 3000);
}

// A verified key that moved and a held heal line at once: the key-moved hold
// is what the contact shows, so the heal hold reads as none while the key
// hold (with or without heal lines counted) stays on. Verifying the new key
// brings the heal hold back; releasing it ends every hold.
TEST_F(HealRowsTest, AMovedVerifiedKeyWinsOverAHealHold) {
  const std::string k1(64, 'a'), k2(64, 'b');
  run(me->wdb->upsertContact("bob", "", k1, 1));
  run(d->execute("UPDATE contacts SET verified = 1, verified_key = ? WHERE wrem_id = 'bob'", db::Args{k1}));
  run(d->execute("INSERT INTO peer_identities (address, identity_key) VALUES ('bob', X'05" + k2 + "')"));
  run(db::addHealLine(*d, "bob", 1000, db::kHealLineRenewed, true));

  EXPECT_EQ(run(me->wdb->healHold("bob")), std::nullopt);
  EXPECT_TRUE(run(me->wdb->keyHeld("bob")));
  EXPECT_TRUE(run(db::keyHeldIn(*d, "bob", nullptr, false)));
  EXPECT_EQ(run(db::healHoldOf(*d, "bob")), db::kHealLineRenewed);  // the line itself is kept

  // The new key verified: only the heal hold is left, and it shows.
  EXPECT_TRUE(run(me->wdb->setVerified("bob", true, k2)));
  EXPECT_FALSE(run(db::keyHeldIn(*d, "bob", nullptr, false)));
  EXPECT_EQ(run(me->wdb->healHold("bob")), db::kHealLineRenewed);
  EXPECT_TRUE(run(me->wdb->keyHeld("bob")));

  run(me->wdb->releaseHealHold("bob"));
  EXPECT_EQ(run(me->wdb->healHold("bob")), std::nullopt);
  EXPECT_FALSE(run(me->wdb->keyHeld("bob")));
}

TEST_F(HealRowsTest, ResendStartIsTheDayOfTheNewestIncomingOneToOne) {
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t fallback = 19'000 * kDay + 5 * 3'600'000;
  EXPECT_EQ(run(db::healSinceFor(*d, "bob", fallback)), 19'000 * 24);
  auto put = [&](const std::string& uid, const std::string& dir, std::optional<std::string> group, std::int64_t at) {
    const db::Args a{uid, dir, group ? db::Value(*group) : db::Value(), at};
    run(d->execute("INSERT INTO messages (msg_uid, peer_id, direction, plaintext, group_id, sent_at) "
                   "VALUES (?, 'bob', ?, '', ?, ?)",
                   a));
  };
  put("u1", "in", std::nullopt, 19'100 * kDay + 1);
  put("u2", "out", std::nullopt, 19'200 * kDay);   // outgoing: not counted
  put("u3", "in", "g1", 19'300 * kDay);            // a group's: not counted
  EXPECT_EQ(run(db::healSinceFor(*d, "bob", fallback)), 19'100 * 24);
  EXPECT_EQ(db::healDayHour(kDay - 1), 0);
  EXPECT_EQ(db::healDayHour(kDay), 24);
}

// An older database: heal_nonces without "peer", contacts without "heal_last",
// and one with no heal tables at all.
TEST_F(HealRowsTest, UpkeepAddsTablesAndColumnsOnceAndThenChangesNothing) {
  auto columns = [&](const std::string& table) {
    std::vector<std::string> out;
    for (const auto& r : run(d->query("PRAGMA table_info('" + table + "')"))) out.push_back(r["name"].text());
    return out;
  };
  auto has = [](const std::vector<std::string>& cols, const std::string& c) {
    return std::count(cols.begin(), cols.end(), c);
  };
  struct Case {
    std::string what;
    std::vector<std::string> prepare;
  };
  const std::vector<Case> cases = {
      {"old columns",
       {"DROP TABLE heal_nonces",
        "CREATE TABLE heal_nonces (ident INTEGER NOT NULL, nonce TEXT NOT NULL, at INTEGER NOT NULL, "
        "PRIMARY KEY (ident, nonce))",
        "ALTER TABLE contacts DROP COLUMN heal_last"}},
      {"no tables", {"DROP TABLE heal_nonces", "DROP TABLE heal_lines", "ALTER TABLE contacts DROP COLUMN heal_last"}},
      {"all there", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& sql : c.prepare) run(d->execute(sql));
    for (int round = 0; round < 2; ++round) {
      run(db::healTablesAtOpen(*d));
      EXPECT_EQ(has(columns("heal_nonces"), "peer"), 1);
      EXPECT_EQ(has(columns("contacts"), "heal_last"), 1);
      EXPECT_EQ(rows(*me, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('heal_lines', 'heal_lines_peer', "
                         "'heal_nonces')"),
                3);
    }
    EXPECT_TRUE(run(db::noteHealNonce(*d, 0, Bytes(16, 9), 1, "bob")));
    run(d->execute("DELETE FROM heal_nonces"));
  }
}

}  // namespace
}  // namespace velmo::contacts::test
