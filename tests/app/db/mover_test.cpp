// Moving chats between the primary and the vault database.
#include "app/db/chat_mover.h"
#include "db_fixture.h"

namespace velmo::db::test {
namespace {

class MoverTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    primary = freshDb(WremContainer::decoyVault(), 'a');
    vault = freshDb(WremContainer::vault(), 'b');
    run(vault->open());
    p = run(primary->open());
    v = run(vault->open());
  }
  std::int64_t count(const Db& db, const std::string& sql) {
    return run(db->query(sql))[0].columns()[0].second.intOr(-1);
  }
  std::shared_ptr<WremDb> primary, vault;
  Db p, v;
};

TEST_F(MoverTest, HideAndUnhideAPeerRoundTrips) {
  run(primary->upsertContact("peer", "onion", std::string(64, 'c'), 1));
  run(primary->upsertContact("member", "", "", 0));
  const std::string media = Folders::of(WremContainer::decoyVault()).media + "pic.jpg";
  SaveMessage withMedia;
  withMedia.mediaPath = media;
  run(primary->saveMessage("peer", "in", "hello searchable", std::string("u1"), std::nullopt, withMedia));
  run(primary->saveMessage("peer", "out", "no uid", std::nullopt, std::nullopt, SaveMessage{}));
  run(primary->addReaction("u1", "peer", "x"));
  // The vault already holds the uid u1 in another chat: the message still moves.
  run(vault->upsertContact("other", "", "", 1));
  run(vault->saveMessage("other", "in", "same uid elsewhere", std::string("u1"), std::nullopt, SaveMessage{}));
  run(p->execute("INSERT INTO groups (group_id, name, created_at) VALUES ('g', 'G', 1)"));
  run(p->execute("INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('g', 'peer', 1)"));

  SqlChatMover mover(primary, vault);
  run(mover.attach());
  const ChatRef chat{"peer", false};
  EXPECT_TRUE(run(mover.hideable(chat)));
  EXPECT_FALSE(run(mover.hideable(ChatRef{"member", false})));  // strangers do not hide
  MoveMarks marks;
  marks.in.push_back(chat);
  run(mover.copyIn(chat, marks));
  EXPECT_EQ(run(mover.marks()).in.size(), 1u);
  auto files = run(mover.commitIn(chat, 77));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "media/pic.jpg");
  run(mover.putMarks(MoveMarks{}));
  EXPECT_FALSE(run(metaGet(*p, "moves", "v")).has_value());

  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM messages WHERE peer_id = 'peer' AND group_id IS NULL"), 0);
  // The peer stays in main as a stranger, for the group it is in.
  EXPECT_EQ(count(p, "SELECT accepted FROM contacts WHERE wrem_id = 'peer'"), 0);
  EXPECT_EQ(count(v, "SELECT COUNT(*) FROM messages WHERE peer_id = 'peer'"), 2);
  auto moved = run(v->query("SELECT media_path FROM messages WHERE msg_uid = 'u1' AND peer_id = 'peer'"));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0]["media_path"].text(), Folders::of(WremContainer::vault()).media + "pic.jpg");
  EXPECT_EQ(count(v, "SELECT COUNT(*) FROM msg_fts WHERE msg_fts MATCH 'searchable'"), 1);
  EXPECT_EQ(count(v, "SELECT COUNT(*) FROM reactions WHERE msg_uid = 'u1'"), 1);
  auto card = run(p->query("SELECT kind, card FROM hidden_chats WHERE chat_id = 'peer'"));
  ASSERT_EQ(card.size(), 1u);
  auto j = nlohmann::json::parse(card[0]["card"].text());
  EXPECT_EQ(j["h"], "peer");
  EXPECT_EQ(j["o"], "onion");
  EXPECT_EQ(j["mv"].size(), 1u);

  // Show it again.
  EXPECT_TRUE(run(mover.held(chat)));
  MoveMarks out;
  out.out.push_back(chat);
  run(mover.putMarks(out));
  run(mover.commitOut(chat));
  run(mover.dropVault(chat, MoveMarks{}));
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM messages WHERE peer_id = 'peer' AND group_id IS NULL"), 2);
  EXPECT_EQ(count(p, "SELECT accepted FROM contacts WHERE wrem_id = 'peer'"), 1);
  EXPECT_EQ(count(v, "SELECT COUNT(*) FROM messages WHERE peer_id = 'peer'"), 0);
  EXPECT_EQ(count(v, "SELECT COUNT(*) FROM messages WHERE peer_id = 'other'"), 1);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM hidden_chats"), 0);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM msg_fts WHERE msg_fts MATCH 'searchable'"), 1);
  run(mover.detach());
}

TEST_F(MoverTest, AGroupMovesWithItsStrangersAndACopyCutShortIsUndone) {
  run(p->execute("INSERT INTO groups (group_id, name, created_at) VALUES ('g', 'G', 1), ('room', 'R', 1)"));
  run(p->execute("UPDATE groups SET room_pub = 'k' WHERE group_id = 'room'"));
  run(primary->upsertContact("m1", "", "", 0));
  run(p->execute("INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('g', 'm1', 1)"));
  run(p->execute("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'm1'"));
  run(p->execute("INSERT INTO block_spans (peer_id, from_at) VALUES ('m1', 3)"));
  SaveMessage inGroup;
  inGroup.groupId = "g";
  run(primary->saveMessage("m1", "in", "group words", std::string("gu"), std::nullopt, inGroup));

  SqlChatMover mover(primary, vault);
  run(mover.attach());
  EXPECT_FALSE(run(mover.hideable(ChatRef{"room", true})));
  const ChatRef g{"g", true};
  MoveMarks marks;
  marks.in.push_back(g);
  run(mover.copyIn(g, marks));
  EXPECT_EQ(count(v, "SELECT COUNT(*) FROM contacts WHERE wrem_id = 'm1' AND accepted = 0"), 1);
  EXPECT_EQ(count(v, "SELECT COUNT(*) FROM block_spans WHERE peer_id = 'm1'"), 1);
  // Stopped before the commit: settling drops the vault's copy, the chat stays.
  auto left = run(mover.marks());
  ASSERT_EQ(left.in.size(), 1u);
  run(mover.dropVault(left.in[0], MoveMarks{}));
  EXPECT_EQ(count(v, "SELECT COUNT(*) FROM groups"), 0);
  EXPECT_EQ(count(v, "SELECT COUNT(*) FROM contacts WHERE wrem_id = 'm1'"), 0);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM messages WHERE group_id = 'g'"), 1);

  run(mover.copyIn(g, marks));
  run(mover.commitIn(g, 5));
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM groups WHERE group_id = 'g'"), 0);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM contacts WHERE wrem_id = 'm1'"), 0);  // a bare stranger leaves main
  auto card = nlohmann::json::parse(run(p->query("SELECT card FROM hidden_chats"))[0]["card"].text());
  ASSERT_EQ(card["m"].size(), 1u);
  EXPECT_EQ(card["m"][0]["bl"], 1);
  EXPECT_FALSE(card["m"][0].contains("dv"));
  auto cards = run(mover.vaultCards());
  EXPECT_EQ(cards.count("g"), 1u);
  run(mover.detach());
}

TEST(MoveMarksText, ToleratesBadValuesAndDropsEmptySets) {
  EXPECT_FALSE(MoveMarks::encode(MoveMarks{}));
  auto m = MoveMarks::decode(std::string(R"({"in": ["p:", "x", 5, "g:grp", "p:peer"], "out": "no"})"));
  ASSERT_EQ(m.in.size(), 2u);
  EXPECT_TRUE(m.in[0].group);
  EXPECT_EQ(m.in[1].id, "peer");
  EXPECT_TRUE(m.out.empty());
  EXPECT_TRUE(MoveMarks::decode(std::string("not json")).empty());
  Blob shortList(45, 0), twoClaimed(149, 0);
  EXPECT_TRUE(listEntries(shortList).empty());
  twoClaimed[0] = 'V', twoClaimed[1] = 'D', twoClaimed[2] = 'L', twoClaimed[3] = '2', twoClaimed[45] = 2;
  EXPECT_TRUE(listEntries(twoClaimed).empty());
  twoClaimed[45] = 1;
  auto one = listEntries(twoClaimed);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].second.size(), 33u);
}

}  // namespace
}  // namespace velmo::db::test
