// The stranger shelves: each peer's limits come first, and all shelves of a
// database together stop at a total cap ("full"), near which every stranger
// counts as full so its relay events stay held at the relays.
#include <string>

#include "app/db/first_contact_rows.h"
#include "tests/contacts/gate/gate_kit.h"

namespace velmo::contacts::test {
namespace {

class ShelfTest : public GateTest {
 protected:
  // One held row of `chars` bytes for the peer, written directly (a raw copy).
  void heldOfSize(const std::string& peer, std::int64_t chars) {
    sql(everyday,
        "INSERT INTO held_onion (peer_id, cipher, at) VALUES (?, zeroblob(?), 1)",
        db::Args{peer, chars});
  }
  std::string textOf(std::int64_t chars) { return "wire:" + std::string(static_cast<std::size_t>(chars - 5), 'x'); }
};

TEST(ShelfTotal, TheCapAndTheRoomBelowIt) {
  EXPECT_EQ(db::shelfTotalVerdict(db::kShelfTotalMaxBytes - 10, 10), db::Shelved::kept);
  EXPECT_EQ(db::shelfTotalVerdict(db::kShelfTotalMaxBytes - 10, 11), db::Shelved::full);
  EXPECT_FALSE(db::shelvesNearlyFull(db::kShelfTotalMaxBytes - db::kShelfTotalRoom));
  EXPECT_TRUE(db::shelvesNearlyFull(db::kShelfTotalMaxBytes - db::kShelfTotalRoom + 1));
}

TEST_F(ShelfTest, FreshKeysCannotFillTheDatabaseBeyondTheTotalCap) {
  // Five strangers each just under the per-peer byte limit: 50 characters
  // below the total cap.
  const std::int64_t each = db::kShelfMaxChars - 11;
  for (int i = 1; i <= 5; ++i) heldOfSize("s" + std::to_string(i), each);
  const std::int64_t total = run(everyday->shelvesTotal());
  ASSERT_EQ(total, 5 * each);
  const std::int64_t room = db::kShelfTotalMaxBytes - total;
  ASSERT_GT(room, 20);

  // A fresh key's item beyond the cap is refused as full; one that fits is kept.
  EXPECT_EQ(run(everyday->holdCipher("fresh1", textOf(room + 1))), db::Shelved::full);
  EXPECT_EQ(run(everyday->holdCipher("fresh1", textOf(room))), db::Shelved::kept);
  EXPECT_EQ(run(everyday->shelvesTotal()), db::kShelfTotalMaxBytes);
  EXPECT_EQ(run(everyday->holdCipher("fresh2", textOf(6))), db::Shelved::full);
  // An overflow copy counts against the total as well.
  db::HoldOptions overflow;
  overflow.overflow = true;
  EXPECT_EQ(run(everyday->holdCipher("fresh2", "raw-frame", overflow)), db::Shelved::full);
  // The peer's own byte limit still comes first: dropped, not full.
  EXPECT_EQ(run(everyday->holdCipher("s1", textOf(20))), db::Shelved::dropped);
  // The same item again is already on the shelf.
  EXPECT_EQ(run(everyday->holdCipher("fresh1", textOf(room))), db::Shelved::kept);
}

TEST_F(ShelfTest, NearTheTotalCapEveryStrangerCountsAsFullAndContactsDoNot) {
  put(everyday, {.id = "req", .xpub = std::string(64, 'a'), .accepted = 0});
  put(everyday, {.id = "blk", .xpub = std::string(64, 'b'), .accepted = 0, .blocked = 1});
  put(everyday, {.id = "acc", .xpub = std::string(64, 'c'), .accepted = 1});
  heldOfSize("s1", 1001);
  heldOfSize("acc", 1001);
  // Far from the cap: a shelf is full only at its place limit.
  EXPECT_TRUE(run(everyday->fullShelves(std::nullopt)).empty());
  EXPECT_TRUE(run(everyday->fullShelves(std::string_view("req"))).empty());

  const std::int64_t each = db::kShelfMaxChars - 11;
  for (int i = 2; i <= 6; ++i) heldOfSize("s" + std::to_string(i), each);
  ASSERT_TRUE(db::shelvesNearlyFull(run(everyday->shelvesTotal())));
  const auto full = run(everyday->fullShelves(std::nullopt));
  std::set<std::string> peers;
  for (const auto& [p, ids] : full) peers.insert(p);
  EXPECT_EQ(peers, (std::set<std::string>{"req", "s1", "s2", "s3", "s4", "s5", "s6"}));
  EXPECT_EQ(run(everyday->fullShelves(std::string_view("req"))).count("req"), 1u);
  EXPECT_TRUE(run(everyday->fullShelves(std::string_view("acc"))).empty());
  EXPECT_TRUE(run(everyday->fullShelves(std::string_view("blk"))).empty());

  // Room again once a shelf goes.
  run(everyday->dropHeld("s5"));
  EXPECT_TRUE(run(everyday->fullShelves(std::nullopt)).empty());
}

}  // namespace
}  // namespace velmo::contacts::test
