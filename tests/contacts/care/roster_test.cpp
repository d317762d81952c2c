// Roster invites: only a strictly newer invite replaces the stored one, the
// admin takes a member's invite to pass on at most once a day, and the
// pushed marks say what is still to pass on.
#include "care_kit.h"

namespace velmo::contacts::test {
namespace {

class RosterTest : public CareTest {
 protected:
  bool keep(const std::string& group, const std::string& member, const std::string& id, std::int64_t issued,
            bool passOn = false) {
    return run(keepRosterInvite(*conn, group, member, db::Blob{1, 2, 3}, id, issued, passOn));
  }
  std::int64_t pushedOf(const std::string& group, const std::string& member) {
    auto row = run(rosterInviteOf(*conn, group, member));
    return row ? row->pushed : -1;
  }
  const std::string i1 = std::string(32, '1'), i2 = std::string(32, '2'), i3 = std::string(32, '3');
};

TEST_F(RosterTest, OnlyAStrictlyNewerInviteReplaces) {
  EXPECT_TRUE(keep("g", "m", i1, 100));
  EXPECT_FALSE(keep("g", "m", i1, 100));  // the same twice: stored once
  EXPECT_FALSE(keep("g", "m", i2, 99));   // older
  EXPECT_FALSE(keep("g", "m", i2, 100));  // same hour
  EXPECT_FALSE(keep("g", "m", i1, 101));  // same id, whatever its hour
  auto row = run(rosterInviteOf(*conn, "g", "m"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, i1);
  EXPECT_EQ(row->issued, 100);
  EXPECT_EQ(row->kept, now());
  EXPECT_EQ(row->pushed, 1);
  EXPECT_TRUE(keep("g", "m", i2, 101));
  EXPECT_EQ(run(rosterInviteOf(*conn, "g", "m"))->id, i2);
  EXPECT_EQ(num("SELECT COUNT(*) FROM roster_invites"), 1);
}

TEST_F(RosterTest, TakenToPassOnAtMostOnceADay) {
  EXPECT_TRUE(keep("g", "m", i1, 100, true));
  EXPECT_EQ(pushedOf("g", "m"), 0);
  clock_->advance(86'400'000 - 1);
  EXPECT_FALSE(keep("g", "m", i2, 101, true));  // within 24 hours of the first
  EXPECT_TRUE(keep("g", "m", i2, 101, false));  // from the admin: at once
  clock_->advance(86'400'000);
  // Replacing a row still waiting (0) through passOn keeps 0; a passed one (1) gets 2.
  EXPECT_TRUE(keep("g", "m", i3, 102, true));
  EXPECT_EQ(pushedOf("g", "m"), 2);
  EXPECT_TRUE(keep("g", "n", i1, 100, true));
  EXPECT_EQ(pushedOf("g", "n"), 0);
  clock_->advance(86'400'000);
  EXPECT_TRUE(keep("g", "n", i2, 101, true));
  EXPECT_EQ(pushedOf("g", "n"), 0);
  // A kept time in the future does not hold a newer invite off.
  run(conn->execute("UPDATE roster_invites SET kept = ? WHERE member = 'n'", {now() + 5'000'000}));
  EXPECT_TRUE(keep("g", "n", i3, 102, true));
}

TEST_F(RosterTest, PassingOnAndReading) {
  keep("g", "a", i1, 100, true);
  keep("g", "b", i2, 100, true);
  keep("h", "a", i1, 100, true);
  keep("k", "c", i3, 100, false);
  EXPECT_EQ(run(rosterInvitesToPass(*conn)), (std::set<std::string>{"g", "h"}));
  auto in = run(rosterInvitesIn(*conn, "g"));
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in.at("a").id, i1);
  EXPECT_EQ(run(rosterInviteHolders(*conn, i1)),
            (std::vector<std::pair<std::string, std::string>>{{"g", "a"}, {"h", "a"}}));
  // Passing on matches the invite id too: a row replaced meanwhile stays owed.
  db::RosterInviteRow stale = in.at("b");
  stale.id = i3;
  run(rosterInvitesPassed(*conn, "g", {in.at("a"), stale}));
  EXPECT_EQ(pushedOf("g", "a"), 1);
  EXPECT_EQ(pushedOf("g", "b"), 0);
  EXPECT_EQ(run(rosterInvitesToPass(*conn)), (std::set<std::string>{"g", "h"}));
  run(rosterInvitesPassed(*conn, "g", {in.at("b")}));
  EXPECT_EQ(run(rosterInvitesToPass(*conn)), (std::set<std::string>{"h"}));
}

TEST_F(RosterTest, TheOwnCurrentRosterInvite) {
  EXPECT_FALSE(run(currentRosterInvite(*conn)));
  auto invite = [&](const std::string& id, const std::string& kind, std::int64_t issued, bool retired) {
    const db::Args a{id, kind, issued, issued + 8760, retired ? db::Value(now()) : db::Value(), db::Blob{9}};
    run(conn->execute("INSERT INTO invites (ident, id, kind, issued, expires, retired_at, link) "
                      "VALUES (0, ?, ?, ?, ?, ?, ?)",
                      a));
  };
  invite(i1, "roster", 100, false);
  invite(i2, "roster", 300, true);   // retired
  invite(i3, "one", 400, false);     // not a roster invite
  invite(std::string(32, '4'), "roster", 200, false);
  auto own = run(currentRosterInvite(*conn));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->id, std::string(32, '4'));
  EXPECT_EQ(own->issued, 200);
  EXPECT_EQ(own->frame, db::Blob{9});
}

}  // namespace
}  // namespace velmo::contacts::test
