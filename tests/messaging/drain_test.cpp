// The outbox drain on the virtual clock: the back-off of a failing row,
// young rows, claims, blocks, holds, the decoy, flushes, the route coming
// back, the counts the screens show, and rows that wait behind failing ones.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/messaging/drain_fixture.h"

namespace velmo::messaging::test {
namespace {

class Drain : public DrainTest {
 protected:
  void failing() { io->answer["nostr"] = "error: relay refused"; }
};

TEST_F(Drain, FailingRowBacksOffFrom45sDoublingTo600s) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  failing();
  unsent("p1", "m1", 60'000);
  const std::int64_t waits[] = {45'000, 90'000, 180'000, 360'000, 600'000, 600'000, 600'000};
  int tries = 0;
  for (std::int64_t wait : waits) {
    pass();
    ++tries;
    ASSERT_EQ(seals("p1"), tries) << "try " << tries;
    EXPECT_EQ(outbox().retryAt["m1"] - now(), wait) << "after try " << tries;
    EXPECT_EQ(outbox().retryCounts["m1"], tries);
    EXPECT_EQ(sentOf("m1"), 0);
    // A pass just before the wait ends does not try again.
    advance(wait - 1);
    pass();
    EXPECT_EQ(seals("p1"), tries) << "early pass after try " << tries;
    advance(1);
  }
  EXPECT_TRUE(outbox().sendClaims.empty());
}

TEST_F(Drain, RowThatGoesIsMarkedSentAndForgotten) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  unsent("p1", "m1", 60'000);
  pass();
  EXPECT_EQ(seals("p1"), 1);
  EXPECT_EQ(sentOf("m1"), 1);
  pass();  // nothing waits any more: the drain's state of the message goes
  EXPECT_EQ(seals("p1"), 1);
  EXPECT_TRUE(outbox().retryCounts.empty());
  EXPECT_TRUE(outbox().retryAt.empty());
  EXPECT_EQ(outbox().queued(), 0);
}

TEST_F(Drain, YoungRowWaitsUnlessTheSessionAnsweredWithinAMinute) {
  DRAIN_NEEDS_PARTS();
  struct Case {
    const char* name;
    std::optional<std::int64_t> answeredAgo;
    bool tried;
  } cases[] = {{"never answered", std::nullopt, false},
               {"answered 30 s ago", 30'000, true},
               {"answered 59.999 s ago", 59'999, true},
               {"answered 60 s ago", 60'000, false},
               {"answered in the future", -5'000, false}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string p = "young" + std::to_string(n++);
    peer(p);
    if (c.answeredAgo) sessions->answered[p] = now() - *c.answeredAgo;
    unsent(p, "u-" + p, 10'000);
    pass();
    EXPECT_EQ(seals(p), c.tried ? 1 : 0) << c.name;
  }
  // The same row 45 s after it was written is tried whatever the session did.
  advance(35'000);
  pass();
  EXPECT_EQ(seals("young0"), 1);
}

TEST_F(Drain, ClaimedRowIsSkippedAndNotCountedAsATry) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  failing();
  unsent("p1", "m1", 60'000);
  ASSERT_TRUE(outbox().claimSend("m1"));
  pass();
  EXPECT_EQ(seals("p1"), 0);
  EXPECT_FALSE(outbox().retryCounts.count("m1"));
  EXPECT_TRUE(outbox().sendClaims.count("m1"));  // the chat screen's claim stays
  outbox().releaseSend("m1");
  pass();
  EXPECT_EQ(seals("p1"), 1);
  EXPECT_EQ(outbox().retryCounts["m1"], 1);
  EXPECT_FALSE(outbox().sendClaims.count("m1"));
}

TEST_F(Drain, MediaInFlightIsSkipped) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  const std::string f = path("pic.jpg");
  std::ofstream(f) << "picture";
  unsent("p1", "m1", 60'000, {{"media_path", f}});
  media->flying.insert("m1");
  pass();
  EXPECT_TRUE(media->sends.empty());
  EXPECT_FALSE(outbox().retryCounts.count("m1"));
  media->flying.clear();
  pass();
  ASSERT_EQ(media->sends.size(), 1u);
  EXPECT_EQ(sentOf("m1"), 1);
}

TEST_F(Drain, PeerBlockedElsewhereIsSkippedAndItsRowsStay) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  unsent("p1", "m1", 60'000);
  reach->blocked.insert("p1");  // blocked in another container only
  pass();
  EXPECT_EQ(seals("p1"), 0);
  EXPECT_EQ(sentOf("m1"), 0);
  EXPECT_FALSE(outbox().retryCounts.count("m1"));
}

TEST_F(Drain, PeerBlockedDuringThePassHasItsRowHeldBack) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  peer("p2");
  unsent("p1", "m1", 70'000);
  unsent("p2", "m2", 60'000, {{"media_path", path("none.jpg")}});
  // p2 is blocked after the count read its row, before the pass weighs it
  // (the media sender is asked about a media row first).
  media->onInFlight = [this](const std::string& uid) {
    if (uid != "m2") return;
    reach->blocked.insert("p2");
    (void)conn->execute("UPDATE contacts SET blocked = 1 WHERE wrem_id = ?", db::Args{"p2"});
  };
  const std::int64_t rev = frames().chatRevOf("p2");
  pass();
  EXPECT_EQ(seals("p1"), 1);
  EXPECT_EQ(seals("p2"), 0);
  EXPECT_EQ(sentOf("m2"), -1);  // out of the outbox for good
  EXPECT_GT(frames().chatRevOf("p2"), rev);
  run(outbox()._countOutbox());
  EXPECT_EQ(outbox().queuedFor("p2"), 0);
}

TEST_F(Drain, HeldPeerIsSkippedAndNotCounted) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  peer("p2");
  unsent("p1", "m1", 60'000);
  unsent("p2", "m2", 60'000);
  run(conn->execute("INSERT INTO heal_lines (peer, at, kind, held) VALUES (?, ?, 1, 1)", {"p2", now()}));
  pass();
  EXPECT_EQ(seals("p2"), 0);
  EXPECT_EQ(sentOf("m2"), 0);
  EXPECT_EQ(seals("p1"), 1);
  EXPECT_EQ(outbox().queuedFor("p2"), 0);
}

TEST_F(Drain, DecoyOrQuietBindingSendsNothing) {
  DRAIN_NEEDS_PARTS();
  for (bool decoy : {true, false}) {
    SCOPED_TRACE(decoy ? "decoy mark" : "quiet binding");
    const std::string p = decoy ? "pd" : "pq";
    peer(p);
    unsent(p, "m-" + p, 60'000);
    outbox().decoyMark = decoy;
    containers->quiet = !decoy;
    pass();
    EXPECT_EQ(seals(p), 0);
    EXPECT_TRUE(io->sent.empty());
    EXPECT_FALSE(outbox().retryCounts.count("m-" + p));
    if (!decoy) {
      EXPECT_EQ(outbox().queued(), 0);
      EXPECT_EQ(outbox().queuedFor(p), 0);
    }
    outbox().decoyMark = false;
    containers->quiet = false;
    run(conn->execute("UPDATE messages SET sent = 1"));
  }
}

TEST_F(Drain, RouteDownOnlyCountsAndNotesTheLink) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  unsent("p1", "m1", 60'000);
  route->up = false;
  outbox().linkWasUp = true;
  pass();
  EXPECT_FALSE(outbox().linkWasUp);
  EXPECT_EQ(seals("p1"), 0);
  EXPECT_EQ(outbox().queued(), 1);
  EXPECT_TRUE(upkeep->calls.empty());
}

TEST_F(Drain, CountsTellScreensOnlyWhenTheyChange) {
  DRAIN_NEEDS_PARTS();
  peer("paired", true);
  peer("parked", false);
  unsent("paired", "a1", 60'000);
  unsent("paired", "a2", 50'000);
  unsent("parked", "b1", 60'000);
  // A group text is the group lanes' to send; a group media row is counted.
  unsent("paired", "g1", 60'000, {{"group_id", "grp"}});
  unsent("paired", "g2", 60'000, {{"group_id", "grp"}, {"media_path", "/nowhere.jpg"}});
  // An empty group id is a one-to-one row.
  unsent("parked", "b2", 60'000, {{"group_id", ""}});
  route->up = false;
  const int before = core->notified;
  pass();
  EXPECT_EQ(core->notified, before + 1);
  EXPECT_EQ(outbox().queued(), 5);
  EXPECT_EQ(outbox().parkedQueued(), 2);
  EXPECT_EQ(outbox().queuedFor("paired"), 3);
  EXPECT_EQ(outbox().queuedFor("parked"), 2);
  EXPECT_EQ(outbox().queuedFor("nobody"), 0);
  pass();
  EXPECT_EQ(core->notified, before + 1);  // nothing changed
  run(conn->execute("UPDATE messages SET sent = 1 WHERE msg_uid = 'a1'"));
  pass();
  EXPECT_EQ(core->notified, before + 2);
  EXPECT_EQ(outbox().queuedFor("paired"), 2);
}

TEST_F(Drain, VaultRowsCountAndGoFromTheVault) {
  DRAIN_NEEDS_PARTS();
  auto vault = freshDb(db::WremContainer::vault(), 'c');
  auto vconn = run(vault->open());
  peer("p1");
  run(vault->upsertContact("hid", "onion-hid.onion", "x-hid", 1));
  run(vault->markBackPaired("hid"));
  contact("hid", true, "onion-hid.onion");
  reach->reaches["hid"].on = vault;
  run(vconn->execute(
      "INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, sent) VALUES ('hid', 'out', 'x', ?, "
      "'v1', 0)",
      {now() - 60'000}));
  containers->vault = vault;
  pass();
  EXPECT_EQ(seals("hid"), 1);
  auto rows = run(vconn->query("SELECT sent FROM messages WHERE msg_uid = 'v1'"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["sent"].intOr(-9), 1);
}

TEST_F(Drain, PeerWaitingForACardDoesNotSpendATry) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  failing();
  unsent("p1", "m1", 60'000);
  outbox().retryCounts["m1"] = 2;
  outbox().cardWaits.insert("p1");
  sessions->askDue["p1"] = now() + 900'000;
  pass();
  EXPECT_EQ(outbox().retryCounts["m1"], 2);
  EXPECT_EQ(outbox().retryAt["m1"], now() + 900'000);
  sessions->askDue.erase("p1");
  advance(900'000);
  pass();
  EXPECT_EQ(outbox().retryAt["m1"], now() + 600'000);  // no due time: ten minutes
}

TEST_F(Drain, RowsBehindFortyFailingOnesStillGo) {
  DRAIN_NEEDS_PARTS();
  peer("dead");
  peer("alive");
  io->answer["nostr"] = "error: relay refused";
  for (int i = 0; i < 45; ++i) unsent("dead", "d" + std::to_string(100 + i), 600'000 - i);
  unsent("alive", "late", 60'000);
  pass();
  EXPECT_EQ(seals("dead"), 40);  // one pass starts at most forty sends
  EXPECT_EQ(seals("alive"), 0);
  io->answer["nostr"] = "ok";
  pass();  // the forty are backing off; the rows behind them go
  EXPECT_EQ(seals("dead"), 45);
  EXPECT_EQ(seals("alive"), 1);
  EXPECT_EQ(sentOf("late"), 1);
}

TEST_F(Drain, OneFlushAtATimeAndAFlushWaitsAtMost30s) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  unsent("p1", "m1", 60'000);
  outbox().retryAt["m1"] = now() + 500'000;  // a flush ignores the back-off
  io->held.insert("nostr");
  auto first = outbox().flushOutboxNow();
  until([&] { return !io->waiting["nostr"].empty(); });
  EXPECT_TRUE(outbox().flushing);
  auto second = outbox().flushOutboxNow();
  EXPECT_TRUE(second.done());
  int clears = 0;
  for (auto& c : upkeep->calls) clears += c == "clearAcks *" ? 1 : 0;
  EXPECT_EQ(clears, 1);
  EXPECT_FALSE(first.done());
  advance(30'000);  // the send still hangs: the flush stops waiting
  run(first);
  EXPECT_FALSE(outbox().flushing);
  io->release("nostr", "ok");
  until([&] { return outbox().sendClaims.empty(); });
}

TEST_F(Drain, RouteBackLiftsTheBackOffAtMostOnceAMinute) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  peer("p2");
  failing();
  unsent("p1", "m1", 60'000);
  unsent("p2", "m2", 60'000);
  outbox().cardWaits.insert("p2");
  pass();
  ASSERT_EQ(seals("p1"), 1);
  const std::int64_t p2Due = outbox().retryAt["m2"];

  outbox().outboxRouteBack();
  EXPECT_FALSE(outbox().retryAt.count("m1"));  // lifted
  ASSERT_TRUE(outbox().retryAt.count("m2"));
  EXPECT_EQ(outbox().retryAt.at("m2"), p2Due);  // a peer waiting for a card keeps its wait
  until([&] { return seals("p1") == 2 && outbox().sendClaims.empty(); });

  advance(30'000);
  outbox().outboxRouteBack();
  EXPECT_TRUE(outbox().retryAt.count("m1"));  // within the minute: the back-off stands
  pass();
  EXPECT_EQ(seals("p1"), 2);

  advance(30'000);
  outbox().outboxRouteBack();
  EXPECT_FALSE(outbox().retryAt.count("m1"));
  until([&] { return seals("p1") == 3 && outbox().sendClaims.empty(); });

  route->up = false;
  outbox().outboxRouteBack();
  EXPECT_FALSE(outbox().linkWasUp);
}

TEST_F(Drain, TimersRunPassesAndStopOnceAWipeBegan) {
  DRAIN_NEEDS_PARTS();
  peer("p1");
  unsent("p1", "m1", 60'000);
  outbox().startOutboxDrain();
  outbox().startOutboxDrain();  // started again: still one pair of timers
  advance(20'000);
  until([&] { return seals("p1") == 1 && outbox().sendClaims.empty(); });
  EXPECT_EQ(sentOf("m1"), 1);
  auto invites = [&] {
    int n = 0;
    for (auto& c : upkeep->calls) n += c == "invitesDue" ? 1 : 0;
    return n;
  };
  EXPECT_EQ(invites(), 1);
  advance(20'000);
  EXPECT_EQ(invites(), 2);
  core->wiping = true;
  advance(40'000);
  EXPECT_EQ(invites(), 2);  // the ticks do nothing once a wipe began
}

TEST(DrainQueue, SameComparesTotalsParkedAndPeersButNotPairing) {
  OutboxQueue a;
  a.total = 3;
  a.parked = 1;
  a.perPeer = {{"p", 2}, {"q", 1}};
  a.backPaired = {{"p", true}};
  OutboxQueue b = a;
  b.backPaired = {{"p", false}, {"q", true}};
  EXPECT_TRUE(a.same(b));
  b.perPeer["q"] = 2;
  EXPECT_FALSE(a.same(b));
  b = a;
  b.parked = 0;
  EXPECT_FALSE(a.same(b));
  EXPECT_TRUE(OutboxQueue{}.same(OutboxQueue{}));
}

}  // namespace
}  // namespace velmo::messaging::test
