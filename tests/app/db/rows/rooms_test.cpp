// Room rows: rooms with their doors and joins, roster stamps, members gone,
// frame numbers and the entries of room keys.
#include "rows_fixture.h"

namespace velmo::db::test {
namespace {

class RoomsTest : public RowsDb {
 protected:
  NewRoom room(const std::string& creator, const std::string& own) {
    NewRoom r;
    r.memberCap = 50;
    r.creatorKey = creator;
    r.expiresAt = now() + 1000;
    r.fcKey = "fc";
    r.roomId = "r";
    r.members = {creator, own};
    r.name = "Room";
    r.ownPriv = own + "-priv";
    r.ownPub = own;
    return r;
  }
  std::vector<std::string> ctlMembers() {
    std::vector<std::string> out;
    for (auto& r : run(db->groupCtlOut())) out.push_back(r["member"].text());
    return out;
  }
};

TEST_F(RoomsTest, ACreateForAKnownRoomKeepsItsKeysEndAndUnreadState) {
  run(db->createRoom(room("me", "me")));
  EXPECT_EQ(num("SELECT is_admin FROM groups"), 1);
  exec("UPDATE groups SET unread = 3, ended_at = 9, room_seen = 1");
  NewRoom again = room("creator", "new-key");
  again.name = "Renamed";
  again.joiningAt = 77;
  run(db->createRoom(again));
  EXPECT_EQ(num("SELECT COUNT(*) FROM groups"), 1);
  auto row = *run(db->roomByPub("me"));
  EXPECT_EQ(row["name"].text(), "Renamed");
  EXPECT_EQ(row["room_priv"].text(), "me-priv");
  EXPECT_EQ(row["admin_id"].text(), "creator");
  EXPECT_EQ(row["is_admin"].intOr(-1), 0);
  EXPECT_EQ(row["unread"].intOr(0), 3);
  EXPECT_EQ(row["ended_at"].intOr(0), 9);
  EXPECT_EQ(row["joining_at"].intOr(0), 77);
  EXPECT_EQ(num("SELECT COUNT(*) FROM group_members WHERE wrem_id = 'me'"), 1);
  EXPECT_EQ(run(db->rooms()).size(), 1u);
  EXPECT_EQ(run(db->expiredRooms(now() + 1000)).size(), 1u);
  EXPECT_EQ(run(db->expiredRooms(now() + 999)).size(), 0u);
}

TEST_F(RoomsTest, DoorsJoinsAndTheirResets) {
  run(db->createRoom(room("me", "me")));
  exec("INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('r', 'a', 2), ('r', 'b', 3)");
  EXPECT_EQ((*run(db->roomByDoor("me")))["group_id"].text(), "r");
  EXPECT_TRUE(run(db->resetRoomDoor("r", "fc2", 100, "dpriv", "dpub", true, std::string_view("me-priv"))));
  EXPECT_FALSE(run(db->roomByDoor("me")));  // a room with a door is found by its door only
  EXPECT_EQ((*run(db->roomByDoor("dpub")))["door_was"].text(), "me-priv");
  auto members = ctlMembers();
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"a", "b"}));
  const std::string ctl = text("SELECT ctl FROM group_ctl_out LIMIT 1");
  auto stamp = run(db->nextRosterStamp("r", 0));
  EXPECT_EQ(nlohmann::json::parse(ctl)["v"].get<std::int64_t>(), stamp - 1);
  EXPECT_EQ(nlohmann::json::parse(ctl)["fc"], "fc2");
  run(db->clearRoomDoorWas("r", "other"));
  EXPECT_EQ(text("SELECT door_was FROM groups"), "me-priv");
  run(db->clearRoomDoorWas("r", "me-priv"));
  EXPECT_EQ(text("SELECT door_was FROM groups"), "<null>");

  exec("UPDATE groups SET is_admin = 0");
  EXPECT_FALSE(run(db->resetRoomDoor("r", "fc3", 200, "x", "y", true, std::nullopt)));
  EXPECT_EQ(text("SELECT door_pub FROM groups"), "dpub");

  EXPECT_FALSE(run(db->restartRoomJoining("r", 10)));  // not joining
  exec("UPDATE groups SET joining_at = 500");
  EXPECT_FALSE(run(db->failRoomJoining("r", 400)));
  EXPECT_TRUE(run(db->failRoomJoining("r", 500)));
  EXPECT_EQ(num("SELECT joining_at FROM groups"), 500 - 120'000);
  EXPECT_TRUE(run(db->restartRoomJoining("r", 900)));
  run(db->setRoomJoining("r"));
  EXPECT_EQ(text("SELECT joining_at FROM groups"), "<null>");
}

TEST_F(RoomsTest, StampsAndFrameNumbersOnlyGrow) {
  EXPECT_NE(errorOf(db->nextRoomSeq("nothing")), "");
  EXPECT_EQ(errorOf(db->nextRoomSeq("nothing")), "no room nothing here");
  run(db->createRoom(room("me", "me")));
  EXPECT_EQ(run(db->nextRoomSeq("r")), 1);
  EXPECT_EQ(run(db->nextRoomSeq("r")), 2);
  exec("UPDATE group_roster SET stamp = 5");
  EXPECT_EQ(run(db->nextRosterStamp("r", 3)), 6);
  EXPECT_EQ(run(db->nextRosterStamp("r", 1000)), 1000);
  EXPECT_FALSE(run(db->takeRosterStamp("r", 1000)));
  EXPECT_TRUE(run(db->takeRosterStamp("r", 1001)));
  EXPECT_EQ(num("SELECT seq FROM group_roster"), 2);
  run(db->noteRosterGone("g", std::vector<std::string>{"a", "", "x,y", "a", "b"}));
  run(db->noteRosterGone("g", std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(text("SELECT gone FROM group_roster WHERE group_id = 'g'"), "a,b,c");
  EXPECT_EQ(run(db->rosterGone("g")), (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(RoomsTest, RoomKeysRememberRecentAndOwedEntries) {
  // Nothing is written for a room that does not exist.
  EXPECT_FALSE(run(db->noteRoomKeys("r", std::vector<std::string>{"k"})));
  EXPECT_FALSE(run(db->noteRoomEntry("r", "k", "e")));
  EXPECT_TRUE(run(db->noteRoomKeyOut("r", "k", std::vector<std::string>{"e"})).empty());
  EXPECT_FALSE(run(db->roomKeyStopped("r", "k")));
  EXPECT_EQ(run(db->roomOwedIn("r", "k", "u")), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM room_keys"), 0);

  run(db->createRoom(room("me", "me")));
  EXPECT_TRUE(run(db->noteRoomKeys("r", std::vector<std::string>{"k", "k2"})));
  for (int i = 0; i < 33; ++i) run(db->noteRoomEntry("r", "k", "e" + std::to_string(i)));
  auto recent = run(db->roomRecent("r", "k"));
  ASSERT_EQ(recent.size(), 32u);
  EXPECT_EQ(recent.front(), "e1");
  run(db->noteRoomEntry("r", "k", "e5"));
  EXPECT_EQ(run(db->roomRecent("r", "k")).back(), "e5");

  // The first going out owes what is listed and unseen; later ones only shrink it.
  EXPECT_EQ(run(db->noteRoomKeyOut("r", "k", std::vector<std::string>{"x", "e7", "z"})),
            (std::set<std::string>{"x", "z"}));
  EXPECT_EQ(run(db->noteRoomKeyOut("r", "k", std::vector<std::string>{"x", "w"})), (std::set<std::string>{"x"}));
  EXPECT_EQ(run(db->roomKeysGoing("r")), (std::set<std::string>{"k"}));
  EXPECT_TRUE(run(db->roomKeyStopped("r", "k")));
  run(db->noteRoomKeyOut("r", "k"));
  EXPECT_EQ(num("SELECT out FROM room_keys WHERE member = 'k'"), 2);
  EXPECT_EQ(run(db->roomKeysOf("r")), (std::set<std::string>{"k", "k2"}));

  const std::string a1 = roomEntry("r", "ua", "one");
  const std::string a2 = roomEntry("r", "ua", "two");
  const std::string b1 = roomEntry("r", "ub", "one");
  EXPECT_EQ(a1.substr(0, 16), a2.substr(0, 16));
  EXPECT_EQ(a1.size(), 32u);
  exec("UPDATE room_keys SET owed = ? WHERE member = 'k2'", Args{a1 + "," + b1 + "," + a2});
  EXPECT_TRUE(run(db->roomOwes("r", "k2", b1)));
  EXPECT_TRUE(run(db->roomOwesUid("r", "k2", "ua")));
  EXPECT_EQ(run(db->roomOwedIn("r", "k2", "ua")), 1);
  EXPECT_EQ(text("SELECT owed FROM room_keys WHERE member = 'k2'"), b1);
  EXPECT_EQ(run(db->roomOwedIn("r", "k2", "ub")), 0);
  EXPECT_FALSE(run(db->roomOwesUid("r", "k2", "ub")));
}

}  // namespace
}  // namespace velmo::db::test
