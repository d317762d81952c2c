// Hellos to old peers: the schedule, the owing pass, the letting go of older
// sent hellos, answers, the chat's hello wait and the group's update list.
#include "app/db/old_peer_rows.h"
#include "care_kit.h"

namespace velmo::contacts::test {
namespace {

class OldPeersTest : public CareTest {
 protected:
  void SetUp() override {
    CareTest::SetUp();
    fake = std::make_shared<CareOldFake>();
    fake->day = day;
    peers = std::make_unique<OldPeers>(fake);
    fake->contacts["alice"] = OldPeerContact{"alice", "", xa, false, true, ""};
  }
  std::optional<db::OldPeerRow> oldRow(const std::string& key) { return run(db::oldPeerOf(*conn, 0, key)); }

  const std::string xa = hexKey('a');
  const std::string ka = ikeyOf(hexKey('a'));
  std::shared_ptr<CareOldFake> fake;
  std::unique_ptr<OldPeers> peers;
};

TEST(OldPeerSchedule, DueTimes) {
  struct Case {
    std::int64_t at, went, due;
  };
  const Case cases[] = {
      {0, 0, 600'000},                             // first at 10 minutes
      {0, 600'000, 3'600'000},                     // then 1 hour
      {0, 3'600'000, 10'800'000},                  // 3 hours
      {0, 10'800'000, 21'600'000},                 // 6 hours
      {0, 21'600'000, 64'800'000},                 // then 12 hours after the last
      {0, 604'799'999, 604'799'999 + 43'200'000},  // still in the first week
      {0, 604'800'000, 604'800'000 + 86'400'000},  // a week on: every 24 hours
      {5'000, 5'000, 605'000},                     // counted from when it was noted
      {1'000'000, 1'500'000, 1'600'000},           // an owe between steps keeps the step
  };
  for (const Case& c : cases) EXPECT_EQ(oldPeerHelloDue(c.at, c.went), c.due) << c.at << "/" << c.went;
}

// The pass run by the sending pass, on virtual time: each owed hello is taken
// away (sent) before the next pass. Over ten days the hellos are owed at 10
// minutes, 1, 3 and 6 hours, then every 12 hours through the first week, then
// every 24 hours, and never a minute early.
TEST_F(OldPeersTest, HellosAreOwedOnTheWideningSchedule) {
  const std::int64_t start = now();
  run(peers->noteOldPeer(ka, "fca", false));
  std::vector<std::int64_t> expect{600'000, 3'600'000, 10'800'000, 21'600'000};
  for (int k = 1; k <= 14; ++k) expect.push_back(21'600'000 + k * 43'200'000LL);  // the last lands past the week
  for (std::int64_t t = expect.back() + 86'400'000; t <= 10LL * 86'400'000; t += 86'400'000) expect.push_back(t);
  for (std::int64_t due : expect) {
    run(peers->oweOldPeerHellos(conn, start + due - 60'000));
    EXPECT_EQ(helloRows("want"), 0) << "early at " << due;
    run(peers->oweOldPeerHellos(conn, start + due));
    ASSERT_EQ(num("SELECT COUNT(*) FROM hellos WHERE way = 'want' AND fc = 'fca' AND invite_id = ?",
                  {std::string(db::kNoInviteId)}),
              1)
        << "owed at " << due;
    EXPECT_EQ(oldRow(ka)->wentAt, start + due);
    run(db::dropOwed(*conn, 0, ka, db::kNoInviteId));
  }
  EXPECT_EQ(expect[17], 626'400'000);
}

TEST_F(OldPeersTest, NotingAgainRestartsAndKeepsTheClassicMark) {
  run(peers->noteOldPeer(ka, "fc1", true));
  clock_->advance(5'000'000);
  run(peers->noteOldPeer(ka, "fc2", false));
  auto row = oldRow(ka);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->at, now());
  EXPECT_EQ(row->wentAt, now());
  EXPECT_EQ(row->fc, "fc2");
  EXPECT_TRUE(row->once);
  // Nothing is noted in the decoy.
  fake->inDecoy = true;
  const std::string kb = ikeyOf(hexKey('b'));
  run(peers->noteOldPeer(kb, "fc", false));
  EXPECT_FALSE(oldRow(kb));
}

TEST_F(OldPeersTest, AnOwedHelloStillWaitingGetsNoSecondButItsTimeMoves) {
  hello("old", ka, db::kNoInviteId, now() - 700'000, now() - 700'000);
  hello("want", ka, db::kNoInviteId, now() - 100'000);
  run(peers->oweOldPeerHellos(conn, now()));
  EXPECT_EQ(helloRows("want"), 1);
  EXPECT_EQ(num("SELECT at FROM hellos WHERE way = 'want'"), now() - 100'000);
  EXPECT_EQ(oldRow(ka)->wentAt, now());
}

TEST_F(OldPeersTest, OwingLetsOlderSentHellosGoButTheNewest) {
  hello("old", ka, db::kNoInviteId, now() - 700'000, now() - 700'000);
  const std::string i1(32, '1'), i2(32, '2'), i3(32, '3');
  hello("out", ka, i1, now() - 3'000);
  hello("out", ka, i2, now() - 2'000);
  hello("out", ka, i3, now() - 1'000);
  fake->invites = {i1};  // the second's invite is already gone
  run(peers->oweOldPeerHellos(conn, now()));
  EXPECT_EQ(helloRows("out"), 1);
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE way = 'out' AND invite_id = ?", {i3}), 1);
  EXPECT_EQ(fake->spent, std::vector<std::string>{i1});
  EXPECT_EQ(fake->unsubscribed, (std::vector<std::string>{"0:" + i2, "0:" + i1}));
  EXPECT_EQ(helloRows("want"), 1);
}

TEST_F(OldPeersTest, GoneBlockedOrPairedPeersLeaveTheList) {
  const std::string kb = ikeyOf(hexKey('b')), kc = ikeyOf(hexKey('c')), kd = ikeyOf(hexKey('d'));
  fake->contacts["bob"] = OldPeerContact{"bob", kb, "", true, true, ""};
  fake->contacts["carol"] = OldPeerContact{"carol", kc, "", false, true, ""};
  fake->sessions = {"carol"};
  for (const auto& k : {ka, kb, kc, kd}) hello("old", k, db::kNoInviteId, now() - 700'000, now() - 700'000);
  run(peers->oweOldPeerHellos(conn, now()));
  EXPECT_TRUE(oldRow(ka));
  for (const auto& k : {kb, kc, kd}) EXPECT_FALSE(oldRow(k)) << k;
  EXPECT_EQ(helloRows("want"), 1);
}

TEST_F(OldPeersTest, TheDecoyOwesNothing) {
  hello("old", ka, db::kNoInviteId, now() - 700'000, now() - 700'000);
  fake->inDecoy = true;
  run(peers->oweOldPeerHellos(conn, now()));
  EXPECT_EQ(helloRows("want"), 0);
}

TEST_F(OldPeersTest, AnAnswerTakesTheMarkAndMakesHeldMessagesDue) {
  hello("old", ka, db::kNoInviteId, now(), now());
  run(peers->helloAnswered("alice"));
  EXPECT_FALSE(oldRow(ka));
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"waits:alice", "revision:alice", "notify", "drain"}));
}

TEST_F(OldPeersTest, TheHelloWaitOfAChat) {
  const std::int64_t noted = now();
  hello("old", ka, db::kNoInviteId, noted, noted);
  clock_->advance(9 * 60'000);
  EXPECT_EQ(run(peers->helloWaitOf("alice")), (HelloWait{false, noted + 600'000, true}));
  clock_->advance(60'000);
  EXPECT_EQ(run(peers->helloWaitOf("alice")), (HelloWait{true, std::nullopt, true}));

  // A classic link says so at once; a plain open hello only waits.
  const std::string xb = hexKey('b');
  fake->contacts["bob"] = OldPeerContact{"bob", "", xb, false, true, ""};
  hello("old", ikeyOf(xb), db::kNoInviteId, now(), now(), true);
  EXPECT_EQ(run(peers->helloWaitOf("bob")), (HelloWait{true, std::nullopt, true}));
  const std::string xc = hexKey('c');
  fake->contacts["carol"] = OldPeerContact{"carol", "", xc, false, true, ""};
  hello("out", ikeyOf(xc), std::string(32, '9'), now());
  EXPECT_EQ(run(peers->helloWaitOf("carol")), (HelloWait{false, std::nullopt, true}));

  // Neutral: nobody, blocked, the decoy, the developers' chat, before the session started.
  fake->contacts["dave"] = OldPeerContact{"dave", "", hexKey('d'), true, true, ""};
  hello("old", ikeyOf(hexKey('d')), db::kNoInviteId, 0, 0, true);
  EXPECT_EQ(run(peers->helloWaitOf("nobody")), HelloWait{});
  EXPECT_EQ(run(peers->helloWaitOf("dave")), HelloWait{});
  fake->started = false;
  EXPECT_EQ(run(peers->helloWaitOf("bob")), HelloWait{});
  fake->started = true;
  fake->inDecoy = true;
  EXPECT_EQ(run(peers->helloWaitOf("bob")), HelloWait{});
  fake->inDecoy = false;

  // A session ends the wait and the mark.
  fake->sessions = {"alice"};
  EXPECT_EQ(run(peers->helloWaitOf("alice")), HelloWait{});
  EXPECT_FALSE(oldRow(ka));
}

TEST_F(OldPeersTest, RosterMembersTakenToNeedAnUpdate) {
  const std::int64_t t = now();
  fake->rosterGroups = {"g"};
  fake->seats["g"] = GroupSeats{
      "me", t - 3'600'000,
      {{"me", t - 3'600'000},
       {"me-own", t - 3'600'000},
       {" DEV:helper", t - 3'600'000},
       {"fresh", t - 5 * 60'000},      // joined 5 minutes ago
       {"blank", t - 11 * 60'000},     // caps only blanks
       {"capable", t - 3'600'000},     // announced its capabilities
       {"paired", t - 3'600'000},      // has a session
       {"holder", t - 3'600'000},      // holds a roster invite
       {"blocked", t - 3'600'000},
       {"stranger", std::nullopt}}};   // no contact row; joined when the user did
  fake->contacts["blank"] = OldPeerContact{"blank", "", "", false, true, "   "};
  fake->contacts["capable"] = OldPeerContact{"capable", "", "", false, true, "hello2"};
  fake->contacts["blocked"] = OldPeerContact{"blocked", "", "", true, true, ""};
  fake->sessions = {"paired"};
  fake->rosterHolders = {"holder"};
  EXPECT_EQ(run(peers->groupWaitsForUpdate("g")), (std::vector<std::string>{"blank", "stranger"}));
  fake->rosterGroups.clear();
  EXPECT_TRUE(run(peers->groupWaitsForUpdate("g")).empty());
}

}  // namespace
}  // namespace velmo::contacts::test
