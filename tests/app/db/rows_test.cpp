// Contact, message, request and deletion rows.
#include "db_fixture.h"

namespace velmo::db::test {
namespace {

class RowsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    db = freshDb(WremContainer::decoyVault());
    conn = run(db->open());
  }
  std::int64_t count(const std::string& sql) { return run(conn->query(sql))[0].columns()[0].second.intOr(-1); }
  std::shared_ptr<WremDb> db;
  Db conn;
};

TEST_F(RowsTest, PagesNeverLoseOrRepeatRowsWithEqualTimes) {
  run(db->upsertContact("p", "o", "", 1));
  for (int i = 0; i < 10; ++i) {
    SaveMessage o;
    o.sentAt = 1000 + i;
    run(db->saveMessage("p", "in", "m" + std::to_string(i), std::nullopt, 5000, o));
  }
  std::vector<std::string> seen;
  auto page = run(db->messagesPage("p", std::nullopt, std::nullopt, 3));
  while (!page.empty()) {
    for (auto it = page.rbegin(); it != page.rend(); ++it) seen.push_back((*it)["plaintext"].text());
    page = run(db->messagesPage("p", page.front()["written_at"].intOr(0), page.front()["rowid"].intOr(0), 3));
  }
  ASSERT_EQ(seen.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i], "m" + std::to_string(9 - i));
  // A page before a deleted row without a time is empty, not the newest page.
  auto all = run(db->messagesFor("p"));
  const auto gone = all[5]["id"].intOr(0);
  Args a{gone};
  run(conn->execute("DELETE FROM messages WHERE id = ?", a));
  EXPECT_TRUE(run(db->messagesPage("p", std::nullopt, gone, 3)).empty());
  EXPECT_EQ(run(db->messagesPage("p", 5000, gone, 3)).size(), 3u);
}

TEST_F(RowsTest, SavingSetsBurnAndContactFlags) {
  run(db->upsertContact("p", "o", "", 1));
  run(conn->execute("UPDATE contacts SET ack_owed = 2"));
  struct Case {
    const char* dir;
    bool secs, at;
    int unseen;
  } cases[] = {{"in", true, true, 1}, {"in", true, false, 0}, {"in", false, true, 0}, {"out", true, true, 0}};
  for (auto& c : cases) {
    SaveMessage o;
    if (c.secs) o.burnSecs = 30;
    if (c.at) o.burnAt = nowMs() + 1000;
    auto id = run(db->saveMessage("p", c.dir, "x", std::nullopt, std::nullopt, o));
    Args a{id};
    EXPECT_EQ(run(conn->query("SELECT burn_unseen FROM messages WHERE id = ?", a))[0]["burn_unseen"].intOr(-1), c.unseen);
  }
  EXPECT_EQ(count("SELECT back_paired FROM contacts"), 1);
  EXPECT_EQ(count("SELECT ack_owed FROM contacts"), 0);
  // Direction marks are removed from stored text.
  run(db->saveMessage("p", "in", "a\u200Eb", std::string("u9"), std::nullopt, SaveMessage{}));
  EXPECT_EQ(run(db->messageIn("p", "u9"))->operator[]("plaintext").text(), "ab");
}

TEST_F(RowsTest, EditsKeepToTheirChatAndTheirRules) {
  run(db->upsertContact("a", "", "", 1));
  run(db->upsertContact("b", "", "", 1));
  SaveMessage withPreview;
  withPreview.preview = "{\"title\":\"T\"}";
  run(db->saveMessage("a", "in", "see https://x.org/1", std::string("same"), std::nullopt, withPreview));
  run(db->saveMessage("b", "in", "other chat", std::string("same"), std::nullopt, SaveMessage{}));
  // An edit from a peer who did not send the row changes nothing.
  run(db->editMessage("same", "hijack", std::string_view("c"), ChatScope{}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE plaintext = 'hijack'"), 0);
  // Scoped by chat: the other chat's row with the same uid stays.
  ChatScope scope;
  scope.peer = "a";
  run(db->editMessage("same", "see https://x.org/1 again", std::string_view("a"), scope));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE plaintext = 'other chat'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE preview IS NOT NULL"), 1);
  run(db->editMessage("same", "no link now", std::string_view("a"), scope));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE preview IS NOT NULL"), 0);
  run(db->setPinned("same", true, std::nullopt, scope));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE pinned = 1"), 1);
  run(db->setPinned("same", false, std::nullopt, scope));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE pinned_at IS NOT NULL"), 0);
  SaveMessage sticker;
  sticker.sticker = "pack:1:2";
  run(db->saveMessage("a", "out", "", std::string("st"), std::nullopt, sticker));
  run(db->editMessage("st", "text"));
  EXPECT_EQ(*run(db->stickerOf("st")), "pack:1:2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE msg_uid = 'st' AND plaintext = ''"), 1);
  run(db->addReaction("same", "a", "x"));
  run(db->addReaction("same", "a", "y"));
  run(db->addReaction("same", "", "z"));
  run(db->removeReaction("same", ""));
  auto r = run(db->loadReactionsFor({"same"}));
  ASSERT_EQ(r["same"].size(), 1u);
  EXPECT_EQ(r["same"][0].emoji, "y");
  EXPECT_TRUE(run(db->loadReactionsFor({})).empty());
}

TEST_F(RowsTest, ContactUpsertsKeepWhatTheArrivalLacks) {
  const std::string k1(64, 'a'), k2(64, 'b');
  run(db->upsertContact("p", "onion1", k1, 0));
  EXPECT_EQ(count("SELECT name_check FROM contacts"), 3);
  run(db->upsertContact("p", "", "", 0));
  auto row = *run(db->getContact("p"));
  EXPECT_EQ(row["onion"].text(), "onion1");
  EXPECT_EQ(row["xpub"].text(), k1);
  EXPECT_EQ(row["key_changed"].intOr(-1), 0);
  EXPECT_EQ(row["ikey"].text(), "05" + k1);
  run(db->upsertContact("p", "onion2", k2, 1, true));
  row = *run(db->getContact("p"));
  EXPECT_EQ(row["accepted"].intOr(0), 1);
  EXPECT_EQ(row["ack_owed"].intOr(0), 1);
  EXPECT_EQ(row["key_changed"].intOr(0), 1);
  run(db->upsertContact("p", "", "", 0));
  EXPECT_EQ((*run(db->getContact("p")))["accepted"].intOr(0), 1);
  run(db->upsertContactStub("p", "z", "z"));
  EXPECT_EQ((*run(db->getContact("p")))["onion"].text(), "onion2");
  run(db->setNickname("p", std::string_view("   ")));
  EXPECT_TRUE((*run(db->getContact("p")))["nickname"].isNull());
  run(db->addVouch("q", "p", std::string_view(std::string(41, 'n')), 5));
  run(db->addVouch("q", "p", std::string_view("second"), 6));
  auto v = run(conn->query("SELECT note FROM vouches"));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["note"].text().size(), 40u);
  EXPECT_THROW(hexBytes("0g"), FormatError);
  EXPECT_EQ(hexBytes("abc").size(), 1u);
}

TEST_F(RowsTest, RequestsAreListedParkedAndRemoved) {
  run(db->upsertContact("quiet", "", "", 0));
  run(db->upsertContact("asker", "", "", 0));
  run(db->saveMessage("asker", "in", "hi", std::string("h1"), std::nullopt, SaveMessage{}));
  EXPECT_EQ(run(db->pendingRequests()).size(), 2u);
  EXPECT_EQ(run(db->askedRequests()).size(), 1u);
  EXPECT_EQ(run(db->pendingRequestCount()), 1);
  EXPECT_FALSE(run(db->askedBefore("quiet")));
  run(db->declineRequest("asker"));
  EXPECT_EQ(run(db->parkedRequests()).size(), 1u);
  EXPECT_TRUE(run(db->askedBefore("asker")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM gone_in WHERE msg_uid = 'h1'"), 1);
  EXPECT_TRUE(run(db->goneFrom("asker", "h1")));
  run(db->upsertContact("friend", "", "", 1));
  run(db->deleteConversation("friend"));
  EXPECT_FALSE(run(metaGet(*conn, "tidy_owed")).has_value());
  run(db->upsertContact("friend", "", "", 1));
  run(db->saveMessage("friend", "out", "x", std::string("f1"), std::nullopt, SaveMessage{}));
  run(db->deleteConversation("friend"));
  EXPECT_TRUE(run(metaGet(*conn, "tidy_owed")).has_value());
  EXPECT_EQ(run(db->contacts()).size(), 0u);
  run(db->forgetRequest("quiet"));
  EXPECT_FALSE(run(db->getContact("quiet")));
}

TEST_F(RowsTest, BurnClocksOnTheVirtualClock) {
  run(db->upsertContact("p", "", "", 1));
  const std::int64_t t0 = nowMs();
  auto saveIn = [&](const std::string& uid, std::int64_t sentAt) {
    SaveMessage o;
    o.burnSecs = 60;
    o.sentAt = sentAt;
    run(db->saveMessage("p", "in", "burn", uid, std::nullopt, o));
  };
  saveIn("never", t0);
  saveIn("ahead61", t0 + 61'000);
  saveIn("ahead59", t0 + 59'000);
  auto burnAt = [&](const std::string& uid) {
    Args a{uid};
    auto r = run(conn->query("SELECT burn_at, burn_unseen FROM messages WHERE msg_uid = ?", a));
    return r.empty() ? std::optional<std::int64_t>(-1) : r[0]["burn_at"].asInt();
  };
  run(db->purgeExpired({}));
  EXPECT_FALSE(burnAt("never"));
  EXPECT_EQ(burnAt("ahead61"), t0 + 86'400'000 + 60'000);  // a clock ahead of ours is fixed once
  EXPECT_FALSE(burnAt("ahead59"));
  clock_->advance(86'400'000);
  run(db->purgeExpired({}));
  EXPECT_EQ(burnAt("never"), t0 + 86'400'000 + 60'000);
  clock_->advance(61'000);
  run(db->purgeExpired({}));
  EXPECT_EQ(burnAt("never"), -1);
  EXPECT_EQ(burnAt("ahead61"), -1);

  // Reading lights earlier waiting rows of the chat, never later ones.
  SaveMessage o;
  o.burnSecs = 10;
  run(db->upsertContact("q", "", "", 1));
  run(db->saveMessage("q", "in", "a", std::string("r1"), nowMs(), o));
  run(db->saveMessage("q", "in", "b", std::string("r2"), nowMs() + 1, o));
  run(db->saveMessage("q", "in", "c", std::string("r3"), nowMs() + 2, o));
  auto lit = run(db->lightReadBurns({"r2"}));
  EXPECT_EQ(lit.size(), 2u);
  EXPECT_TRUE(lit.count("r1") && lit.count("r2"));
  EXPECT_FALSE(burnAt("r3"));
  EXPECT_TRUE(run(db->lightReadBurns({})).empty());

  // An outgoing row that has not gone out never burns.
  SaveMessage unsent;
  unsent.sent = 0;
  unsent.burnAt = nowMs() - 5;
  unsent.burnSecs = 1;
  run(db->saveMessage("p", "out", "wait", std::string("o1"), std::nullopt, unsent));
  run(db->purgeExpired({}));
  EXPECT_EQ(burnAt("o1"), nowMs() - 5);

  // Album items never burn earlier than 10 s from now through a sibling.
  SaveMessage al;
  al.album = AlbumTag{"A", 2, 0};
  al.burnSecs = 5;
  run(db->saveMessage("p", "out", "i0", std::string("al0"), std::nullopt, al));
  al.album = AlbumTag{"A", 2, 1};
  run(db->saveMessage("p", "out", "i1", std::string("al1"), std::nullopt, al));
  run(db->setMsgBurnAt("al0", nowMs() + 2'000));
  EXPECT_EQ(run(db->setMsgBurnAt("al1", nowMs() + 60'000)), nowMs() + 10'000);
}

TEST_F(RowsTest, GoneListLastsFifteenDays) {
  Args a{"u", "p", nowMs()};
  run(conn->execute("INSERT INTO gone_in (msg_uid, peer_id, at) VALUES (?, ?, ?)", a));
  clock_->advance(1'296'000'000LL - 1);
  EXPECT_TRUE(run(db->goneFrom("p", "u")));
  clock_->advance(1);
  EXPECT_FALSE(run(db->goneFrom("p", "u")));
}

}  // namespace
}  // namespace velmo::db::test
