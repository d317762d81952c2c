// Delivery receipts (one per message id every 30 s; queued as a frame only
// for a peer in a state that clears) and need answers (our own one-to-one
// media to the asking peer, at most 8 times, 60 s apart, only slices the
// file has).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "messaging/wire/envelope.h"
#include "tests/messaging/drain_fixture.h"

namespace velmo::messaging::test {
namespace {

class Receipts : public DrainTest {
 protected:
  void SetUp() override {
    DrainTest::SetUp();
  }
  void receipt(const std::string& peer, const std::string& uid) {
    run(outbox()._sendDeliveryReceipt(peer, uid));
  }
  int receiptsFor(const std::string& peer, const std::string& uid) const {
    int n = 0;
    for (const auto& e : envelopesFor(peer)) {
      const auto m = unwrapMessage(e);
      n += m.deliveredUid == uid ? 1 : 0;
    }
    return n;
  }
  std::int64_t framesQueued(const std::string& peer, const std::string& uid) {
    return num("SELECT COUNT(*) FROM frames_out WHERE peer_id = ? AND msg_uid = ? AND kind = 'receipt'", {peer, uid});
  }
};

TEST_F(Receipts, CopiesWithin30sGiveOneReceipt) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  receipt("p1", "m1");
  EXPECT_EQ(receiptsFor("p1", "m1"), 1);
  advance(5'000);
  receipt("p1", "m1");  // the relay copy of the onion arrival
  EXPECT_EQ(receiptsFor("p1", "m1"), 1);
  receipt("p1", "m2");  // another message is its own
  EXPECT_EQ(receiptsFor("p1", "m2"), 1);
  advance(26'000);  // 31 s after the first
  receipt("p1", "m1");
  EXPECT_EQ(receiptsFor("p1", "m1"), 2);
  const auto m = unwrapMessage(envelopesFor("p1").front());
  EXPECT_EQ(m.text, "");
}

TEST_F(Receipts, FailedReceiptIsQueuedOnlyForAPeerInAStateThatClears) {
  DRAIN_NEEDS_PARTS();
  io->answer["nostr"] = "error: relay refused";
  peer("plain");
  peer("held");
  peer("card");
  run(conn->execute("INSERT INTO heal_lines (peer, at, kind, held) VALUES (?, ?, 1, 1)", {"held", now()}));
  outbox().cardWaits.insert("card");
  for (const char* p : {"plain", "held", "card"}) receipt(p, std::string("r-") + p);
  EXPECT_EQ(framesQueued("plain", "r-plain"), 0);  // dropped
  EXPECT_EQ(framesQueued("held", "r-held"), 1);
  EXPECT_EQ(framesQueued("card", "r-card"), 1);
}

TEST_F(Receipts, WhileTheEverydayIdentityIsHeldNothingGoesAtOnce) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  outbox().decoyMark = true;
  receipt("p1", "m1");
  EXPECT_EQ(seals("p1"), 0);
  EXPECT_EQ(framesQueued("p1", "m1"), 1);

  // A hidden chat's peer while the vault is shut: sealed for the vault, kept for the replay.
  containers->cards["hid"] = RouterCard{"hid", "o.onion", "x-hid", "", false};
  receipt("hid", "m2");
  ASSERT_TRUE(containers->sealed.count("rc:m2"));
  const Unsealed& note = containers->sealed["rc:m2"];
  EXPECT_EQ(note.peer, "hid");
  EXPECT_EQ(note.envelope, "");
  EXPECT_EQ(note.receiptUid, std::optional<std::string>("m2"));
  EXPECT_EQ(note.at, now());
  EXPECT_TRUE(outbox().heldReceipts.count({"hid", "m2"}));
  EXPECT_EQ(seals("hid"), 0);

  // Unknown everywhere: nothing.
  receipt("stranger", "m3");
  EXPECT_FALSE(containers->sealed.count("rc:m3"));
  EXPECT_FALSE(outbox().heldReceipts.count({"stranger", "m3"}));
}

class Needs : public DrainTest {
 protected:
  void SetUp() override {
    DrainTest::SetUp();
    file = path("pic.jpg");
    std::ofstream(file, std::ios::binary) << std::string(kMediaSliceBytes * 2 + 5, 'z');  // three slices
  }
  void mediaRow(const std::string& uid, const std::string& to, const std::map<std::string, db::Value>& more = {}) {
    std::map<std::string, db::Value> cols{{"media_path", file}, {"sent", 1}};
    for (auto& [c, v] : more) cols[c] = v;
    unsent(to, uid, 60'000, cols);
  }
  void need(const std::string& peer, const std::string& uid, std::vector<std::int64_t> idx) {
    run(outbox()._answerNeed(peer, NeedFrame{uid, std::move(idx)}, everyday));
  }
  // Waits for the n-th resend to reach the media sender.
  void resent(std::size_t n) {
    until([&] { return media->sends.size() >= n; });
  }
  std::string file;
};

TEST_F(Needs, OnlyOurOwnOneToOneMediaToTheAskingPeerIsAnswered) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  peer("p2");
  struct Case {
    const char* name;
    std::string uid;
    std::string to;
    std::map<std::string, db::Value> more;
  };
  const std::vector<Case> cases{
      {"a group media", "g1", "p1", {{"group_id", "grp"}}},
      {"sent to another peer", "o1", "p2", {}},
      {"held back", "h1", "p1", {{"sent", -1}}},
      {"an incoming media", "i1", "p1", {{"direction", "in"}}},
  };
  for (const auto& c : cases) {
    mediaRow(c.uid, c.to, c.more);
    need("p1", c.uid, {0});
    EXPECT_FALSE(outbox().needAnswers.count(c.uid)) << c.name;
  }
  need("p1", "nosuch", {0});
  EXPECT_FALSE(outbox().needAnswers.count("nosuch"));
  EXPECT_TRUE(media->sends.empty());
}

TEST_F(Needs, AnswersOnlyTheSlicesTheFileHas) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  mediaRow("m1", "p1");
  need("p1", "m1", {5, 7});  // beyond the three slices: nothing, and not counted
  EXPECT_FALSE(outbox().needAnswers.count("m1"));
  EXPECT_FALSE(outbox().needAnsweredAt.count("m1"));
  need("p1", "m1", {0, 2, 9});
  resent(1);
  const MediaSend& s = media->sends[0];
  EXPECT_EQ(s.only, std::optional<std::set<std::int64_t>>(std::set<std::int64_t>{0, 2}));
  EXPECT_EQ(s.uid, "m1");
  EXPECT_EQ(s.path, file);
  EXPECT_EQ(s.peer, "p1");
  EXPECT_EQ(outbox().needAnswers["m1"], 1);
}

TEST_F(Needs, AtMostEightAnswersAtLeast60sApart) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  mediaRow("m1", "p1");
  need("p1", "m1", {1});
  resent(1);
  advance(59'000);
  need("p1", "m1", {1});  // 59 s after the last answer
  EXPECT_EQ(outbox().needAnswers["m1"], 1);
  advance(1'000);
  for (std::size_t n = 2; n <= 8; ++n) {
    need("p1", "m1", {1});
    resent(n);
    advance(60'000);
  }
  EXPECT_EQ(outbox().needAnswers["m1"], 8);
  need("p1", "m1", {1});  // the ninth
  EXPECT_EQ(outbox().needAnswers["m1"], 8);
  EXPECT_EQ(media->sends.size(), 8u);
}

TEST_F(Needs, WhileHeldTheNewestNeedIsKeptForTheReplay) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  mediaRow("m1", "p1");
  outbox().decoyMark = true;
  need("p1", "m1", {0});
  need("p1", "m1", {1});
  ASSERT_TRUE(outbox().heldMediaSends.count("m1"));
  EXPECT_TRUE(media->sends.empty());
  outbox().decoyMark = false;
  run(outbox().heldMediaSends["m1"]());
  resent(1);
  EXPECT_EQ(media->sends[0].only, std::optional<std::set<std::int64_t>>(std::set<std::int64_t>{1}));
}

TEST(NeedRules, ResendAllowed) {
  Row mine;
  mine.set("direction", "out");
  mine.set("peer_id", "p1");
  mine.set("sent", 1);
  const std::int64_t now = 1'000'000;
  EXPECT_TRUE(resendAllowed(mine, "p1", 0, std::nullopt, now));
  EXPECT_TRUE(resendAllowed(mine, "p1", 7, now - 60'000, now));
  EXPECT_FALSE(resendAllowed(mine, "p1", 8, std::nullopt, now));
  EXPECT_FALSE(resendAllowed(mine, "p1", 1, now - 59'999, now));
  EXPECT_FALSE(resendAllowed(mine, "p2", 0, std::nullopt, now));
  EXPECT_FALSE(resendAllowed(std::nullopt, "p1", 0, std::nullopt, now));
  Row grouped = mine;
  grouped.set("group_id", "");
  EXPECT_TRUE(resendAllowed(grouped, "p1", 0, std::nullopt, now));  // an empty group is one-to-one
}

}  // namespace
}  // namespace velmo::messaging::test
