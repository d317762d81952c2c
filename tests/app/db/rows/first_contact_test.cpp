// First-contact rows: the limits of kept first-contact messages, the
// stranger shelf, openers and the hello question.
#include "rows_fixture.h"

namespace velmo::db::test {
namespace {

class FirstContactTest : public RowsDb {
 protected:
  bool keep(const std::string& hash, const std::string& peer, std::size_t chars = 1) {
    return run(db->keepFirst(hash, std::string(chars, 'c'), now(), std::nullopt, peer, std::nullopt,
                             std::optional<std::string_view>("u")));
  }
  void fillKept(int n, const std::string& peer, const std::string& prefix) {
    std::vector<Stmt> fill;
    for (int i = 0; i < n; ++i)
      fill.push_back(Stmt{"INSERT INTO first_kept (hash, cipher, peer, at, next_at) VALUES (?, 'c', ?, 1, 1)",
                          Args{prefix + std::to_string(i), peer}});
    run(conn->batch(std::move(fill)));
  }
  Shelved hold(const std::string& peer, const std::string& cipher, const HoldOptions& o = {}) {
    return run(db->holdCipher(peer, cipher, o));
  }
  static HoldOptions slice(const std::string& media, std::int64_t chunk, std::int64_t total = 1000) {
    HoldOptions o;
    o.mediaId = media;
    o.chunk = chunk;
    o.total = total;
    return o;
  }
};

TEST_F(FirstContactTest, KeptMessagesStopAtTheirLimitsExactly) {
  fillKept(19, "p", "p");
  EXPECT_TRUE(keep("p-20", "p"));
  EXPECT_FALSE(keep("p-21", "p"));
  EXPECT_TRUE(keep("p-20", "p"));  // already kept: true without writing
  fillKept(7, "", "e");
  EXPECT_TRUE(keep("e-8", ""));
  EXPECT_FALSE(keep("e-9", ""));
  fillKept(64 - 28, "q", "q");
  EXPECT_EQ(num("SELECT COUNT(*) FROM first_kept"), 64);
  EXPECT_FALSE(keep("r-1", "r"));
  EXPECT_TRUE(keep("q0", "r"));  // a kept hash answers true even when the table is full
  const auto first = run(db->firstKept()).front();
  EXPECT_EQ(first.peer, "p");
}

TEST(FirstContactLimits, TheCiphersMayAddUpTo20MiB) {
  EXPECT_FALSE(keepFirstRefused(0, 0, false, 20'970'520 + 1000));
  EXPECT_TRUE(keepFirstRefused(0, 0, false, 20'970'521 + 1000));
  EXPECT_FALSE(keepFirstRefused(63, 19, false, 0));
  EXPECT_TRUE(keepFirstRefused(63, 7 + 1, true, 0));
}

TEST_F(FirstContactTest, KeptRecordsCarryTheirWindowAndWhatOpeningGave) {
  const std::int64_t t = now();
  FirstOpened opened{"sender", "plain"};
  run(db->keepFirst("h", "c", t, opened, "", FirstReach{5, 9}, std::nullopt));
  auto kept = run(db->firstKept());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].nextAt, t + 60'000);
  ASSERT_TRUE(kept[0].reached && kept[0].opened);
  EXPECT_EQ(kept[0].reached->until, 9);
  EXPECT_EQ(kept[0].opened->plain, "plain");
  exec("UPDATE first_kept SET uid = 'u', reached_until = NULL");
  EXPECT_FALSE(run(db->firstKept())[0].reached);
  EXPECT_TRUE(run(db->firstKeptHas("anyone", "u")));  // a row of the empty peer matches everyone
  run(db->retryFirstAt("h", 3, 77));
  EXPECT_EQ(num("SELECT tries + next_at FROM first_kept"), 80);
  run(db->forgetFirstBefore(t + 1));
  EXPECT_TRUE(run(db->firstKept()).empty());
}

TEST_F(FirstContactTest, TheShelfHoldsTwentyPlacesAndFilesBySlices) {
  for (int i = 0; i < 18; ++i) EXPECT_EQ(hold("s", "wire:" + std::to_string(i)), Shelved::kept);
  EXPECT_EQ(hold("s", "wire:0"), Shelved::kept);  // already held: nothing written
  EXPECT_EQ(num("SELECT COUNT(*) FROM held_onion"), 18);
  EXPECT_EQ(hold("s", "wire:f0", slice("file", 0)), Shelved::kept);  // a file takes one place
  EXPECT_EQ(run(db->shelfOf("s")).places, 19);
  EXPECT_EQ(hold("s", "wire:19"), Shelved::kept);
  EXPECT_EQ(hold("s", "wire:20"), Shelved::full);
  EXPECT_EQ(hold("s", "wire:g0", slice("other", 0)), Shelved::full);
  EXPECT_EQ(hold("s", "wire:f1", slice("file", 1)), Shelved::kept);
  EXPECT_EQ(hold("s", "wire:f5", slice("file", 5, 5)), Shelved::dropped);  // a slice number equal to the total
  EXPECT_EQ(hold("s", "wire:20"), Shelved::full);
  std::vector<Stmt> fill;
  for (int i = 2; i < 512; ++i)
    fill.push_back(Stmt{"INSERT INTO held_onion (peer_id, cipher, at, media_id, chunk) VALUES ('s', 'x', 1, 'file', ?)",
                        Args{i}});
  run(conn->batch(std::move(fill)));
  EXPECT_EQ(hold("s", "wire:f512", slice("file", 512)), Shelved::dropped);
  // Overflow copies take no place and are written without media id.
  EXPECT_EQ(hold("o", "onion-frame", [] {
              HoldOptions o;
              o.overflow = true;
              o.mediaId = "m";
              o.chunk = 1;
              return o;
            }()),
            Shelved::kept);
  EXPECT_EQ(text("SELECT IFNULL(media_id, 'none') FROM held_onion WHERE peer_id = 'o'"), "none");
  EXPECT_EQ(run(db->shelfOf("o")).places, 0);
}

TEST_F(FirstContactTest, FullShelvesLeaveOutAcceptedBlockedAndVouchedPeople) {
  std::vector<Stmt> fill;
  for (const char* peer : {"lone", "friend", "blocked", "vouched"})
    for (int i = 0; i < 20; ++i)
      fill.push_back(Stmt{"INSERT INTO held_onion (peer_id, cipher, at) VALUES (?, ?, 1)",
                          Args{peer, "wire:" + std::to_string(i)}});
  fill.push_back(Stmt{"INSERT INTO held_onion (peer_id, cipher, at, media_id, chunk) VALUES ('lone', 'wire:x', 1, "
                      "'m', 0)",
                      Args{}});
  run(conn->batch(std::move(fill)));
  contact("friend");
  contact("blocked", 0);
  exec("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'blocked'");
  contact("voucher");
  contact("vouched", 0);
  run(db->addVouch("vouched", "voucher", std::nullopt, std::nullopt));
  auto full = run(db->fullShelves(std::nullopt));
  EXPECT_EQ(full, (std::map<std::string, std::set<std::string>>{{"lone", {"m"}}}));
  EXPECT_EQ(run(db->fullShelves(std::optional<std::string_view>("friend"))).size(), 0u);
  EXPECT_EQ(run(db->heldOfAccepted()), std::vector<std::string>{"friend"});
  auto held = run(db->heldOf("friend"));
  ASSERT_EQ(held.size(), 20u);
  run(db->forgetHeld(held[0].id));
  EXPECT_EQ(run(db->heldOf("friend")).front().cipher, "wire:1");
  run(db->dropHeld("friend"));
  EXPECT_TRUE(run(db->heldOf("friend")).empty());
}

TEST_F(FirstContactTest, OpenerRowsAreMadeOrChangedColumnByColumn) {
  const std::int64_t t = now();
  run(db->keepOpenerWire("u", "w1"));
  auto o = run(db->openerAgain("u"));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->lastAt, t);
  EXPECT_EQ(o->wire, "w1");
  std::map<std::string, Value> tried{{"tries", 2}, {"last_at", 5}};
  run(db->openerRow("u", tried));
  run(db->noteOpenerBoth("u"));
  o = run(db->openerAgain("u"));
  EXPECT_TRUE(o->both);
  EXPECT_EQ(o->tries, 2);
  EXPECT_EQ(o->lastAt, 5);
  EXPECT_EQ(o->wire, "w1");
  std::map<std::string, Value> bad{{"msg_uid = 'x', tries", 1}};
  EXPECT_NE(errorOf(db->openerRow("u", bad)), "");
  run(db->forgetOpenersBefore(6));
  EXPECT_FALSE(run(db->openerAgain("u")));
}

TEST_F(FirstContactTest, ThePeerAskedThroughAOneTimeHelloOfItsKey) {
  const std::string key(64, 'A');
  contact("p", 1, key);
  contact("bad", 1, "short");
  exec("INSERT INTO hellos (ident, way, peer, invite_id, at, once) VALUES (0, 'open', ?, 'i', 1, 1)",
       Args{"05" + std::string(64, 'a')});
  EXPECT_TRUE(run(db->theyAsked("p")));
  EXPECT_FALSE(run(db->theyAsked("bad")));
  EXPECT_FALSE(run(db->theyAsked("nobody")));
  exec("UPDATE hellos SET once = 0");
  EXPECT_FALSE(run(db->theyAsked("p")));
  exec("DROP TABLE hellos");
  EXPECT_FALSE(run(db->theyAsked("p")));
  EXPECT_EQ(notes_.back(), "hello: asked not read (DbError)");
}

TEST_F(FirstContactTest, TheOpenerPassReadsOnlyUnconfirmedOneToOneTexts) {
  const std::int64_t t = now();
  message("p", "out", "late", {{"sent", 1}, {"sent_at", t + 2}});
  message("p", "out", "first", {{"sent", 1}, {"sent_at", t}});
  message("p", "out", "seen", {{"sent", 1}, {"delivered", 1}, {"sent_at", t + 1}});
  message("p", "out", "pic", {{"sent", 1}, {"media_path", "media/x.jpg"}, {"sent_at", t + 3}});
  message("p", "out", "waiting", {{"sent", 0}});
  message("p", "out", "group", {{"sent", 1}, {"group_id", "g"}});
  message("p", "in", "theirs");
  EXPECT_EQ(run(db->sentUidsTo("p")), (std::vector<std::string>{"first", "seen", "late", "pic"}));
  std::vector<std::string> again;
  for (auto& r : run(db->sentUnconfirmed("p"))) again.push_back(r["msg_uid"].text());
  EXPECT_EQ(again, (std::vector<std::string>{"first", "late"}));

  for (const char* id : {"new", "paired", "blocked", "changed"}) contact(id);
  exec("UPDATE contacts SET back_paired = 1 WHERE wrem_id = 'paired'");
  exec("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'blocked'");
  exec("UPDATE contacts SET key_changed = 1 WHERE wrem_id = 'changed'");
  EXPECT_EQ(run(db->notBackPaired()), std::vector<std::string>{"new"});
}

TEST_F(FirstContactTest, TakeBacksAndForgetsKeepToTheirKeys) {
  run(db->noteTakenBack("p", "u1"));
  run(db->noteTakenBack("p", "u1"));
  run(db->noteTakenBack("group:g:p", "u1"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM gone_in"), 2);
  EXPECT_EQ(num("SELECT at FROM gone_in WHERE peer_id = 'p'"), now());
  keep("a", "p");
  run(db->keepFirst("b", "c", now(), std::nullopt, "q", std::nullopt, std::optional<std::string_view>("u")));
  run(db->forgetFirstOf("p", "other"));
  run(db->forgetFirstOf("p", "u"));
  EXPECT_EQ(text("SELECT group_concat(hash) FROM first_kept"), "b");
  run(db->forgetAllFirst());
  EXPECT_TRUE(run(db->firstKept()).empty());
}

}  // namespace
}  // namespace velmo::db::test
