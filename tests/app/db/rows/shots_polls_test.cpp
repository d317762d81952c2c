// Group screenshot-rule rows and poll rows.
#include "rows_fixture.h"

namespace velmo::db::test {
namespace {

class ShotsPollsTest : public RowsDb {
 protected:
  void group(const std::string& id, bool admin, const std::string& adminId = "boss") {
    run(db->createGroup(id, "G", std::vector<std::string>{"me", "m1", "m2"}, std::string_view(adminId), admin));
  }
};

TEST_F(ShotsPollsTest, TheGroupRuleTurnsMovesAndTakesWords) {
  auto unknown = run(db->groupShotsOf("none"));
  EXPECT_FALSE(unknown.known || unknown.on || unknown.at);
  auto quietDb = freshDb(WremContainer::decoyVault(), 'd');
  EXPECT_TRUE(run(quietDb->groupShotsOf("none")).quiet);

  group("g", true);
  const std::int64_t t = now();
  auto word = run(db->turnGroupShots("g", false, true));
  ASSERT_TRUE(word);
  EXPECT_EQ(*word, (GroupShotsWord{true, false, t}));
  EXPECT_FALSE(run(db->turnGroupShots("g", true, true)));  // already on: only moving changes the flag
  EXPECT_EQ(text("SELECT shots_line || '/' || shots_by FROM groups"), "2/1");
  auto moved = run(db->moveGroupShotsAll("g", true));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (GroupShotsWord{true, true, t + 1}));
  EXPECT_FALSE(run(db->moveGroupShotsAll("g", true)));
  EXPECT_EQ(text("SELECT shots_all || '/' || shots_line FROM groups"), "1/3");

  group("h", false);
  EXPECT_TRUE(run(db->takeGroupShots("h", GroupShotsWord{true, false, 50})));
  EXPECT_FALSE(run(db->takeGroupShots("h", GroupShotsWord{false, false, 50})));
  EXPECT_TRUE(run(db->takeGroupShots("h", GroupShotsWord{true, true, 50})));
  EXPECT_EQ(text("SELECT shots_on || shots_all || shots_by FROM groups WHERE group_id = 'h'"), "112");
  exec("UPDATE groups SET ended_at = 1 WHERE group_id = 'h'");
  EXPECT_FALSE(run(db->takeGroupShots("h", GroupShotsWord{false, false, 60})));
  EXPECT_FALSE(run(db->turnGroupShots("h", false, false)));
}

TEST_F(ShotsPollsTest, CapabilityTellingAndNudges) {
  group("told", false);
  group("fresh", false);
  group("mine", true, "me");
  exec("INSERT INTO groups (group_id, name, created_at, admin_id, room_pub) VALUES ('room', 'R', 1, 'boss', 'p')");
  exec("UPDATE groups SET shots_told = 5, shots_on = 1, shots_all = 0, shots_at = 9 WHERE group_id = 'told'");
  run(db->shotsTold("told", 3));
  EXPECT_EQ(num("SELECT shots_told FROM groups WHERE group_id = 'told'"), 5);
  auto untold = run(db->capsUntold());
  std::map<std::string, std::int64_t> at;
  for (auto& u : untold) at[u.groupId] = u.at;
  EXPECT_EQ(at, (std::map<std::string, std::int64_t>{{"fresh", 1}, {"told", 9}}));
  EXPECT_TRUE(run(db->capsToldVia("boss")));
  EXPECT_FALSE(run(db->capsToldVia("me")));

  contact("m1");
  exec("UPDATE contacts SET caps = 'gs,zz,pp'");
  auto caps = run(db->capsOfPeople(std::vector<std::string>{"m1", "m1", "nobody"}));
  EXPECT_EQ(caps, (std::map<std::string, std::set<std::string>>{{"m1", {"gs", "pp"}}}));
  EXPECT_TRUE(run(db->capsOfPeople({})).empty());
  EXPECT_TRUE(run(db->takeMemberCaps("m1", std::vector<std::string>{"ty"}, false, now())));
  EXPECT_FALSE(run(db->takeMemberCaps("nobody", std::vector<std::string>{"ty"}, false, now())));

  run(db->noteShotsNudged("mine", {}));
  run(db->noteShotsNudged("mine", std::vector<std::string>{"m2"}));
  EXPECT_EQ(run(db->shotsNudged("mine")), (std::set<std::string>{"m2"}));
  exec("UPDATE groups SET shots_on = 1 WHERE group_id = 'mine'");
  EXPECT_EQ(run(db->shotsRunHere("me")), std::vector<std::string>{"mine"});
  EXPECT_EQ(run(db->shotsRunHere("me", std::string_view("m2"))), std::vector<std::string>{"mine"});
  EXPECT_TRUE(run(db->shotsRunHere("me", std::string_view("stranger"))).empty());
}

TEST_F(ShotsPollsTest, VotesAreKeptOnlyWhenNewerAndACloseOutranksThemAll) {
  EXPECT_TRUE(run(db->putPollVote("poll", "a", std::nullopt, {1}, 10)));
  EXPECT_FALSE(run(db->putPollVote("poll", "a", std::nullopt, {0}, 10)));
  EXPECT_TRUE(run(db->putPollVote("poll", "a", std::nullopt, {0, 2}, 11)));
  EXPECT_EQ(run(db->pollVoteSeq("poll", "a")), 11);
  EXPECT_FALSE(run(db->pollVoteSeq("poll", "b")));
  // A peer's number at or above the close is clamped below it.
  EXPECT_TRUE(run(db->putPollVote("poll", "b", std::nullopt, {1}, std::numeric_limits<std::int64_t>::max())));
  EXPECT_EQ(run(db->pollVoteSeq("poll", "b")), kMaxVoteSeq);

  message("me", "out", "poll", {{"poll", R"({"o":["x","y","z"]})"}});
  auto spec = run(db->pollRow("poll"))->spec;
  const std::map<std::string, std::vector<std::int64_t>> final{{"a", {2}}};
  run(db->closePollRow("poll", spec, final, std::nullopt));
  EXPECT_TRUE(run(db->pollRow("poll"))->spec.closed);
  EXPECT_FALSE(run(db->putPollVote("poll", "a", std::nullopt, {1}, std::numeric_limits<std::int64_t>::max())));
  EXPECT_FALSE(run(db->pollVoteSeq("poll", "b")));
  EXPECT_EQ(run(db->pollVoteSeq("poll", "a")), kPollClosedSeq);
  auto votes = run(db->pollVotesFor({"poll"}));
  EXPECT_EQ(votes["poll"]["a"], (PollVote{{2}}));
}

TEST_F(ShotsPollsTest, ClosingAGroupsPollLeavesAnotherChatsPollWithTheSameUid) {
  message("me", "out", "p", {{"poll", R"({"o":["x","y"]})"}, {"group_id", "g1"}});
  message("me", "out", "p", {{"poll", R"({"o":["x","y"]})"}, {"group_id", "g2"}});
  run(db->putPollVote("p", "v", std::string_view("g2"), {0}, 5));
  auto spec = *PollSpec::parse(R"({"o":["x","y"]})");
  run(db->closePollRow("p", spec, {}, std::string_view("g1")));
  EXPECT_EQ(text("SELECT group_concat(group_id) FROM messages WHERE poll LIKE '%\"cl\"%'"), "g1");
  EXPECT_EQ(run(db->pollVoteSeq("p", "v")), 5);
  ChatScope g2;
  g2.group = "g2";
  EXPECT_FALSE(run(db->pollRow("p", g2))->spec.closed);
}

TEST_F(ShotsPollsTest, VoteReadsAndPurges) {
  std::vector<std::string> uids;
  std::vector<Stmt> fill;
  for (int i = 0; i < 401; ++i) {
    uids.push_back("u" + std::to_string(i));
    fill.push_back(Stmt{"INSERT INTO poll_votes (poll_uid, voter, choices, seq, at) VALUES (?, 'v', '[1, \"x\", 2.5, 3]', 1, ?)",
                        Args{uids.back(), now()}});
  }
  run(conn->batch(std::move(fill)));
  exec("INSERT INTO poll_votes (poll_uid, voter, choices, seq, at) VALUES ('u0', 'bad', '{\"a\":1}', 1, 1)");
  auto votes = run(db->pollVotesFor(uids));
  EXPECT_EQ(votes.size(), 401u);
  EXPECT_EQ(votes["u400"]["v"], (PollVote{{1, 3}}));
  EXPECT_FALSE(votes["u0"].count("bad"));
  EXPECT_TRUE(run(db->pollVotesFor({})).empty());

  message("p", "in", "nopoll");
  message("p", "in", "badpoll", {{"poll", "{}"}});
  message("p", "in", "theirs", {{"poll", R"({"o":["a","b"]})"}});
  EXPECT_FALSE(run(db->pollRow("nopoll")));
  EXPECT_FALSE(run(db->pollRow("badpoll")));
  EXPECT_FALSE(run(db->pollRow("theirs"))->mine);

  const std::int64_t t = now();
  exec("DELETE FROM poll_votes");
  exec("INSERT INTO poll_votes (poll_uid, voter, choices, seq, at) VALUES ('theirs', 'v', '[]', 1, 1), "
       "('stray', 'v', '[]', 1, 1), ('young', 'v', '[]', 1, ?)",
       Args{t - 3'599'999});
  exec("INSERT INTO polls_gone (uid, at) VALUES ('old', 1), ('new', ?)", Args{t});
  run(db->purgeStrayVotes());
  EXPECT_EQ(text("SELECT group_concat(poll_uid) FROM (SELECT poll_uid FROM poll_votes ORDER BY poll_uid)"),
            "theirs,young");
  EXPECT_EQ(text("SELECT group_concat(uid) FROM polls_gone"), "new");
  EXPECT_FALSE(run(db->pollGone("old")));
  EXPECT_TRUE(run(db->pollGone("new")));
}

}  // namespace
}  // namespace velmo::db::test
