// Group and member rows, roster invites with their hellos, the owed control
// rows of the group lanes, owed group media with restore resends, and the
// ending, wiping and deleting of groups.
#include "rows_fixture.h"

#include "app/db/dropped_hellos.h"

namespace velmo::db::test {
namespace {

class GroupRowsTest : public RowsDb {
 protected:
  void group(const std::string& id, const std::vector<std::string>& members) {
    run(db->createGroup(id, "G", members, std::string_view("admin"), false));
  }
  std::vector<std::string> ctlOf(const std::string& g, const std::string& m) {
    std::vector<std::string> out;
    for (auto& r : run(db->groupCtlFor(g, m))) out.push_back(r["ctl"].text());
    return out;
  }
  static nlohmann::ordered_json edit(const std::string& uid, const std::string& t) {
    nlohmann::ordered_json j;
    j["ed"] = uid;
    j["t"] = t;
    return j;
  }
  static nlohmann::ordered_json react(const std::string& uid, const std::string& e) {
    nlohmann::ordered_json j;
    j["re"] = uid;
    j["e"] = e;
    return j;
  }
  static GroupControl control(const std::string& kind) {
    GroupControl c;
    c.kind = kind;
    return c;
  }
  std::vector<std::string> one(const std::string& m) { return std::vector<std::string>{m}; }
};

TEST_F(GroupRowsTest, ACreateForAKnownGroupKeepsWhatTheGroupHolds) {
  group("g", {"a", "b"});
  const std::int64_t first = now();
  exec("UPDATE groups SET room_priv = 'rp', room_pub = 'pub', ended_at = 5, unread = 4, shots_on = 1");
  clock_->setWallMs(first + 1000);
  run(db->createGroup("g", "Renamed", std::vector<std::string>{"b", "c"}, std::string_view("other"), true));
  auto row = *run(db->getGroup("g"));
  EXPECT_EQ(row["name"].text(), "Renamed");
  EXPECT_EQ(row["admin_id"].text(), "other");
  EXPECT_EQ(row["is_admin"].intOr(0), 1);
  EXPECT_EQ(row["room_priv"].text(), "rp");
  EXPECT_EQ(row["ended_at"].intOr(0), 5);
  EXPECT_EQ(row["unread"].intOr(0), 4);
  EXPECT_EQ(row["shots_on"].intOr(0), 1);
  EXPECT_EQ(num("SELECT joined_at FROM group_members WHERE wrem_id = 'b'"), first);
  EXPECT_EQ(num("SELECT joined_at FROM group_members WHERE wrem_id = 'c'"), first + 1000);
  EXPECT_EQ(run(db->getGroupMembers("g")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(run(db->groupJoinedAt("none")));
  EXPECT_FALSE(run(db->groupAdminId("none")));
  EXPECT_EQ(run(db->groupJoinedAt("g")), first);
}

TEST_F(GroupRowsTest, SyncingMembersDropsTheLeaversOwedMediaAndRosterInvites) {
  group("g", {"a", "b", "c"});
  message("me", "out", "u1", {{"group_id", "g"}});
  const std::map<std::string, std::set<std::int64_t>> missed{{"b", {}}, {"c", {}}};
  run(db->settleGroupOwed("u1", "g", true, now(), 3, missed, 1, std::vector<std::string>{"a", "b", "c"}));
  exec("INSERT INTO roster_invites (group_id, member, id, issued, invite) VALUES ('g', 'b', 'ib', 1, x'00'), "
       "('g', 'c', 'ic', 1, x'00')");
  exec("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (0, 'want', 'x', 'ib', 1), "
       "(0, 'want', 'x', 'ic', 1)");
  const std::int64_t joined = now();
  clock_->setWallMs(joined + 50);
  run(db->syncGroupMembers("g", std::vector<std::string>{"a", "c", "c", "d"}));
  EXPECT_EQ(run(db->getGroupMembers("g")), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(num("SELECT joined_at FROM group_members WHERE wrem_id = 'c'"), joined);
  EXPECT_EQ(num("SELECT joined_at FROM group_members WHERE wrem_id = 'd'"), joined + 50);
  EXPECT_EQ(text("SELECT group_concat(member) FROM group_media_owed"), "c");
  EXPECT_EQ(num("SELECT sent_to FROM group_media_owed"), 2);
  EXPECT_EQ(text("SELECT group_concat(member) FROM roster_invites"), "c");
  EXPECT_EQ(text("SELECT group_concat(invite_id) FROM hellos"), "ic");

  run(db->syncGroupMembers("g", std::vector<std::string>{}));
  EXPECT_EQ(num("SELECT COUNT(*) FROM group_members"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM group_media_owed"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM roster_invites"), 0);
}

TEST_F(GroupRowsTest, RemovingAMemberKeepsItsUnsendsAndControlsButNotItsFrames) {
  group("g", {"a", "m"});
  const std::int64_t t = now();
  run(db->queueGroupCtl("g", one("m"), control("rename"), t));
  run(db->queueGroupUnsend("g", one("m"), "u1", t));
  run(db->queueGroupFrame("g", one("m"), edit("u2", "x"), t));
  run(db->queueGroupFrame("g", one("m"), react("u2", "y"), t));
  run(db->queueGroupWrapped("g", one("m"), "wrem/1:{}", t));
  run(db->queueGroupCtl("g", one("a"), control("rename"), t));
  run(db->removeGroupMember("g", "m"));
  EXPECT_EQ(ctlOf("g", "m"), (std::vector<std::string>{R"({"t":"rename"})", R"({"un":"u1"})"}));
  EXPECT_EQ(ctlOf("g", "a").size(), 1u);
  EXPECT_EQ(run(db->getGroupMembers("g")), one("a"));
}

TEST_F(GroupRowsTest, ARosterInviteHeldElsewhereKeepsItsHellosAndAnUnreadableOneStillGoes) {
  group("g", {"a", "b", "c"});
  exec("INSERT INTO roster_invites (group_id, member, id, issued, invite) VALUES ('g', 'a', 'shared', 1, x'00'), "
       "('g', 'b', 'shared', 1, x'00'), ('g', 'c', 'own', 1, x'ff')");
  exec("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (1, 'want', 'x', 'shared', 1), "
       "(2, 'want', 'y', 'own', 1)");
  auto network = std::make_shared<FakeGroupNetwork>();
  network->reads = [](const Blob&) -> std::optional<InviteKeys> { throw std::runtime_error("bad"); };
  withPorts([&](DataPorts& p) { p.groups = network; });
  run(db->removeGroupMember("g", "a"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE invite_id = 'shared'"), 1);
  run(db->removeGroupMember("g", "c"));
  EXPECT_EQ(text("SELECT group_concat(member) FROM roster_invites"), "b");
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE invite_id = 'own'"), 0);
  EXPECT_TRUE(notes_.empty());
}

TEST_F(GroupRowsTest, OutgoingHellosOfADroppedInviteGoOnlyOnTheLiveContainer) {
  std::vector<std::string> dropped;
  auto listening = droppedHelloInvites().listen([&dropped](const std::string& id) { dropped.push_back(id); });
  auto network = std::make_shared<FakeGroupNetwork>();
  network->reads = [](const Blob& b) -> std::optional<InviteKeys> {
    if (b == Blob{1}) return InviteKeys{"05AA", "FC"};
    return std::nullopt;
  };
  withPorts([&](DataPorts& p) { p.groups = network; });
  const std::vector<std::string>& spent = network->spent;
  auto fill = [](Database& d) {
    run(d.execute("INSERT INTO roster_invites (group_id, member, id, issued, invite) VALUES ('g', 'm', 'inv', 1, "
                  "x'01')"));
    run(d.execute("INSERT INTO hellos (ident, way, peer, invite_id, fc, at) VALUES (0, 'out', '05aa', 'h1', 'fc', 1), "
                  "(0, 'out', '05bb', 'h2', 'fc', 1)"));
  };
  // The vault database never touches its outgoing hellos.
  fill(*conn);
  run(db->removeGroupMember("g", "m"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM hellos WHERE way = 'out'"), 2);
  EXPECT_TRUE(dropped.empty());

  auto live = everydayDb();
  Db liveConn = run(live->open());
  fill(*liveConn);
  run(live->removeGroupMember("g", "m"));
  auto left = run(liveConn->query("SELECT invite_id FROM hellos WHERE way = 'out'"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["invite_id"].text(), "h2");
  EXPECT_EQ(spent, one("h1"));
  EXPECT_EQ(dropped, one("h1")) << "the rows announce the invite; the network layer ends its listening";
}

// Until the network's sessions are built, no outgoing hello of a dropped invite
// goes: the session does not serve identity 0, or spending the invite refuses
// (then the hello stays beside its unspent invite, and the failure is noted).
TEST_F(GroupRowsTest, WithoutTheNetworkTheOutgoingHellosOfADroppedInviteStay) {
  auto refusing = std::make_shared<FakeGroupNetwork>();
  refusing->reads = [](const Blob&) -> std::optional<InviteKeys> { return InviteKeys{"05AA", "FC"}; };
  refusing->spendRefuses = true;
  struct Case {
    const char* what;
    std::shared_ptr<GroupNetwork> network;
    bool noted;
  } cases[] = {{"the stand-in", DataPorts{}.groups, false}, {"a refused spend", refusing, true}};
  auto live = everydayDb();
  Db liveConn = run(live->open());
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    withPorts([&](DataPorts& p) { p.groups = c.network; });
    std::vector<std::string> dropped;
    auto listening = droppedHelloInvites().listen([&dropped](const std::string& id) { dropped.push_back(id); });
    notes_.clear();
    run(liveConn->execute("INSERT INTO roster_invites (group_id, member, id, issued, invite) VALUES ('g', 'm', 'inv', "
                          "1, x'01')"));
    run(liveConn->execute("INSERT INTO hellos (ident, way, peer, invite_id, fc, at) VALUES (0, 'out', '05aa', 'h1', "
                          "'fc', 1)"));
    run(live->removeGroupMember("g", "m"));
    EXPECT_EQ(run(liveConn->query("SELECT invite_id FROM hellos WHERE way = 'out'")).size(), 1u);
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(!notes_.empty(), c.noted);
    run(liveConn->execute("DELETE FROM hellos"));
    run(liveConn->execute("DELETE FROM roster_invites"));
  }
}

TEST_F(GroupRowsTest, ControlRowsBackOffAndComeDueAgainAfterAHeal) {
  run(db->queueGroupCtl("g", std::vector<std::string>{"m", "n"}, control("add"), now()));
  auto rows = run(db->groupCtlOut());
  ASSERT_EQ(rows.size(), 2u);
  const std::int64_t id = rows[0]["id"].intOr(0);
  EXPECT_EQ(rows[0]["next_at"].intOr(0), now());
  run(db->triedGroupCtl(id, 1000));
  EXPECT_EQ(num("SELECT next_at FROM group_ctl_out WHERE id = ?", Args{id}), 1000 + 90'000);
  exec("UPDATE group_ctl_out SET tries = 170 WHERE id = ?", Args{id});
  run(db->triedGroupCtl(id, 1000));
  EXPECT_EQ(num("SELECT next_at FROM group_ctl_out WHERE id = ?", Args{id}), 1000 + 1'800'000);
  EXPECT_EQ(run(db->groupCtlDueNow("m")), 1);
  EXPECT_EQ(text("SELECT tries || '/' || next_at FROM group_ctl_out WHERE id = ?", Args{id}), "149/0");
  EXPECT_EQ(run(db->groupCtlDueNow("nobody")), 0);
  run(db->dropGroupCtl(id));
  run(db->triedGroupCtl(id, 1000));  // gone meanwhile: nothing
  EXPECT_EQ(run(db->groupCtlWaiting("g")), (std::set<std::string>{"n"}));
}

TEST_F(GroupRowsTest, NewerFramesReplaceOlderOfTheirKindAndUnsendsReplaceAll) {
  const std::int64_t t = now();
  run(db->queueGroupFrame("g", one("m"), edit("u", "1"), t));
  run(db->queueGroupFrame("g", one("m"), react("u", "a"), t));
  run(db->queueGroupFrame("g", one("m"), edit("u", "2"), t));
  EXPECT_EQ(ctlOf("g", "m"), (std::vector<std::string>{groupReactRow("u", "a"), groupEditRow("u", "2")}));
  run(db->queueGroupFrame("g", one("m"), react("u", "b"), t));
  EXPECT_EQ(ctlOf("g", "m"), (std::vector<std::string>{groupEditRow("u", "2"), groupReactRow("u", "b")}));
  EXPECT_EQ(num("SELECT COUNT(*) FROM taken_out WHERE kind = 'edit'"), 1);
  nlohmann::ordered_json wrong;
  wrong["t"] = "x";
  wrong["ed"] = "u";
  run(db->queueGroupFrame("g", one("m"), wrong, t));
  EXPECT_EQ(ctlOf("g", "m").size(), 2u);
  run(db->queueGroupUnsend("g", std::vector<std::string>{"m", "n"}, "u", t));
  run(db->queueGroupUnsend("g", std::vector<std::string>{"m", "n"}, "u", t));
  EXPECT_EQ(ctlOf("g", "m"), (std::vector<std::string>{groupUnsendRow("u")}));
  EXPECT_EQ(ctlOf("g", "n"), (std::vector<std::string>{groupUnsendRow("u")}));
  exec("DELETE FROM taken_out");
  run(db->queueGroupUnsend("g", one("m"), "v", t, false));
  run(db->queueGroupFrame("g", one("m"), edit("w", "x"), t, false));
  EXPECT_EQ(num("SELECT COUNT(*) FROM taken_out"), 0);
}

TEST_F(GroupRowsTest, OwedMediaSettlesTriesAndReaches) {
  const std::int64_t t = now();
  message("me", "out", "u", {{"group_id", "g"}});
  const std::map<std::string, std::set<std::int64_t>> missing{{"b", {0, 1, 2}}, {"c", {}}};
  run(db->settleGroupOwed("u", "g", true, t, 5, missing, 4, std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(text("SELECT group_concat(member || ':' || have || ':' || next_at) FROM group_media_owed"),
            "b:0-2:" + std::to_string(t + 45'000) + ",c::" + std::to_string(t + 45'000));
  // A resend settles only rows that exist; a member who got it all goes.
  const std::map<std::string, std::set<std::int64_t>> resent{{"c", {0}}, {"d", {1}}};
  run(db->settleGroupOwed("u", "g", false, t, 5, resent, 4, std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(text("SELECT group_concat(member || ':' || have) FROM group_media_owed"), "c:0");

  exec("UPDATE group_media_owed SET next_at = ?", Args{t});
  EXPECT_EQ(run(db->dueGroupOwed(t)).size(), 1u);
  EXPECT_EQ(run(db->dueGroupOwed(t - 1)).size(), 0u);
  run(db->triedGroupOwed("u", std::vector<std::string>{"c", "zz"}, t));
  EXPECT_EQ(num("SELECT next_at FROM group_media_owed"), t + 90'000);
  exec("UPDATE group_media_owed SET tries = 150");
  EXPECT_EQ(run(db->dueGroupOwed(t + 10'000'000)).size(), 0u);
  EXPECT_EQ(run(db->groupOwedDueNow("c")), 1);
  EXPECT_EQ(run(db->dueGroupOwed(t)).front().tries, 149);

  exec("DELETE FROM messages");
  run(db->settleGroupOwed("u", "g", true, t, 5, missing, 4, std::vector<std::string>{"a"}));
  EXPECT_EQ(num("SELECT COUNT(*) FROM group_media_owed"), 0);

  exec("INSERT INTO group_media_owed (msg_uid, group_id, member, total, sent_to, since, tries, next_at) VALUES "
       "('f', 'g', 'x', 1, 5, 1, 150, 1), ('f', 'g', 'y', 1, 5, 1, 2, 1), ('h', 'g2', 'x', 1, 9, 1, 0, 1)");
  auto reach = run(db->groupFileReach("g"));
  EXPECT_EQ(reach, (std::map<std::string, FileReach>{{"f", FileReach{1, 3, 5}}}));
}

TEST_F(GroupRowsTest, AMemberWhoRestoredIsOwedItsTextsOncePerRestore) {
  const std::int64_t t = now();
  const std::int64_t day = t - t % 86'400'000;
  group("g", {"me", "m", "n"});
  exec("UPDATE group_members SET joined_at = ? WHERE wrem_id = 'm'", Args{t - 5000});
  exec("INSERT INTO groups (group_id, name, created_at, room_pub) VALUES ('room', 'R', 1, 'pub')");
  exec("INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('room', 'm', 1)");
  message("me", "out", "ok", {{"group_id", "g"}, {"sent_at", t - 100}});
  message("me", "out", "early", {{"group_id", "g"}, {"sent_at", t - 6000}});
  message("me", "out", "burnt", {{"group_id", "g"}, {"sent_at", t - 100}, {"burn_at", t}});
  message("me", "out", "pic", {{"group_id", "g"}, {"sent_at", t - 100}, {"media_path", "media/p"}});
  message("me", "out", "owed", {{"group_id", "g"}, {"sent_at", t - 100}});
  message("me", "out", "inroom", {{"group_id", "room"}, {"sent_at", t - 100}});
  exec("INSERT INTO group_media_owed (msg_uid, group_id, member, total, sent_to, since, next_at) VALUES "
       "('owed', 'g', 'm', 1, 2, 1, 1)");
  EXPECT_EQ(run(db->oweGroupTextsAfterRestore("m", t - 10'000, "me", t, day)), 1);
  EXPECT_EQ(text("SELECT sent_to || '/' || next_at FROM group_media_owed WHERE msg_uid = 'ok'"),
            "2/" + std::to_string(t));
  EXPECT_EQ(run(db->oweGroupTextsAfterRestore("m", t - 10'000, "me", t, day)), 0);
  exec("DELETE FROM group_media_owed WHERE msg_uid = 'ok'");
  EXPECT_EQ(run(db->oweGroupTextsAfterRestore("m", t - 10'000, "me", t + 1000, day + 86'400'000)), 0);
  clock_->setWallMs(t);

  // Take-backs go again only to groups the member is in, and edits only of
  // messages sent after it joined.
  run(db->queueGroupFrame("g", one("n"), edit("early", "x"), t));
  run(db->queueGroupFrame("g", one("n"), edit("ok", "y"), t));
  run(db->queueGroupUnsend("g", one("n"), "ok", t));  // its note replaces the edit's
  run(db->queueGroupUnsend("other", one("n"), "z", t));
  run(db->queueGroupFrame("g", one("n"), edit("kept", "y"), t));
  message("me", "out", "kept", {{"group_id", "g"}, {"sent_at", t - 10}, {"plaintext", "present"}});
  EXPECT_EQ(run(db->requeueGroupTakenSince("m", t, t - 1)), 2);
  EXPECT_EQ(ctlOf("g", "m"), (std::vector<std::string>{groupUnsendRow("ok"), groupEditRow("kept", "present")}));
}

TEST_F(GroupRowsTest, EndingWipesAllButUnsendsEndsAndRemovals) {
  group("g", {"a", "m"});
  const std::int64_t t = now();
  message("a", "in", "in1", {{"group_id", "g"}});
  exec("UPDATE groups SET unread = 2, atmosphere = 'sea'");
  exec("INSERT INTO notif_tags (chat, tag) VALUES ('group:g', 't1')");
  exec("INSERT INTO gone_in (msg_uid, peer_id, at) VALUES ('x', 'group:g:a', 1), ('x', 'group:g1:a', 1)");
  exec("INSERT INTO drafts (chat, body, updated_at) VALUES ('group:g', 'draft', 1)");
  run(db->queueGroupUnsend("g", one("m"), "u", t));
  run(db->queueGroupCtl("g", one("m"), control("rename"), t));
  run(db->queueGroupCtl("g", one("m"), control("remove"), t));
  run(db->queueGroupFrame("g", one("m"), edit("e", "x"), t));
  run(db->queueGroupEnd("g", one("m"), "wrem/1:{\"g\":\"g\",\"ge\":1}", t));
  exec("INSERT INTO groups (group_id, name, created_at, room_pub) VALUES ('room', 'R', 1, 'pub')");
  EXPECT_FALSE(run(db->endGroup("room", t, "a")));
  EXPECT_FALSE(run(db->endGroup("none", t, "a")));
  EXPECT_TRUE(run(db->endGroup("g", t, "a")));
  EXPECT_FALSE(run(db->endGroup("g", t + 1, "b")));
  EXPECT_EQ(text("SELECT ended_by FROM groups WHERE group_id = 'g'"), "a");
  EXPECT_EQ(ctlOf("g", "m"), (std::vector<std::string>{groupUnsendRow("u"), R"({"t":"remove"})", R"({"t":"end"})",
                                                        groupWrappedRow("wrem/1:{\"g\":\"g\",\"ge\":1}")}));
  EXPECT_EQ(num("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM notif_tags"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM drafts"), 0);
  EXPECT_EQ(text("SELECT group_concat(peer_id) FROM gone_in"), "group:g1:a");
  EXPECT_EQ(num("SELECT COUNT(*) FROM group_members WHERE group_id = 'g'"), 2);
  EXPECT_TRUE(run(db->endedGroupIds()).empty());
  message("a", "in", "late", {{"group_id", "g"}});
  EXPECT_EQ(run(db->endedGroupIds()), one("g"));

  // Deleting a group keeps its unsends and ends; a room keeps nothing.
  run(db->deleteGroup("g"));
  EXPECT_EQ(ctlOf("g", "m"), (std::vector<std::string>{groupUnsendRow("u"), R"({"t":"end"})",
                                                        groupWrappedRow("wrem/1:{\"g\":\"g\",\"ge\":1}")}));
  EXPECT_FALSE(run(db->groupExists("g")));
  EXPECT_EQ(num("SELECT COUNT(*) FROM group_members WHERE group_id = 'g'"), 0);
  run(db->queueGroupUnsend("room", one("m"), "u", t));
  exec("INSERT INTO room_keys (group_id, member) VALUES ('room', 'k')");
  run(db->deleteGroup("room"));
  EXPECT_TRUE(ctlOf("room", "m").empty());
  EXPECT_EQ(num("SELECT COUNT(*) FROM room_keys"), 0);
}

TEST_F(GroupRowsTest, FinishingWipesGoesOnPastAFailingGroup) {
  for (const char* g : {"g1", "bad", "g2"}) {
    exec("INSERT INTO groups (group_id, name, created_at, ended_at) VALUES (?, 'G', 1, 5)", Args{g});
    message("a", "in", std::string("m-") + g, {{"group_id", g}});
  }
  exec("INSERT INTO notif_tags (chat, tag) VALUES ('group:g2', 'tag2')");
  exec("CREATE TRIGGER refuse BEFORE DELETE ON group_resent WHEN OLD.group_id = 'bad' BEGIN "
       "SELECT RAISE(ABORT, 'no'); END");
  exec("INSERT INTO group_resent (group_id, member, since, at) VALUES ('bad', 'm', 1, 1)");
  std::vector<std::string> cleared;
  auto clear = [&cleared](const std::string& key, const std::set<std::string>& tags) -> Task<void> {
    cleared.push_back(key + "=" + (tags.empty() ? "" : *tags.begin()));
    if (key == "group:g1") throw std::runtime_error("callback failed");
    return rt::ready();
  };
  EXPECT_EQ(run(db->finishEndedWipes(clear)), 2);
  EXPECT_EQ(cleared, (std::vector<std::string>{"group:g1=", "group:g2=tag2"}));
  EXPECT_EQ(num("SELECT COUNT(*) FROM messages WHERE group_id != 'bad'"), 0);
  EXPECT_EQ(notes_, (std::vector<std::string>{"groups: an ended one not swept (runtime_error)",
                                              "groups: an ended one not swept (DbError)"}));
}

TEST_F(GroupRowsTest, RoomFilesAndMessages) {
  message("a", "in", "m1", {{"group_id", "r"}, {"media_path", ""}, {"file_path", "media/f.bin"}});
  message("a", "in", "m2", {{"group_id", "r"}, {"media_path", "media/p.jpg"}, {"file_path", "media/p.bin"}});
  EXPECT_EQ(run(db->groupFilePaths("r")), (std::vector<std::string>{"media/f.bin", "media/p.jpg", "media/p.bin"}));
  exec("INSERT INTO reactions (msg_uid, reactor, emoji, reacted_at) VALUES ('m1', 'b', 'x', 1)");
  run(db->deleteGroupMessages("r"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM reactions"), 0);
}

}  // namespace
}  // namespace velmo::db::test
