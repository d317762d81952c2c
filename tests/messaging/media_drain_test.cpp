// The media drain (the media sender's answers to an outbox retry) and the
// asks for missing slices: 45 s of silence first, never while relays catch
// up, a back-off of 2 to 60 minutes, no seventh ask without progress, at most
// 200 indexes, and wants whose message was filed dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "messaging/wire/envelope.h"
#include "messaging/wire/pow.h"
#include "tests/messaging/drain_fixture.h"

namespace velmo::messaging::test {
namespace {

class MediaDrain : public DrainTest {
 protected:
  std::string aFile(const std::string& name) {
    const std::string f = path(name);
    std::ofstream(f, std::ios::binary) << std::string(100, 'q');
    return f;
  }
};

TEST_F(MediaDrain, RetryFollowsTheMediaSendersAnswer) {
  peer("p1");
  const std::string f = aFile("a.jpg");
  struct Case {
    const char* answer;
    std::int64_t sent;
  } cases[] = {{"ok", 1}, {"blocked", -1}, {"busy", 0}, {"error: stalled", 0}, {"parked", 0}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string uid = "m" + std::to_string(n++);
    unsent("p1", uid, 60'000, {{"media_path", f}, {"burn_secs", 30}});
    media->answer = c.answer;
    const Row row = *run(everyday->sentMediaRow(uid));
    run(outbox()._drainMedia(row, "p1", uid, f, false, everyday));
    EXPECT_EQ(sentOf(uid), c.sent) << c.answer;
    const std::int64_t burnAt = num("SELECT burn_at FROM messages WHERE msg_uid = ?", {uid});
    if (c.sent == 1) {
      EXPECT_EQ(burnAt, now() + 30'000) << "the burn clock starts once the media went";
    } else {
      EXPECT_EQ(burnAt, -99) << c.answer;
    }
  }
  ASSERT_EQ(media->sends.size(), 5u);
  const MediaSend& s = media->sends[0];
  EXPECT_EQ(s.peer, "p1");
  EXPECT_EQ(s.onion, "onion-p1.onion");
  EXPECT_EQ(s.xpub, "x-p1");
  EXPECT_TRUE(s.backPaired);
  EXPECT_EQ(s.progressKey, everyday->container().id + "|p1");
  EXPECT_FALSE(s.only.has_value());
  EXPECT_FALSE(s.fileName.has_value());
}

TEST_F(MediaDrain, NoFileOrNoContactSendsNothing) {
  peer("p1");
  unsent("p1", "m1", 60'000, {{"media_path", path("gone.jpg")}});
  const Row row = *run(everyday->sentMediaRow("m1"));
  run(outbox()._drainMedia(row, "p1", "m1", path("gone.jpg"), false, everyday));
  run(outbox()._drainMedia(row, "nobody", "m1", aFile("b.jpg"), false, everyday));
  EXPECT_TRUE(media->sends.empty());
  EXPECT_EQ(sentOf("m1"), 0);
}

TEST_F(MediaDrain, OutboxPassSendsAFileRowThroughTheMediaSender) {
  peer("p1");
  const std::string f = aFile("voice.ogg");
  unsent("p1", "v1", 60'000, {{"file_path", f}, {"file_name", "voice.ogg"}, {"album_id", "0123456789abcdef"},
                             {"album_n", 3}, {"album_i", 1}});
  pass();
  ASSERT_EQ(media->sends.size(), 1u);
  const MediaSend& s = media->sends[0];
  EXPECT_EQ(s.fileName, std::optional<std::string>("voice.ogg"));
  EXPECT_TRUE(s.voice);
  ASSERT_TRUE(s.album.has_value());
  EXPECT_EQ(s.album->n, 3);
  EXPECT_EQ(sentOf("v1"), 1);
}

TEST_F(MediaDrain, ARowNamingItsFileInTheStoredFormSendsThatFileAndOnlyInsideTheMediaFolder) {
  peer("p1");
  const std::string folder = path("media");
  std::filesystem::create_directories(folder);
  const std::string inside = folder + "/e.jpg";
  std::ofstream(inside, std::ios::binary) << std::string(100, 'e');
  aFile("outside.jpg");  // beside the media folder, where "media/../outside.jpg" would lead
  struct Case {
    const char* uid;
    const char* stored;
    bool sent;
  } cases[] = {{"rel", "media/e.jpg", true},
               {"abs", nullptr, true},  // an older row's absolute path inside the folder
               {"missing", "media/none.jpg", false},
               {"escape", "media/../outside.jpg", false},
               {"bare", "e.jpg", false}};
  for (const auto& c : cases) {
    const std::string stored = c.stored ? c.stored : inside;
    unsent("p1", c.uid, 60'000, {{"media_path", stored}});
  }
  pass();
  std::set<std::string> sentPaths;
  for (const MediaSend& s : media->sends) sentPaths.insert(s.path);
  EXPECT_EQ(sentPaths, std::set<std::string>{inside});
  for (const auto& c : cases) EXPECT_EQ(sentOf(c.uid), c.sent ? 1 : 0) << c.uid;
}

TEST_F(MediaDrain, ParkedNeedAnswerWhileHeldIsKept) {
  peer("p1");
  const std::string f = aFile("c.jpg");
  unsent("p1", "m1", 60'000, {{"media_path", f}, {"sent", 1}});
  media->answer = "parked";
  outbox().decoyMark = true;
  const Row row = *run(everyday->sentMediaRow("m1"));
  run(outbox()._drainMedia(row, "p1", "m1", f, false, everyday, std::set<std::int64_t>{0}));
  ASSERT_TRUE(outbox().heldMediaSends.count("m1"));
  outbox().decoyMark = false;
  media->answer = "ok";
  run(outbox().heldMediaSends["m1"]());
  ASSERT_EQ(media->sends.size(), 2u);
  EXPECT_EQ(media->sends[1].only, std::optional<std::set<std::int64_t>>(std::set<std::int64_t>{0}));
}

TEST_F(MediaDrain, APeerNotPairedBackGetsEachResendWithTheProofKeptWithTheRow) {
  peer("new", false);
  peer("old", true);
  const std::string f = aFile("d.jpg");
  unsent("new", "m1", 60'000, {{"media_path", f}, {"plaintext", "look"}});
  unsent("old", "m2", 60'000, {{"media_path", f}, {"plaintext", "look"}});
  for (const auto& [uid, to] : {std::pair{"m1", "new"}, std::pair{"m2", "old"}}) {
    const Row row = *run(everyday->sentMediaRow(uid));
    run(outbox()._drainMedia(row, to, uid, f, false, everyday));
  }
  ASSERT_EQ(media->sends.size(), 2u);
  const std::optional<std::int64_t> proof = media->sends[0].powNonce;
  ASSERT_TRUE(proof.has_value()) << "the first media to a stranger carries a proof, as a text does";
  EXPECT_TRUE(verifyPow("look", *proof));
  EXPECT_EQ(run(everyday->powNonceOf("m1")), proof) << "kept with the row";
  EXPECT_FALSE(media->sends[1].powNonce.has_value()) << "a peer that wrote back needs none";

  // The answer to the stranger's ask for missing slices carries the same proof.
  const Row again = *run(everyday->sentMediaRow("m1"));
  run(outbox()._drainMedia(again, "new", "m1", f, false, everyday, std::set<std::int64_t>{1}));
  ASSERT_EQ(media->sends.size(), 3u);
  EXPECT_EQ(media->sends[2].powNonce, proof);
}

class SliceAsks : public DrainTest {
 protected:
  // An incoming media of total slices from the peer, holding the given ones.
  void want(const std::string& id, const std::string& from, std::int64_t total, std::set<std::int64_t> held) {
    for (std::int64_t i : held) run(everyday->putMediaChunk(id, i, "c2xpY2U=", total, std::nullopt, from, std::nullopt));
    run(everyday->noteMediaWant(id, from, total, true));
  }
  void askPass(bool walked = false) { run(outbox().askForMissingSlices(walked)); }
  std::vector<NeedFrame> needsTo(const std::string& peer) const {
    std::vector<NeedFrame> out;
    for (const auto& e : envelopesFor(peer)) {
      if (auto n = unwrapMessage(e).need) out.push_back(*n);
    }
    return out;
  }
  std::int64_t wants() { return num("SELECT COUNT(*) FROM media_wants"); }
};

TEST_F(SliceAsks, FirstAskAfter45sOfSilence) {
  peer("p1");
  want("md1", "p1", 4, {0, 2});
  advance(30'000);
  askPass();
  EXPECT_TRUE(needsTo("p1").empty());
  advance(15'000);
  askPass();
  auto needs = needsTo("p1");
  ASSERT_EQ(needs.size(), 1u);
  EXPECT_EQ(needs[0].mediaId, "md1");
  EXPECT_EQ(needs[0].indexes, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(num("SELECT asks FROM media_wants WHERE media_id = 'md1'"), 1);
}

TEST_F(SliceAsks, NoAskWhileARelayCatchesUpEvenWhenForced) {
  peer("p1");
  want("md1", "p1", 4, {0});
  advance(60'000);
  route->catchup = {1, 7};
  askPass(true);
  askPass(false);
  EXPECT_TRUE(needsTo("p1").empty());
  route->catchup = {0, 7};
  askPass(true);  // forced: asks at once
  EXPECT_EQ(needsTo("p1").size(), 1u);
}

TEST_F(SliceAsks, RecentRelayActivityHoldsUnforcedAsks) {
  peer("p1");
  want("md1", "p1", 4, {0});
  advance(60'000);
  outbox()._needRouteUp();  // the route came up just now
  askPass();
  EXPECT_TRUE(needsTo("p1").empty());
  outbox().checkinRunning = [] { return true; };
  advance(100'000);
  askPass();  // a check-in runs: only its forced pass asks
  EXPECT_TRUE(needsTo("p1").empty());
  outbox().checkinRunning = [] { return false; };
  askPass();
  EXPECT_EQ(needsTo("p1").size(), 1u);
}

TEST_F(SliceAsks, NoSeventhAskWithoutProgressAndASliceStartsAgain) {
  peer("p1");
  want("md1", "p1", 4, {0});
  advance(45'000);
  const std::int64_t waits[] = {2, 5, 15, 30, 60};  // minutes, each less 5 s
  askPass();
  ASSERT_EQ(needsTo("p1").size(), 1u);
  std::size_t asked = 1;
  for (std::int64_t w : waits) {
    advance(w * 60'000 - 5'000 - 1);
    askPass();
    EXPECT_EQ(needsTo("p1").size(), asked) << "early for the wait of " << w << " min";
    advance(1);
    askPass();
    EXPECT_EQ(needsTo("p1").size(), ++asked) << "after " << w << " min";
  }
  EXPECT_EQ(asked, 6u);
  advance(86'400'000);
  askPass();
  EXPECT_EQ(needsTo("p1").size(), 6u);  // the seventh is never made

  want("md1", "p1", 4, {1});  // a slice came: the count starts again
  advance(44'999);
  askPass();
  EXPECT_EQ(needsTo("p1").size(), 6u);  // 45 s of silence first
  advance(1);
  askPass();
  ASSERT_EQ(needsTo("p1").size(), 7u);
  EXPECT_EQ(needsTo("p1").back().indexes, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(num("SELECT asks FROM media_wants WHERE media_id = 'md1'"), 1);
}

TEST_F(SliceAsks, ThreeHundredMissingAskForTheFirst200) {
  peer("p1");
  want("md1", "p1", 301, {0});
  advance(45'000);
  askPass();
  auto needs = needsTo("p1");
  ASSERT_EQ(needs.size(), 1u);
  ASSERT_EQ(needs[0].indexes.size(), 200u);
  EXPECT_EQ(needs[0].indexes.front(), 1);
  EXPECT_EQ(needs[0].indexes.back(), 200);
}

TEST_F(SliceAsks, WantsThatNoLongerNeedAskingGo) {
  peer("p1");
  peer("p2");
  peer("req");
  want("filed", "p1", 4, {0});
  unsent("p1", "filed", 1'000, {{"direction", "in"}, {"sent", 1}});  // filed whole meanwhile
  want("taken", "p2", 4, {0});
  run(conn->execute("INSERT INTO gone_in (msg_uid, peer_id, at) VALUES ('taken', 'p2', ?)", {now()}));
  want("asked", "req", 4, {0});
  run(conn->execute("UPDATE contacts SET archived = 1, accepted = 0 WHERE wrem_id = 'req'"));
  advance(45'000);
  askPass();
  EXPECT_TRUE(needsTo("p1").empty());
  EXPECT_TRUE(needsTo("p2").empty());
  EXPECT_TRUE(needsTo("req").empty());
  EXPECT_EQ(wants(), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM media_chunks"), 1);  // the filed media's slice is filing's to drop
  EXPECT_EQ(media->progressDone, (std::vector<std::string>{everyday->container().id + "|req"}));
}

TEST_F(SliceAsks, HeldKeyBlockedPeerOrDecoySendNoAsk) {
  peer("held");
  peer("blocked");
  want("w1", "held", 4, {0});
  want("w2", "blocked", 4, {0});
  run(conn->execute("INSERT INTO heal_lines (peer, at, kind, held) VALUES ('held', ?, 1, 1)", {now()}));
  run(conn->execute("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'blocked'"));
  advance(45'000);
  askPass();
  EXPECT_TRUE(sessions->sealedFor.empty());
  EXPECT_EQ(wants(), 2);
  run(conn->execute("DELETE FROM heal_lines"));
  containers->quiet = true;
  askPass(true);
  EXPECT_TRUE(sessions->sealedFor.empty());
}

// ---- the rules without a database ------------------------------------------------------------------

TEST(SliceRules, CountsMissingAndAnswerable) {
  EXPECT_EQ(mediaSliceCount(0), 0);
  EXPECT_EQ(mediaSliceCount(1), 1);
  EXPECT_EQ(mediaSliceCount(12'288), 1);
  EXPECT_EQ(mediaSliceCount(12'289), 2);
  EXPECT_EQ(answerable({-1, 0, 2, 2, 3}, 3), (std::set<std::int64_t>{0, 2}));
  EXPECT_TRUE(answerable({5}, 3).empty());
  EXPECT_TRUE(missingSlices(0, {}).empty());
  EXPECT_TRUE(missingSlices(100'001, {}).empty());
  EXPECT_EQ(missingSlices(100'000, {}).size(), 200u);
  EXPECT_EQ(missingSlices(4, {0, 3}), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(missingSlices(2, {0, 1}).empty());
}

TEST(SliceRules, AskDue) {
  const std::int64_t t = 10'000'000;
  EXPECT_TRUE(askDue(0, 0, t - 1, t));  // never asked
  // Asked after the last slice: 2, 5, 15, 30, 60 minutes less 5 s, then never.
  EXPECT_FALSE(askDue(t - 115'000 + 1, 1, t - 200'000, t));
  EXPECT_TRUE(askDue(t - 115'000, 1, t - 200'000, t));
  EXPECT_TRUE(askDue(t - 3'595'000, 5, t - 9'000'000, t));
  EXPECT_FALSE(askDue(t - 9'000'000 + 1, 6, t - 9'000'000, t));
  // Asked before the last slice: 90 s less 5 s.
  EXPECT_FALSE(askDue(t - 84'999, 3, t - 10'000, t));
  EXPECT_TRUE(askDue(t - 85'000, 6, t - 10'000, t));
  EXPECT_EQ(needBackoffMs(0), 120'000);
  EXPECT_EQ(needBackoffMs(6), 3'600'000);
  EXPECT_EQ(needBackoffMs(99), 3'600'000);
}

TEST(CatchupHoldRules, HoldsAfterTheRouteCameUpUntilTheCountMovesOr90s) {
  CatchupHold h;
  h.routeUp(1'000, 5);
  EXPECT_EQ(h.lastActiveAt(), 1'000);
  EXPECT_TRUE(h.look(0, 5, 2'000));   // the count has not passed 5
  EXPECT_TRUE(h.look(0, 5, 90'999));
  EXPECT_FALSE(h.look(0, 5, 91'000));  // 90 s passed: the hold ends
  EXPECT_FALSE(h.look(0, 5, 92'000));

  CatchupHold moved;
  moved.routeUp(100, 5);
  EXPECT_FALSE(moved.look(0, 6, 10'000));  // a catch-up began and ended
  EXPECT_EQ(moved.lastActiveAt(), 10'000);

  CatchupHold catching;
  EXPECT_TRUE(catching.look(2, 3, 500'000));  // always while a relay catches up
  EXPECT_EQ(catching.lastActiveAt(), 500'000);
  EXPECT_FALSE(catching.look(0, 3, 600'000));  // it was catching at the last look: activity
  EXPECT_EQ(catching.lastActiveAt(), 600'000);
  EXPECT_FALSE(catching.look(0, 3, 700'000));
  EXPECT_EQ(catching.lastActiveAt(), 600'000);

  CatchupHold early;  // down before any look: the count is learnt at the first look
  early.down(1'000);
  EXPECT_TRUE(early.look(1, 4, 2'000));
  EXPECT_FALSE(early.look(0, 4, 3'000));  // the catch-up that was running has ended (4 > 3)
}

}  // namespace
}  // namespace velmo::messaging::test
