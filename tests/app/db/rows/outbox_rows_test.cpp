// Outbox rows: the small-frame queues with their purges and retry waits, the
// send and delivery marks, the order guard and the resends after a restore.
#include "rows_fixture.h"

namespace velmo::db::test {
namespace {

constexpr std::int64_t kWeek = 604'800'000;

class OutboxRowsTest : public RowsDb {
 protected:
  std::vector<std::string> frameUids(const std::set<std::string>& leaveOut = {}) {
    std::vector<std::string> out;
    for (auto& r : run(db->unsentFrames(leaveOut))) out.push_back(r["msg_uid"].text() + "/" + r["kind"].text());
    return out;
  }
};

TEST_F(OutboxRowsTest, AnUnsendCancelsEverythingQueuedForTheMessageToThatPeer) {
  run(db->queueEdit("u", "p", "edited"));
  run(db->queuePin("u", "p", true));
  run(db->queueFrame("u", "reaction", "p", "x"));
  run(db->queueFrame("u", "reaction", "q", "y"));  // another peer keeps its frame
  run(db->queueFrame("u", "unsend", "p", ""));
  EXPECT_EQ(text("SELECT group_concat(kind) FROM frames_out WHERE peer_id = 'p'"), "unsend");
  EXPECT_EQ(num("SELECT COUNT(*) FROM frames_out WHERE peer_id = 'q'"), 1);
  EXPECT_EQ(num("SELECT COUNT(*) FROM edits_out"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM pins_out"), 0);
  EXPECT_EQ(text("SELECT group_concat(kind) FROM taken_out WHERE msg_uid = 'u'"), "unsend");
}

TEST_F(OutboxRowsTest, AFrameQueuedAgainReplacesTheOldOneAndDropsOnlyWhatWasSent) {
  run(db->queueFrame("u", "reaction", "p", "a"));
  run(db->triedFrame("u", "reaction", "p", "a", 0, now()));
  run(db->queueFrame("u", "reaction", "p", "b"));
  EXPECT_EQ(text("SELECT body || '/' || tries || '/' || next_at FROM frames_out"), "b/0/0");
  run(db->dropFrame("u", "reaction", "p", "a"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM frames_out"), 1);
  run(db->queueEdit("e", "p", "two"));
  run(db->dropEdit("e", std::string_view("one")));
  EXPECT_EQ(num("SELECT COUNT(*) FROM edits_out"), 1);
  run(db->dropEdit("e", std::string_view("two")));
  EXPECT_EQ(num("SELECT COUNT(*) FROM edits_out"), 0);
}

TEST_F(OutboxRowsTest, FramesAreGivenUpByAgeAndTriesAsTheirKindSays) {
  const std::int64_t t = now();
  struct Row_ {
    const char* uid;
    const char* kind;
    std::int64_t at;
    std::int64_t tries;
  } rows[] = {{"r-old", "receipt", t - kWeek - 1, 0}, {"r-edge", "receipt", t - kWeek, 0},
              {"u-old", "unsend", t - kWeek - 1, 900}, {"x-150", "reaction", t, 150},
              {"x-149", "reaction", t, 149},          {"s-150", "shots", t, 150},
              {"r-500", "receipt", t, 500}};
  for (auto& r : rows)
    exec("INSERT INTO frames_out (msg_uid, kind, peer_id, body, at, tries) VALUES (?, ?, 'p', '', ?, ?)",
         Args{r.uid, r.kind, r.at, r.tries});
  auto got = frameUids();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"r-500/receipt", "r-edge/receipt", "u-old/unsend", "x-149/reaction"}));
  EXPECT_EQ(frameUids({"p"}).size(), 0u);
}

TEST_F(OutboxRowsTest, TriesPushTheNextTryOutAndDueMeansNotAfterNow) {
  const std::int64_t t = now();
  const std::pair<std::int64_t, std::int64_t> waits[] = {{0, 45'000}, {3, 360'000}, {4, 600'000}, {9, 600'000}};
  for (auto& [former, wait] : waits) {
    run(db->queuePin("m", "p", true));
    run(db->triedPin("m", true, former, t));
    EXPECT_EQ(num("SELECT tries FROM pins_out"), former + 1);
    EXPECT_EQ(num("SELECT next_at FROM pins_out"), t + wait) << former;
  }
  exec("UPDATE pins_out SET next_at = ?", Args{t});
  EXPECT_EQ(run(db->unsentPins({})).size(), 1u);
  exec("UPDATE pins_out SET next_at = ?", Args{t + 1});
  EXPECT_EQ(run(db->unsentPins({})).size(), 0u);
  // Edits and pins of blocked peers wait; the outbox too, with no peer bound.
  contact("b");
  exec("UPDATE contacts SET blocked = 1");
  run(db->queueEdit("e1", "b", "x"));
  run(db->queueEdit("e2", "p", "x"));
  EXPECT_EQ(run(db->unsentEdits({})).size(), 1u);
  message("b", "out", "o1", {{"sent", 0}});
  message("p", "out", "o2", {{"sent", 0}});
  message("p", "out", "o3", {{"sent", 0}, {"group_id", "g"}});
  message("p", "out", "o4", {{"sent", 0}, {"group_id", "g"}, {"media_path", "media/a"}});
  std::vector<std::string> out;
  for (auto& r : run(db->unsentOutbox({}))) out.push_back(r["msg_uid"].text());
  EXPECT_EQ(out, (std::vector<std::string>{"o2", "o4"}));
}

TEST_F(OutboxRowsTest, DeliveryComesFromThePeerOrAMemberAndStartsTheBurnClock) {
  contact("p");
  const std::int64_t t = now();
  message("p", "out", "one", {{"burn_secs", 30}, {"sent", 0}});
  message("q", "out", "one", {{"burn_secs", 30}});  // another chat reusing the uid
  run(db->markDelivered("one", "q2"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM messages WHERE delivered = 1"), 0);
  run(db->markDelivered("one", "p"));
  EXPECT_EQ(text("SELECT group_concat(peer_id) FROM messages WHERE delivered = 1"), "p");
  EXPECT_EQ(num("SELECT burn_at FROM messages WHERE peer_id = 'p'"), t + 30'000);
  EXPECT_EQ(num("SELECT sent FROM messages WHERE peer_id = 'p'"), 1);
  exec("UPDATE messages SET burn_at = 5 WHERE peer_id = 'p'");
  run(db->markDelivered("one", "p"));
  EXPECT_EQ(num("SELECT burn_at FROM messages WHERE peer_id = 'p'"), 5);

  exec("INSERT INTO groups (group_id, name, created_at) VALUES ('g', 'G', 1)");
  exec("INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('g', 'm', 1)");
  message("me", "out", "gm", {{"group_id", "g"}, {"sent_at", 1000}});
  run(db->markDelivered("gm", "stranger"));
  EXPECT_EQ(num("SELECT delivered FROM messages WHERE msg_uid = 'gm'"), 0);
  run(db->markDelivered("gm", "m", std::int64_t(1000)));  // sent at the block's start: not before it
  EXPECT_EQ(num("SELECT delivered FROM messages WHERE msg_uid = 'gm'"), 0);
  run(db->markDelivered("gm", "m", std::int64_t(1001)));
  EXPECT_EQ(num("SELECT delivered FROM messages WHERE msg_uid = 'gm'"), 1);
}

TEST_F(OutboxRowsTest, MarksKeepToTheChatTheCallerNames) {
  message("a", "out", "same", {{"sent", 0}});
  message("b", "out", "same", {{"sent", 0}});
  ChatScope toA;
  toA.peer = "a";
  run(db->markSent("same", toA));
  EXPECT_EQ(text("SELECT group_concat(peer_id || sent) FROM messages ORDER BY id"), "a1,b0");
  EXPECT_TRUE(run(db->isSent("same", toA)));
  ChatScope toB;
  toB.peer = "b";
  EXPECT_FALSE(run(db->isSent("same", toB)));
  run(db->holdBack("same", toB));
  EXPECT_TRUE(run(db->heldBack("same", toB)));
  EXPECT_FALSE(run(db->heldBack("same", toA)));
  run(db->holdBack("same", toA));  // a sent row is never held back
  EXPECT_EQ(run(db->sendState("same", toA)), (SendState{false, true}));
  run(db->sendAgain("same", toA));  // nor sent again
  EXPECT_EQ(num("SELECT sent FROM messages WHERE peer_id = 'a'"), 1);
  run(db->sendAgain("same", toB));
  EXPECT_EQ(num("SELECT sent FROM messages WHERE peer_id = 'b'"), 0);
  EXPECT_EQ(run(db->sendState("none")), (SendState{}));
  run(db->queueEdit("e", "a", "x"));
  EXPECT_TRUE(run(db->queuedEdit("e", std::string_view("a"))));
  EXPECT_FALSE(run(db->queuedEdit("e", std::string_view("b"))));
}

TEST_F(OutboxRowsTest, AnOwnRowSentOrGoneSettlesItsSendAndNothingElseDoes) {
  auto media = std::make_shared<FakeMediaFiles>();
  withPorts([&](DataPorts& p) { p.media = media; });
  contact("p");
  message("p", "out", "sent", {{"sent", 0}});
  message("p", "out", "acked", {{"sent", 0}});
  message("p", "out", "held", {{"sent", 0}});
  message("p", "out", "deleted", {{"sent", 0}, {"media_path", "in_0.jpg"}});
  message("p", "in", "theirs", {{"media_path", "in_1.jpg"}});
  message("p", "out", "burnt", {{"sent", 1}, {"burn_at", now() - 1}});
  struct Case {
    const char* what;
    std::function<void()> act;
    std::set<std::string> settled;
  };
  const std::vector<Case> cases = {
      {"marked sent", [&] { run(db->markSent("sent")); }, {"sent"}},
      {"delivered", [&] { run(db->markDelivered("acked", "p")); }, {"acked"}},
      {"a delivery from someone else", [&] { run(db->markDelivered("held", "q")); }, {}},
      {"held back", [&] { run(db->holdBack("held", ChatScope{})); }, {}},
      {"deleted", [&] { run(db->deleteMessage("deleted")); }, {"deleted"}},
      {"an incoming row deleted", [&] { run(db->deleteMessage("theirs")); }, {}},
      {"burnt", [&] { run(db->purgeExpiredBurns()); }, {"burnt"}},
      {"the chat cleared", [&] { run(db->clearConversation("p")); }, {"sent", "acked", "held"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    media->settled.clear();
    c.act();
    EXPECT_EQ(std::set<std::string>(media->settled.begin(), media->settled.end()), c.settled);
  }
}

TEST_F(OutboxRowsTest, TheOrderGuardLetsEqualAndNewerFramesThrough) {
  EXPECT_TRUE(run(db->takeFrameOrder("u", "p", "edit", 100)));
  EXPECT_TRUE(run(db->takeFrameOrder("u", "p", "edit", 100)));
  EXPECT_FALSE(run(db->takeFrameOrder("u", "p", "edit", 99)));
  EXPECT_EQ(num("SELECT w FROM frame_order"), 100);
  EXPECT_TRUE(run(db->takeFrameOrder("u", "p", "reaction", 1)));
}

TEST_F(OutboxRowsTest, ResendsAfterARestoreAreCountedOnce) {
  const std::int64_t t = now();
  message("p", "out", "t1", {{"sent_at", t - 10}});
  message("p", "out", "t2", {{"sent_at", t - 1000}});
  message("p", "out", "f1", {{"sent_at", t - 10}, {"file_path", "media/f"}});
  message("p", "out", "d1", {{"sent_at", t - 10}, {"delivered", 1}});
  message("p", "out", "g1", {{"sent_at", t - 10}, {"group_id", "g"}});
  EXPECT_EQ(run(db->resendUndelivered("p", t + 1)), 0);
  EXPECT_EQ(run(db->resendUndelivered("p", t - 100)), 1);
  EXPECT_EQ(text("SELECT group_concat(msg_uid) FROM messages WHERE sent = 0"), "t1");

  run(db->queueFrame("t2", "unsend", "p", ""));
  run(db->queueEdit("t1", "p", "old text"));
  exec("UPDATE messages SET plaintext = 'present' WHERE msg_uid = 't1'");
  exec("DELETE FROM frames_out");
  exec("DELETE FROM edits_out");
  EXPECT_EQ(run(db->requeueTakenSince("p", t - 5)), 2);
  EXPECT_EQ(text("SELECT new_text FROM edits_out"), "present");
  EXPECT_EQ(num("SELECT next_at FROM frames_out WHERE kind = 'unsend'"), 0);
  EXPECT_EQ(run(db->requeueTakenSince("p", t - 5)), 0);
}

}  // namespace
}  // namespace velmo::db::test
