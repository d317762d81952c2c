// Media chunk rows: slices, the unfinished tally and its cap, wants and asks,
// the sweep, and the message rows of the media path.
#include "rows_fixture.h"

namespace velmo::db::test {
namespace {

class MediaRowsTest : public RowsDb {
 protected:
  std::int64_t put(const std::string& media, std::int64_t idx, const std::string& slice, std::int64_t total,
                   const char* sender = "p") {
    const std::optional<std::string_view> from = sender ? std::optional<std::string_view>(sender) : std::nullopt;
    return run(db->putMediaChunk(media, idx, slice, total, std::nullopt, from, std::nullopt));
  }
  std::int64_t weight(const std::string& media) {
    auto t = run(db->unfinishedTally());
    return t.count(media) ? t[media].bytes : -1;
  }
};

TEST_F(MediaRowsTest, SlicesOfAnotherTotalGoAndTheTallyFollowsReplacements) {
  EXPECT_EQ(put("m", 0, "aaaa", 3), 1);
  EXPECT_EQ(put("m", 1, "bb", 3), 2);
  EXPECT_EQ(weight("m"), 4 + 256 + 2 + 256);
  EXPECT_EQ(put("m", 1, "bbbbbb", 3), 2);  // the same slice again: one row, new weight
  EXPECT_EQ(weight("m"), 4 + 256 + 6 + 256);
  EXPECT_EQ(put("m", 2, "c", 5), 1);  // another total: the old slices go first
  EXPECT_EQ(weight("m"), 1 + 256);
  EXPECT_EQ(run(db->heldSlices("m")), (std::set<std::int64_t>{2}));
  EXPECT_EQ(run(db->mediaChunkSlice("m", 2)), "c");
  EXPECT_FALSE(run(db->mediaChunkSlice("m", 0)));
  EXPECT_EQ(run(db->mediaChunkSender("m")), "p");
  // Dropping another sender's slices leaves the file's weight alone.
  run(db->dropMediaChunks("m", std::string_view("q")));
  EXPECT_EQ(weight("m"), 257);
  EXPECT_EQ(run(db->dropMediaChunks("m")), 1);
  EXPECT_EQ(weight("m"), -1);
}

TEST_F(MediaRowsTest, TheCapDropsTheOldestUnfinishedFileUnlessKept) {
  std::vector<Stmt> fill;
  for (int i = 0; i < 500; ++i)
    fill.push_back(Stmt{"INSERT INTO media_chunks (media_id, idx, slice, total, at) VALUES (?, 0, 'x', 2, ?)",
                        Args{"f" + std::to_string(1000 + i), 1000 + i}});
  run(conn->batch(std::move(fill)));
  EXPECT_TRUE(run(db->trimUnfinishedMedia()).empty());
  exec("INSERT INTO media_chunks (media_id, idx, slice, total, at) VALUES ('old', 0, 'x', 2, 5)");
  exec("INSERT INTO media_wants (media_id, peer_id, total, can_resend, last_at) VALUES ('old', 'p', 2, 1, 1)");
  db->unfinishedFiles.reset();
  EXPECT_TRUE(run(db->trimUnfinishedMedia(std::set<std::string>{"old", "f1000"})) ==
              std::set<std::string>{"f1001"});
  put("new", 0, "x", 2);  // the 501st again, weighed into the tally as it comes
  EXPECT_EQ(run(db->trimUnfinishedMedia()), std::set<std::string>{"old"});
  EXPECT_EQ(num("SELECT COUNT(*) FROM media_wants"), 0);
  EXPECT_EQ(num("SELECT COUNT(DISTINCT media_id) FROM media_chunks"), 500);
  EXPECT_EQ(run(db->unfinishedTally()).size(), 500u);
}

TEST_F(MediaRowsTest, WantsKeepTheirResendFlagAndCountAsks) {
  run(db->noteMediaWant("m", "p", 5, true));
  run(db->markMediaAsked("m", 100));
  EXPECT_EQ(num("SELECT asks FROM media_wants"), 1);
  clock_->setWallMs(now() + 10);
  run(db->noteMediaWant("m", "other", 7, false));
  EXPECT_EQ(text("SELECT peer_id || '/' || total || '/' || can_resend || '/' || asked_at FROM media_wants"),
            "p/7/1/100");
  run(db->markMediaAsked("m", now() + 1));
  EXPECT_EQ(num("SELECT asks FROM media_wants"), 1);  // a slice came since the last ask
  run(db->markMediaAsked("m", now() + 2));
  EXPECT_EQ(num("SELECT asks FROM media_wants"), 2);
  run(db->markMediaAsked("gone", 1));
  EXPECT_EQ(run(db->mediaWants()).size(), 1u);
  run(db->noteMediaWant("n", "p", 5, false));
  EXPECT_EQ(run(db->mediaWants()).size(), 1u);
}

TEST_F(MediaRowsTest, FilesInFlightCountWantedMediaAndFetchesButNotTheOneBeingFiled) {
  put("a", 0, "x", 3);
  put("b", 0, "x", 3);
  put("c", 0, "x", 3);  // slices but no want
  run(db->noteMediaWant("a", "p", 3, true));
  run(db->noteMediaWant("b", "p", 3, true));
  exec("INSERT INTO file_fetches (msg_uid, sender, wire, size, path, at) VALUES ('f1', 'p', '', 1, 'media/f1', 1), "
       "('b', 'p', '', 1, 'media/b', 1)");
  EXPECT_EQ(run(db->filesInFlightFrom("p", "b")), 2);
  EXPECT_EQ(run(db->filesInFlightFrom("p", "none")), 4);
}

TEST_F(MediaRowsTest, TheSweepKeepsSlicesOfPeopleStillHeldHere) {
  const std::int64_t t = now();
  const std::int64_t day = 86'400'000;
  contact("friend");
  exec("INSERT INTO groups (group_id, name, created_at, ended_at) VALUES ('ended', 'E', 1, 5), ('live', 'L', 1, NULL)");
  exec("INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('ended', 'gone', 1), ('live', 'member', 1)");
  const std::pair<const char*, std::int64_t> slices[] = {{"friend", t - 2 * day}, {"gone", t - 2 * day},
                                                         {"member", t - 2 * day}, {"own:", t - 2 * day},
                                                         {"friend", t - 8 * day}, {"stranger", t - 1000}};
  int n = 0;
  for (auto& [sender, at] : slices)
    exec("INSERT INTO media_chunks (media_id, idx, slice, total, at, sender) VALUES (?, 0, 'x', 2, ?, ?)",
         Args{"m" + std::to_string(n++), at, sender});
  exec("INSERT INTO media_wants (media_id, peer_id, total, can_resend, last_at) VALUES ('m1', 'gone', 2, 1, ?), "
       "('old', 'p', 2, 1, ?)",
       Args{t, t - 8 * day});
  run(db->sweepMediaChunks());
  EXPECT_EQ(text("SELECT group_concat(sender) FROM (SELECT sender FROM media_chunks ORDER BY media_id)"),
            "friend,member,stranger");
  EXPECT_EQ(num("SELECT COUNT(*) FROM media_wants"), 0);
}

TEST_F(MediaRowsTest, AFileThatNeverCameBecomesANote) {
  message("p", "in", "u", {{"plaintext", ""}, {"media_path", "media/a"}, {"file_path", "media/b"}});
  message("p", "out", "mine", {{"file_path", "media/c"}});
  EXPECT_EQ(run(db->incomingFilePath("u")), "media/b");
  EXPECT_FALSE(run(db->incomingFilePath("mine")));
  EXPECT_FALSE(run(db->fileNeverCame("mine", "note")));
  EXPECT_TRUE(run(db->fileNeverCame("u", "It cannot be shown.")));
  EXPECT_EQ(text("SELECT plaintext || '|' || IFNULL(media_path, '-') || IFNULL(file_path, '-') FROM messages WHERE "
                 "msg_uid = 'u'"),
            "It cannot be shown.|--");
  exec("UPDATE messages SET plaintext = 'caption' WHERE msg_uid = 'u'");
  EXPECT_TRUE(run(db->fileNeverCame("u", "  ")));
  EXPECT_EQ(text("SELECT plaintext FROM messages WHERE msg_uid = 'u'"), "caption");
  EXPECT_TRUE(run(db->fileNeverCame("u", "note")));
  EXPECT_EQ(text("SELECT plaintext FROM messages WHERE msg_uid = 'u'"), "caption\nnote");
}

TEST_F(MediaRowsTest, ASentMediaRowKeepsToTheChatTheCallerNames) {
  message("a", "out", "same", {{"media_path", "media/a"}});
  message("b", "out", "same", {{"media_path", "media/b"}});
  ChatScope toB;
  toB.peer = "b";
  EXPECT_EQ((*run(db->sentMediaRow("same", toB)))["media_path"].text(), "media/b");
  EXPECT_EQ((*run(db->sentMediaRow("same")))["media_path"].text(), "media/a");
}

}  // namespace
}  // namespace velmo::db::test
