// The chat's loads over a real database: the page of 60 read as 61, a far
// landing, folded load requests, leaving rows, stalled sends, the divider,
// late arrivals, new rows, older pages and the marks brought in line.
#include "tests/screens/chat_kit.h"

namespace velmo::screens::chat::test {
namespace {

using ChatLoad = ChatTest;

TEST_F(ChatLoad, SixtyRowsAreAllSixtyOneLeaveOlderRowsToPage) {
  struct Case {
    int stored;
    std::size_t shown;
    bool older;
  };
  for (const Case c : {Case{60, 60, false}, Case{61, 60, true}}) {
    SCOPED_TRACE(c.stored);
    exec("DELETE FROM messages");
    storeMany(c.stored);
    open();
    run(model->loadMessages());
    EXPECT_EQ(model->messages.size(), c.shown);
    EXPECT_EQ(model->hasOlder, c.older);
    EXPECT_EQ(model->messages.back()->text, "m" + std::to_string(c.stored - 1)) << "the newest rows are shown";
  }
  // Paging reads the one older row and then knows the start of the chat.
  run(model->loadOlder());
  EXPECT_EQ(model->messages.size(), 61u);
  EXPECT_EQ(model->messages.front()->text, "m0");
  EXPECT_FALSE(model->hasOlder);
  EXPECT_TRUE(model->wholeHistory);
}

TEST_F(ChatLoad, AFarLandingReadsTheWholeHistoryFromThenOn) {
  storeMany(100);
  std::string landed;
  open({.jumpToUid = std::string("u3")});
  model->list.jumpTo = [&](const std::string& uid) { landed = uid; };
  run(model->loadMessages());
  EXPECT_EQ(model->messages.size(), 100u);
  EXPECT_TRUE(model->wholeHistory);
  EXPECT_FALSE(model->hasOlder);
  EXPECT_EQ(landed, "u3");
  store("in", "later", "late1", now());
  run(model->loadMessages());
  EXPECT_EQ(model->messages.size(), 101u) << "later loads still read all of it";
  // A near landing reads only the page.
  exec("DELETE FROM messages");
  storeMany(100);
  open({.jumpToUid = std::string("u90")});
  run(model->loadMessages());
  EXPECT_EQ(model->messages.size(), 60u);
  EXPECT_FALSE(model->wholeHistory);
}

TEST_F(ChatLoad, RequestsDuringALoadGiveExactlyOneMore) {
  storeMany(3);
  open();
  auto first = model->loadMessages();
  auto second = model->loadMessages();
  auto third = model->loadMessages();
  EXPECT_TRUE(model->loadAgain);
  run(first);
  run(second);
  run(third);
  rt::pumpUntil([&] { return !model->loading; }, std::chrono::seconds(10));
  EXPECT_EQ(model->fullLoads(), 2);
  EXPECT_FALSE(model->loadAgain);
}

TEST_F(ChatLoad, ADamagedRowShowsAsItsLineAndTheChatStillLoads) {
  storeMany(3);
  exec("INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at, msg_uid, burn_at) "
       "VALUES (?, 'in', 'x', ?, ?, 'bad', 'never')",
       db::Args{kPeer, now() - 62'500, now() - 62'500});
  open();
  run(model->loadMessages());
  ASSERT_EQ(model->messages.size(), 4u);
  EXPECT_TRUE(row("bad")->unreadable);
  EXPECT_EQ(model->messages[1]->msgUid, "bad") << "it keeps its place by written time";
  run(model->loadMessages());
  EXPECT_EQ(model->fullLoads(), 2) << "the chat loads again and again";
}

TEST_F(ChatLoad, ADeletedRowLeavesAfter800ms) {
  storeMany(3);
  open();
  run(model->loadMessages());
  const MsgPtr gone = row("u1");
  exec("DELETE FROM messages WHERE msg_uid = 'u1'");
  run(model->loadMessages());
  ASSERT_EQ(model->messages.size(), 3u);
  EXPECT_TRUE(gone->leaving);
  EXPECT_FALSE(gone->burnt);
  EXPECT_EQ(model->messages[1], gone) << "in its place";
  clock_->advance(500);
  run(model->loadMessages());
  EXPECT_EQ(model->messages[1], gone) << "a reload keeps the same leaving row";
  clock_->advance(299);
  EXPECT_EQ(model->messages.size(), 3u);
  clock_->advance(1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"m0", "m2"}));
}

TEST_F(ChatLoad, StalledSendsAndTheirExceptions) {
  const std::int64_t old = now() - 61'000;
  struct Case {
    const char* what;
    std::function<void()> set;
    bool theyWrote;
    bool media;
    const char* expect;  // "sending", "failed", "parked"
  };
  const std::vector<Case> cases{
      {"the peer has written: failed", [] {}, true, false, "failed"},
      {"the peer never wrote: parked", [] {}, false, false, "parked"},
      {"Tor not ready", [this] { n.tor = false; }, true, false, "sending"},
      {"its uid is claimed", [this] { n.claims.insert("s1"); }, true, false, "sending"},
      {"a text while the card is awaited", [this] { n.card = true; }, true, false, "sending"},
      {"a picture while the card is awaited: stalls", [this] { n.card = true; }, true, true, "failed"},
      {"its media send runs", [this] { n.inflight.insert("s1"); }, true, true, "sending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM messages");
    resetNeighbours();
    c.set();
    db::SaveMessage o{.sent = 0};
    if (c.media) o.mediaPath = "/p/x.jpg";
    store("out", "hello", "s1", old, o);
    if (c.theyWrote) store("in", "hey", "i1", old - 5000);
    run(dbp->upsertContact(kPeer, "peer.onion", "xk", 1));
    exec("UPDATE contacts SET back_paired = ? WHERE wrem_id = ?", db::Args{c.theyWrote ? 1 : 0, kPeer});
    open();
    run(model->loadMessages());
    const MsgPtr r = row("s1");
    ASSERT_TRUE(r);
    const std::string state = r->sending ? "sending" : r->failed ? "failed" : r->parked ? "parked" : "sent";
    EXPECT_EQ(state, c.expect);
  }
  // A young send is left alone.
  exec("DELETE FROM messages");
  resetNeighbours();
  store("out", "young", "s2", now() - 59'000, {.sent = 0});
  open();
  run(model->loadMessages());
  EXPECT_TRUE(row("s2")->sending);
}

TEST_F(ChatLoad, TheDividerIsPlacedOnceAboveTheFirstNewIncomingRow) {
  store("in", "old", "a", now() - 50'000);
  const std::int64_t seen = store("out", "mine", "b", now() - 40'000);
  store("out", "mine again", "c", now() - 30'000);
  store("in", "new", "d", now() - 20'000);
  store("in", "newer", "e", now() - 10'000);
  open({.lastSeenRowid = seen});
  run(model->loadMessages());
  EXPECT_TRUE(model->dividerPlaced);
  EXPECT_EQ(model->newSinceKey, "d");
  store("in", "newest", "f", now());
  exec("DELETE FROM messages WHERE msg_uid = 'd'");
  run(model->loadMessages());
  EXPECT_EQ(model->newSinceKey, "d") << "later loads never move it";
  EXPECT_TRUE(row("f")->fresh) << "a row that came since the previous load";
  EXPECT_FALSE(row("e")->fresh);
  // Without a last-seen row there is no divider.
  open();
  run(model->loadMessages());
  EXPECT_EQ(model->newSinceKey, std::nullopt);
}

TEST_F(ChatLoad, LateArrivalsAreListedOnlyWhenWrittenLongBefore) {
  const std::int64_t seen = store("in", "seen", "s", now() - 10'000);
  // Stored after the visit, written three minutes and one minute before it.
  store("in", "long ago", "late", now() - 10'000 - 180'000);
  store("in", "just before", "near", now() - 10'000 - 60'000);
  open({.lastSeenRowid = seen});
  run(model->loadMessages());
  EXPECT_EQ(model->earlier.ids(), std::vector<std::string>{"late"});
}

TEST_F(ChatLoad, NewRowsAppendOrFollowAndEditsReload) {
  storeMany(5);
  open();
  int toEnd = 0, holds = 0;
  bool near = true;
  model->list.nearNewest = [&] { return near; };
  model->list.scrollToEnd = [&](bool) { ++toEnd; };
  model->list.holdRowsInView = [&] { ++holds; };
  run(model->loadMessages());
  toEnd = 0;
  // At the newest row an arrival scrolls to it.
  store("in", "a", "n1", now());
  run(model->tryAppendNew());
  EXPECT_EQ(toEnd, 1);
  EXPECT_EQ(model->newBelow, 0);
  EXPECT_TRUE(row("n1")->fresh);
  // Further up: the view holds and the count of new rows below rises.
  near = false;
  store("in", "b", "n2", now() + 1);
  run(model->tryAppendNew());
  EXPECT_EQ(toEnd, 1);
  EXPECT_EQ(holds, 1);
  EXPECT_EQ(model->newBelow, 1);
  // An own row that this screen did not add follows wherever the reader is.
  store("out", "from elsewhere", "o1", now() + 2);
  run(model->tryAppendNew());
  EXPECT_EQ(toEnd, 2);
  // An arrival written three minutes before the newest row lands above it.
  store("in", "late", "n3", now() - 180'000);
  store("in", "slightly", "n4", now() - 60'000);
  run(model->tryAppendNew());
  EXPECT_EQ(model->earlier.ids(), std::vector<std::string>{"n3"});
  // Nothing new (only an edit): a full reload brings the change.
  const int loads = model->fullLoads();
  run(dbp->editMessage("u1", "edited"));
  run(model->tryAppendNew());
  EXPECT_EQ(model->fullLoads(), loads + 1);
  EXPECT_EQ(row("u1")->text, "edited");
}

TEST_F(ChatLoad, OlderPagesAreReadNearTheOldestRowOneAtATime) {
  storeMany(130);
  open();
  run(model->loadMessages());
  model->onScrollPage(100, 1000);
  EXPECT_FALSE(model->loadingOlder) << "far from the oldest row";
  model->onScrollPage(401, 1000);
  EXPECT_TRUE(model->loadingOlder);
  model->onScrollPage(900, 1000);  // a second page waits for the first
  rt::pumpUntil([&] { return !model->loadingOlder; }, std::chrono::seconds(10));
  EXPECT_EQ(model->messages.size(), 120u);
  EXPECT_TRUE(model->hasOlder);
  run(model->loadOlder());
  EXPECT_EQ(model->messages.size(), 130u);
  EXPECT_FALSE(model->hasOlder);
  // The next full load keeps the window the reader paged to.
  run(model->loadMessages());
  EXPECT_EQ(model->messages.size(), 130u);
}

TEST_F(ChatLoad, MarksComeInLineWithStorage) {
  store("out", "went", "a", now() - 5000, {.sent = 0});
  store("out", "got", "b", now() - 4000, {.burnSecs = 60, .sent = 0});
  store("out", "media", "c", now() - 3000, {.mediaPath = "/p/c.jpg", .sent = 0});
  open();
  run(model->loadMessages());
  exec("UPDATE messages SET sent = 1 WHERE msg_uid = 'a'");
  run(model->reconcileSending());
  EXPECT_FALSE(row("a")->sending) << "the outbox sent it while the screen was away";
  EXPECT_TRUE(row("b")->sending);
  exec("UPDATE messages SET sent = 1, delivered = 1 WHERE msg_uid = 'b'");
  row("b")->sending = false;
  row("b")->failed = true;
  run(model->refreshDelivered());
  EXPECT_TRUE(row("b")->delivered);
  EXPECT_FALSE(row("b")->failed) << "a receipt clears the failure";
  ASSERT_TRUE(row("b")->burnAt);
  const std::int64_t burn = *row("b")->burnAt;
  EXPECT_EQ(burn, now() + 60'000) << "its clock starts once it is known sent";
  clock_->advance(5000);
  row("b")->burnAt.reset();
  run(model->takeBurn(row("b")));
  EXPECT_EQ(row("b")->burnAt, burn) << "and keeps the same time";
  // A media send that ended unsent (seen after the load): parked while the peer never wrote.
  EXPECT_TRUE(row("c")->parked);
  n.inflight.insert("c");
  run(model->followMediaSends());
  EXPECT_TRUE(row("c")->sending) << "a background retry picked it up";
}

}  // namespace
}  // namespace velmo::screens::chat::test

namespace velmo::screens::chat::test {
namespace {

TEST_F(ChatLoad, TheInboxCheckAppendsOnlyWhenAnUnlistedUidShowsUp) {
  open();
  run(model->checkInbox());
  EXPECT_EQ(model->fullLoads(), 0) << "nothing before the first load";
  run(model->loadMessages());
  EXPECT_TRUE(model->messages.empty());
  // A row without uid causes nothing; a row with one is appended.
  exec("INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at) VALUES (?, 'in', 'no uid', ?, ?)",
       db::Args{kPeer, now(), now()});
  run(model->checkInbox());
  EXPECT_TRUE(model->messages.empty());
  EXPECT_EQ(model->fullLoads(), 1);
  store("in", "hello", "i1", now());
  run(model->checkInbox());
  ASSERT_EQ(model->messages.size(), 1u);
  EXPECT_EQ(model->messages[0]->msgUid, "i1");
}

}  // namespace
}  // namespace velmo::screens::chat::test

namespace velmo::screens::chat::test {
namespace {

TEST_F(ChatLoad, MarkingReadClearsTheUnreadCountTheNotificationsAndRefreshesTheList) {
  exec("UPDATE contacts SET unread = 4 WHERE wrem_id = ?", db::Args{kPeer});
  open();
  model->markRead();
  rt::pumpUntil([&] { return n.refreshed > 0; }, std::chrono::seconds(10));
  EXPECT_EQ(n.refreshed, 1);
  EXPECT_EQ(n.notificationsCleared, std::vector<std::string>{kPeer});
  EXPECT_EQ((*run(dbp->getContact(kPeer)))["unread"].intOr(-1), 0);
}

}  // namespace
}  // namespace velmo::screens::chat::test
