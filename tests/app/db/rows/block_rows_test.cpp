// Block rows: spans, burn clocks, held-back rows, blocked drops, keys and
// tombs, and the removal of every trace of a peer.
#include <algorithm>

#include "rows_fixture.h"

namespace velmo::db::test {
namespace {

constexpr std::int64_t kDay = 86'400'000;

class BlockRowsTest : public RowsDb {};

TEST_F(BlockRowsTest, BlockingOpensOneSpanAndUnblockingClosesThemAll) {
  contact("p");
  EXPECT_FALSE(run(db->isBlocked("p")));
  EXPECT_FALSE(run(db->isBlocked("nobody")));
  run(db->setBlocked("p", true));
  run(db->setBlocked("p", true));
  EXPECT_TRUE(run(db->isBlocked("p")));
  EXPECT_EQ(num("SELECT COUNT(*) FROM block_spans WHERE peer_id = 'p'"), 1);
  EXPECT_EQ(run(db->blockedSince("p")), now());
  Args stray{"p", now() - 5};
  exec("INSERT INTO block_spans (peer_id, from_at) VALUES (?, ?)", stray);
  clock_->setWallMs(now() + 1000);
  run(db->setBlocked("p", false));
  EXPECT_EQ(num("SELECT COUNT(*) FROM block_spans WHERE peer_id = 'p' AND to_at IS NULL"), 0);
  EXPECT_EQ(run(db->blockSpansOf("p")).size(), 2u);
  run(db->setBlocked("p", false));  // no open span: nothing written
  EXPECT_EQ(num("SELECT COUNT(*) FROM block_spans"), 2);
  exec("UPDATE contacts SET blocked = 2");
  EXPECT_FALSE(run(db->isBlocked("p")));
}

TEST_F(BlockRowsTest, BlockingStartsBurnClocksHoldsBackUnsentRowsAndDropsQueuedWork) {
  contact("p");
  const std::int64_t t = now();
  const auto old = message("p", "in", "old", {{"burn_secs", 30}, {"sent_at", t - 3 * kDay}});
  const auto fresh = message("p", "in", "fresh", {{"burn_secs", 30}, {"sent_at", t - 3'600'000}});
  const auto lit = message("p", "in", "lit", {{"burn_secs", 30}, {"burn_at", 77}});
  const auto solo = message("p", "out", "o1", {{"sent", 0}});
  const auto blank = message("p", "out", "o2", {{"sent", 0}, {"group_id", ""}});
  const auto group = message("p", "out", "o3", {{"sent", 0}, {"group_id", "g"}});
  exec("INSERT INTO frames_out (msg_uid, kind, peer_id, body, at) VALUES ('u', 'unsend', 'p', '', 1), "
       "('u', 'reaction', 'p', 'x', 1)");
  exec("INSERT INTO edits_out (msg_uid, peer_id, new_text, at) VALUES ('u', 'p', 'e', 1)");
  exec("UPDATE contacts SET ack_owed = 1");
  run(db->setBlocked("p", true));
  auto burnAt = [&](std::int64_t id) { return num("SELECT burn_at FROM messages WHERE id = ?", Args{id}); };
  EXPECT_EQ(burnAt(old), t - 3 * kDay + kDay + 30'000);
  EXPECT_EQ(burnAt(fresh), t + 30'000);
  EXPECT_EQ(burnAt(lit), 77);
  auto sent = [&](std::int64_t id) { return num("SELECT sent FROM messages WHERE id = ?", Args{id}); };
  EXPECT_EQ(sent(solo), -1);
  EXPECT_EQ(sent(blank), -1);
  EXPECT_EQ(sent(group), 0);
  EXPECT_EQ(text("SELECT group_concat(kind) FROM frames_out"), "unsend");
  EXPECT_EQ(num("SELECT COUNT(*) FROM edits_out"), 0);
  EXPECT_EQ(num("SELECT ack_owed FROM contacts"), 0);
  // Unblocking holds back what was written meanwhile too.
  const auto later = message("p", "out", "o4", {{"sent", 0}});
  run(db->setBlocked("p", false));
  EXPECT_EQ(sent(later), -1);
}

TEST_F(BlockRowsTest, BlockedDropsKeepTheNewest2000AndPurgeOncePerDay) {
  const std::int64_t t = now();
  std::vector<Stmt> fill;
  for (int i = 0; i < 2000; ++i)
    fill.push_back(Stmt{"INSERT INTO blocked_drops (peer_id, uid, at) VALUES ('p', ?, ?)",
                        Args{"u" + std::to_string(i), i < 2 ? t - 10 : t - 5}});
  run(conn->batch(std::move(fill)));
  exec("INSERT INTO blocked_drops (peer_id, uid, at) VALUES ('q', 'ancient', ?)", Args{t - 61 * kDay});
  run(db->noteBlockedDrop("p", "new"));  // the first note of this object purges
  EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_drops WHERE peer_id = 'p'"), 2000);
  EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_drops WHERE uid = 'u0'"), 0);  // oldest, first by rowid
  EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_drops WHERE uid = 'u1'"), 1);

  EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_drops WHERE uid = 'ancient'"), 0);
  run(db->noteBlockedDrop("q", "x"));
  exec("INSERT INTO blocked_drops (peer_id, uid, at) VALUES ('q', 'ancient', ?)", Args{t - 61 * kDay});
  clock_->setWallMs(t + kDay - 1);
  run(db->noteBlockedDrop("q", "y"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_drops WHERE uid = 'ancient'"), 1);
  clock_->setWallMs(t + kDay);
  EXPECT_TRUE(run(db->droppedWhileBlocked("q", "x")));
  EXPECT_EQ(num("SELECT at FROM blocked_drops WHERE uid = 'x'"), t + kDay);
  EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_drops WHERE uid = 'ancient'"), 0);
  EXPECT_FALSE(run(db->droppedWhileBlocked("q", "nope")));
}

TEST_F(BlockRowsTest, BlockedRowsListenFor15DaysFromTheSpanStart) {
  const std::int64_t t = now();
  for (const char* id : {"a", "b", "c"}) contact(id);
  exec("UPDATE contacts SET blocked = 1");
  exec("INSERT INTO block_spans (peer_id, from_at, listen_from) VALUES ('a', ?, NULL), ('b', ?, NULL), "
       "('c', 0, ?)",
       Args{t - 14 * kDay, t - 16 * kDay, t - kDay});
  std::map<std::string, std::int64_t> listen;
  for (auto& r : run(db->blockedRows(t))) listen[r["wrem_id"].text()] = r["listen"].intOr(-1);
  EXPECT_EQ(listen, (std::map<std::string, std::int64_t>{{"a", 1}, {"b", 0}, {"c", 1}}));
}

TEST_F(BlockRowsTest, KeysAndTombs) {
  run(db->removeAndBlockKey("p", "  ABCDEF "));
  EXPECT_TRUE(run(db->keyBlocked("abcdef")));
  EXPECT_TRUE(run(db->keyBlocked(" AbCdEf")));
  EXPECT_TRUE(run(db->tombed("p")));
  const std::int64_t first = num("SELECT at FROM blocked_keys");
  clock_->setWallMs(now() + 5);
  run(db->removeAndBlockKey("p", "abcdef"));
  EXPECT_EQ(num("SELECT at FROM blocked_keys"), first + 5);
  EXPECT_EQ(num("SELECT at FROM name_tombs"), first + 5);
  std::vector<BlockedKey> keys{{1, "abcdef"}, {2, "fresh"}};
  std::vector<NameTomb> tombs{{3, "p"}, {4, "q"}};
  run(db->takeBlocks(keys, tombs));
  EXPECT_EQ(num("SELECT at FROM blocked_keys WHERE x = 'abcdef'"), first + 5);
  EXPECT_EQ(run(db->blockedKeys()).front().x, "abcdef");
  EXPECT_EQ(run(db->tombs()).size(), 2u);
  run(db->unblockKey(" ABCDEF"));
  EXPECT_FALSE(run(db->keyBlocked("abcdef")));
  run(db->clearTomb("q"));
  EXPECT_FALSE(run(db->tombed("q")));
}

TEST_F(BlockRowsTest, RemovingAPeerDropsEveryTraceAndShredsOnlyItsOwnFiles) {
  const std::string xpub(64, 'a');
  contact("p", 1, xpub);
  contact("other");
  // Files: one in the container, one outside it named by a row that came in
  // from elsewhere, a link in the media folder, and the chat's picture.
  const std::string inside = file("media", "in.jpg", "secret");
  const std::string outside = path("foreign.txt");
  std::ofstream(outside) << "keep me";
  const std::string target = path("target.txt");
  std::ofstream(target) << "keep me too";
  const std::string link = db->container().folder("media") + "/link.jpg";
  std::filesystem::create_symlink(target, link);
  const std::string wall = file("wallpapers", "p.jpg");
  exec("UPDATE contacts SET atmosphere = ? WHERE wrem_id = 'p'", Args{"image:" + wall});
  message("p", "in", "m1", {{"media_path", "media/in.jpg"}, {"poll", "{}"}});
  message("p", "in", "m2", {{"file_path", outside}, {"group_id", "g"}});
  message("p", "in", "m3", {{"media_path", link}});
  message("p", "in", "m4", {{"file_path", db->container().folder("media") + "/../foreign.txt"}});
  message("other", "in", "keep");
  exec("INSERT INTO groups (group_id, name, created_at, admin_id, unread) VALUES ('g', 'G', 1, 'p', 3)");
  exec("INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('g', 'p', 1), ('g', 'other', 1)");
  exec("INSERT INTO reactions (msg_uid, reactor, emoji, reacted_at) VALUES ('keep', 'p', 'x', 1)");
  exec("INSERT INTO gone_in (msg_uid, peer_id, at) VALUES ('z', 'group:g:p', 1), ('z', 'group:g:other', 1), "
       "('z', 'p', 1)");
  exec("INSERT INTO polls_gone (uid, at) VALUES ('m1', 1)");
  exec("INSERT INTO contact_photos (wrem_id, theirs) VALUES ('p', x'01')");
  exec("INSERT INTO photo_parts (wrem_id, idx, ver, total, part, at) VALUES ('p', 0, 1, 2, x'01', 1)");
  exec("INSERT INTO photo_peers (wrem_id, want) VALUES ('p', 1)");
  exec("INSERT INTO wallpapers (chat, atmo, photo) VALUES ('p', 'photo', x'01')");
  exec("INSERT INTO roster_invites (group_id, member, id, issued, invite) VALUES ('g', 'p', 'inv', 1, x'00'), "
       "('g', 'other', 'inv2', 1, x'00')");
  exec("INSERT INTO hellos (ident, way, peer, invite_id, at) VALUES (0, 'want', 'x', 'inv', 1), "
       "(0, 'want', 'x', 'inv2', 1), (0, 'open', ?, 'i', 1), (0, 'open', 'p', 'i', 1)",
       Args{"05" + xpub});
  exec("INSERT INTO frames_out (msg_uid, kind, peer_id, body, at) VALUES ('u', 'unsend', 'p', '', 1)");
  exec("INSERT INTO group_ctl_out (group_id, member, ctl, since) VALUES ('g', 'p', '{}', 1)");

  auto uids = run(db->removeAndBlockKey("p", "K"));
  std::sort(uids.begin(), uids.end());
  EXPECT_EQ(uids, (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
  EXPECT_EQ(num("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(num("SELECT COUNT(*) FROM contacts WHERE wrem_id = 'p'"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM reactions"), 0);
  EXPECT_EQ(text("SELECT group_concat(peer_id) FROM gone_in"), "group:g:other");
  EXPECT_EQ(num("SELECT COUNT(*) FROM polls_gone"), 0);
  EXPECT_EQ(text("SELECT admin_id FROM groups"), "gone:admin");
  EXPECT_EQ(num("SELECT unread FROM groups"), 2);  // the removed group message was unread
  EXPECT_EQ(text("SELECT group_concat(wrem_id) FROM group_members"), "other");
  for (const char* table : {"contact_photos", "photo_parts", "photo_peers", "wallpapers", "frames_out", "group_ctl_out"})
    EXPECT_EQ(num(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  EXPECT_EQ(text("SELECT group_concat(member) FROM roster_invites"), "other");
  EXPECT_EQ(text("SELECT group_concat(invite_id) FROM hellos"), "inv2");
  EXPECT_EQ(text("SELECT v FROM vault_meta WHERE k = 'tidy_owed'"), "1");
  // Only the container's own files went to the shredder, after the commit; the
  // link went without its target.
  auto shredded = shredder_->paths;
  std::sort(shredded.begin(), shredded.end());
  std::vector<std::string> expected{inside, link, wall};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shredded, expected);
  EXPECT_FALSE(exists(inside));
  EXPECT_FALSE(exists(wall));
  EXPECT_FALSE(exists(link));
  EXPECT_EQ(contents(outside), "keep me");
  EXPECT_EQ(contents(target), "keep me too");
}

TEST_F(BlockRowsTest, AFailingRemovalRemovesAndShredsNothing) {
  contact("p");
  const std::string inside = file("media", "in.jpg");
  message("p", "in", "m1", {{"media_path", "media/in.jpg"}});
  exec("CREATE TRIGGER no_tomb BEFORE INSERT ON name_tombs BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(errorOf(db->removeAndBlockKey("p", "k")), "refused");
  EXPECT_EQ(num("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_keys"), 0);
  EXPECT_TRUE(exists(inside));
  EXPECT_TRUE(shredder_->paths.empty()) << "nothing is shredded for a removal that did not commit";
}

TEST_F(BlockRowsTest, DropSeatsKeepsToTheStoredKey) {
  contact("p", 0, "KEY");
  exec("INSERT INTO groups (group_id, name, created_at, admin_id) VALUES ('g', 'G', 1, 'p')");
  exec("INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('g', 'p', 1)");
  run(db->dropSeats("p", "other"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM group_members"), 1);
  run(db->dropSeats("p", " key "));
  EXPECT_EQ(num("SELECT COUNT(*) FROM group_members"), 0);
  EXPECT_EQ(text("SELECT admin_id FROM groups"), "gone:admin");
  EXPECT_EQ(num("SELECT COUNT(*) FROM contacts"), 0);  // a request known only through groups goes
  exec("INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('g', 'nobody', 1)");
  run(db->dropSeats("nobody", "any"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM group_members"), 0);
}

}  // namespace
}  // namespace velmo::db::test
