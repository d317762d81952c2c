// Frames out: what the chat screens' unsend, reaction, edit and pin requests
// queue and send, what the drains of an outbox pass pick (blocked, held and
// waiting peers, young rows, the shut vault), the retry clock and written
// time of a retried frame, the newest edit after one that was going, a pin
// undone while it went, and the chat revisions.
#include <gtest/gtest.h>

#include <algorithm>

#include "messaging/chat/frames_out.h"
#include "messaging/outbox/outbox.h"
#include "messaging/wire/envelope.h"
#include "runtime/loop.h"
#include "signal/signal_session.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging::test {
namespace {

const std::string kFramesKeyA(64, 'a');
const std::string kFramesKeyB(64, 'b');

class FramesTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    contact("p", /*backPaired=*/true);
  }
  void sql(const std::string& text, const db::Args& a = {}) { sqlOn(everyday, text, a); }
  static void sqlOn(const DbPtr& db, const std::string& text, const db::Args& a = {}) {
    auto conn = run(db->open());
    run(conn->execute(text, a));
  }
  std::int64_t num(const std::string& text, const db::Args& a = {}) { return numOn(everyday, text, a); }
  static std::int64_t numOn(const DbPtr& db, const std::string& text, const db::Args& a = {}) {
    auto conn = run(db->open());
    auto rows = run(conn->query(text, a));
    return rows.empty() ? -1 : rows[0].columns()[0].second.intOr(-1);
  }
  std::string text(const std::string& q) {
    auto conn = run(everyday->open());
    auto rows = run(conn->query(q));
    if (rows.empty()) return "<none>";
    const auto& v = rows[0].columns()[0].second;
    return v.isNull() ? "<null>" : v.text();
  }
  // An outgoing message row of the peer's chat.
  void message(const std::string& peer, const std::string& uid, int sent = 1) {
    sql("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, sent) VALUES (?, 'out', 'hi', ?, ?, ?)",
        db::Args{peer, now(), uid, sent});
  }
  // The envelopes sealed for a peer, read back.
  std::vector<UnwrappedMessage> sealedFor(const std::string& peer) const {
    std::vector<UnwrappedMessage> out;
    for (const auto& [to, envelope] : sessions->sealedFor)
      if (to == peer) out.push_back(unwrapMessage(envelope));
    return out;
  }
  // Every send started so far has ended.
  void idle() {
    FramesOut& f = frames();
    rt::pumpUntil([&] { return f._framesGoing.empty() && f._pinsGoing.empty() && f._editsGoing.empty(); },
                  std::chrono::seconds(20));
  }
  void drainAll() {
    run(frames()._drainEdits());
    run(frames()._drainPins());
    run(frames()._drainFrames());
    idle();
  }
  // Waits until the route holds `n` sends waiting for an answer.
  void heldSends(std::size_t n) {
    rt::pumpUntil([&] { return io->waiting["nostr"].size() == n; }, std::chrono::seconds(20));
    ASSERT_EQ(io->waiting["nostr"].size(), n);
  }
};

// ---- requests ----------------------------------------------------------------------------------

TEST_F(FramesTest, AnUnsendClearsTheQueuedEditPinAndFramesOfThatMessageInOneStep) {
  run(everyday->queueEdit("u", "p", "edited"));
  run(everyday->queuePin("u", "p", true));
  run(everyday->queueFrame("u", "reaction", "p", "x"));
  run(everyday->queueFrame("u", "reaction", "q", "y"));  // another peer's frame stays
  io->held.insert("nostr");
  run(frames().unsendInChat("p", "u"));
  EXPECT_EQ(text("SELECT group_concat(k) FROM (SELECT kind || '/' || peer_id AS k FROM frames_out ORDER BY peer_id)"), "unsend/p,reaction/q");
  EXPECT_EQ(num("SELECT COUNT(*) FROM edits_out"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM pins_out"), 0);

  heldSends(1);
  io->release("nostr", "ok");
  idle();
  EXPECT_EQ(num("SELECT COUNT(*) FROM frames_out WHERE kind = 'unsend'"), 0) << "deleted once it went";
  auto sent = sealedFor("p");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].unsend, std::optional<std::string>("u"));
  EXPECT_EQ(sent[0].text, "");
  EXPECT_EQ(sent[0].senderWremId, std::optional<std::string>("mywremid"));
}

TEST_F(FramesTest, ABlockedPeerGetsItsUnsendButNoReactionEditOrPin) {
  contact("b", true);
  reach->blocked.insert("b");
  message("b", "m");
  run(frames().reactInChat("b", "m", "x"));
  run(frames().editInChat("b", "m", "new"));
  const int notifiedBefore = core->notified;
  run(frames().pinInChat("b", "m", true));
  EXPECT_EQ(num("SELECT COUNT(*) FROM frames_out"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM edits_out"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM pins_out"), 0);
  EXPECT_EQ(num("SELECT pinned FROM messages WHERE msg_uid = 'm'"), 1) << "the pin is kept on the message itself";
  EXPECT_EQ(core->notified, notifiedBefore + 1);
  EXPECT_TRUE(sessions->sealedFor.empty());

  run(frames().unsendInChat("b", "m"));
  idle();
  auto sent = sealedFor("b");
  ASSERT_EQ(sent.size(), 1u) << "an unsend goes even to a blocked peer";
  EXPECT_EQ(sent[0].unsend, std::optional<std::string>("m"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM frames_out"), 0);
}

TEST_F(FramesTest, RowsOfANewlyBlockedPeerAreDroppedByTheNextDrainButItsUnsendGoes) {
  run(everyday->queueFrame("u1", "reaction", "p", "x"));
  run(everyday->queueEdit("u2", "p", "new"));
  run(everyday->queuePin("u3", "p", true));
  run(everyday->queueFrame("u4", "unsend", "p", ""));
  reach->blocked.insert("p");
  advance(45'000);
  drainAll();
  EXPECT_EQ(num("SELECT COUNT(*) FROM edits_out"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM pins_out"), 0);
  EXPECT_EQ(num("SELECT COUNT(*) FROM frames_out"), 0);
  auto sent = sealedFor("p");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].unsend, std::optional<std::string>("u4"));
}

TEST_F(FramesTest, ABlockTestThatFailsNeitherSendsNorDropsTheRow) {
  // Contacts whose block read throws for some peers, instead of answering.
  struct ThrowingReach final : ContactReach {
    std::shared_ptr<FakeReach> inner;
    std::set<std::string> throwsFor;
    Task<std::optional<Reach>> reach(std::string peer) override { return inner->reach(peer); }
    Task<bool> blockedAnywhere(std::string peer) override {
      if (throwsFor.count(peer)) return rt::failedWith<bool>(std::runtime_error("block rows unreadable"));
      return inner->blockedAnywhere(peer);
    }
    Task<std::string> peerFcFor(std::string peer) override { return inner->peerFcFor(peer); }
    Task<std::string> fcNotedFor(std::string peer) override { return inner->fcNotedFor(peer); }
    Task<bool> hasFc(std::string peer) override { return inner->hasFc(peer); }
    bool pairSeen(const std::string& peer) override { return inner->pairSeen(peer); }
    Task<bool> openerWaits(std::string peer) override { return inner->openerWaits(peer); }
  };
  auto throwing = std::make_shared<ThrowingReach>();
  throwing->inner = reach;
  throwing->throwsFor.insert("p");
  MessagingPorts ports = portsNow();
  ports.reach = throwing;
  auto db = everyday;
  messaging = std::make_unique<Messaging>(ports, io, [db] { return db; });

  run(everyday->queueFrame("x", "reaction", "p", "+"));
  run(everyday->queueEdit("e", "p", "new"));
  run(everyday->queuePin("n", "p", true));
  advance(45'000);
  drainAll();
  EXPECT_TRUE(sessions->sealedFor.empty());
  EXPECT_EQ(num("SELECT COUNT(*) FROM frames_out WHERE tries = 0"), 1) << "the rows wait for a pass that can tell";
  EXPECT_EQ(num("SELECT COUNT(*) FROM edits_out WHERE tries = 0"), 1);
  EXPECT_EQ(num("SELECT COUNT(*) FROM pins_out WHERE tries = 0"), 1);
}

// ---- the drains' choice ------------------------------------------------------------------------

TEST_F(FramesTest, AReceiptGoesAtTheFirstDrainAReactionOnlyOnce45SecondsOld) {
  io->answer["nostr"] = "error: down";  // the rows stay to be looked at
  run(everyday->queueFrame("r", "receipt", "p", ""));
  run(everyday->queueFrame("x", "reaction", "p", "+"));
  drainAll();
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'r'"), 1);
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'x'"), 0);
  advance(44'999);
  drainAll();
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'x'"), 0);
  advance(1);
  drainAll();
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'x'"), 1);
}

TEST_F(FramesTest, ARetriedFrameCarriesItsQueuedTimeAndWaitsTenMinutesAfterFourTries) {
  io->answer["nostr"] = "error: down";
  run(everyday->queueFrame("x", "reaction", "p", "+"));
  const std::int64_t queuedAt = now();
  const std::int64_t waits[] = {45'000, 90'000, 180'000, 360'000, 600'000, 600'000};
  advance(45'000);
  for (std::int64_t wait : waits) {
    drainAll();
    const std::int64_t next = num("SELECT next_at FROM frames_out WHERE msg_uid = 'x'");
    EXPECT_EQ(next - now(), wait);
    advance(next - now());
  }
  auto sent = sealedFor("p");
  ASSERT_EQ(sent.size(), 6u);
  for (const auto& m : sent) {
    EXPECT_EQ(m.writtenAt, std::optional<std::int64_t>(queuedAt)) << "the row's time, not the retry's";
    ASSERT_TRUE(m.reaction);
    EXPECT_EQ(m.reaction->uid, "x");
    EXPECT_EQ(m.reaction->emoji, "+");
  }
}

TEST_F(FramesTest, WithTheVaultShutOnlyTheEverydayDatabaseIsDrained) {
  io->answer["nostr"] = "error: down";
  auto vault = freshDb(db::WremContainer::vault());
  run(everyday->queueFrame("e", "receipt", "p", ""));
  run(vault->queueFrame("v", "receipt", "p", ""));
  drainAll();
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'e'"), 1);
  EXPECT_EQ(numOn(vault, "SELECT tries FROM frames_out WHERE msg_uid = 'v'"), 0);
  containers->vault = vault;
  drainAll();
  EXPECT_EQ(numOn(vault, "SELECT tries FROM frames_out WHERE msg_uid = 'v'"), 1);
  containers->vault.reset();
}

TEST_F(FramesTest, HeldPeersWaitingPeersAndHeldBackMessagesWait) {
  io->answer["nostr"] = "error: down";
  for (const char* peer : {"m", "c"}) contact(peer, true);
  run(everyday->upsertContact("m", "", "x-m", 1));
  sql("UPDATE contacts SET verified = 1, verified_key = ? WHERE wrem_id = 'm'", db::Args{kFramesKeyA});
  sql("INSERT INTO peer_identities (ident, address, identity_key) VALUES (0, 'm', X'" + kFramesKeyB + "')");
  outbox().cardWaits.insert("c");
  message("p", "hb", /*sent=*/-1);
  run(everyday->queueFrame("km", "reaction", "m", "+"));
  run(everyday->queueEdit("ke", "m", "new"));
  run(everyday->queueFrame("kc", "receipt", "c", ""));
  run(everyday->queueFrame("hb", "reaction", "p", "+"));
  run(everyday->queueFrame("hb", "receipt", "p", ""));
  run(everyday->queuePin("hb", "p", true));
  advance(45'000);
  drainAll();
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'km'"), 0) << "the moved key holds the peer";
  EXPECT_EQ(num("SELECT tries FROM edits_out WHERE msg_uid = 'ke'"), 0);
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'kc'"), 0) << "the peer waits for its card";
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'hb' AND kind = 'reaction'"), 0);
  EXPECT_EQ(num("SELECT tries FROM pins_out WHERE msg_uid = 'hb'"), 0);
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'hb' AND kind = 'receipt'"), 1)
      << "a receipt does not wait for the message it answers";
}

TEST_F(FramesTest, APeerWhoseVerifiedKeyMovedGetsNothingWhenTheHoldCannotBeRead) {
  // Sealing asks the hold strictly, as the Signal layer's sealing does.
  struct StrictSeal final : Sessions {
    std::shared_ptr<FakeSessions> inner;
    Outbox* outbox = nullptr;
    Task<Sealed> seal(std::string peer, std::string envelope) override {
      const bool held = co_await outbox->keyHeld(peer, true);
      if (held) throw signal::KeyHeld();
      Sealed sealed = co_await inner->seal(peer, envelope);
      co_return sealed;
    }
    Task<bool> hasSessionWith(std::string peer) override { return inner->hasSessionWith(peer); }
    std::optional<std::int64_t> answeredAt(const std::string& peer) override { return inner->answeredAt(peer); }
    Task<std::optional<std::int64_t>> askDueAt(std::string peer) override { return inner->askDueAt(peer); }
    Task<void> acceptNewKey(std::string peer) override { return inner->acceptNewKey(peer); }
  };
  auto strict = std::make_shared<StrictSeal>();
  strict->inner = sessions;
  MessagingPorts ports = portsNow();
  ports.sessions = strict;
  auto db = everyday;
  messaging = std::make_unique<Messaging>(ports, io, [db] { return db; });
  strict->outbox = &outbox();

  contact("m", true);
  run(everyday->upsertContact("m", "", "x-m", 1));
  sql("UPDATE contacts SET verified = 1, verified_key = ? WHERE wrem_id = 'm'", db::Args{kFramesKeyA});
  sql("INSERT INTO peer_identities (ident, address, identity_key) VALUES (0, 'm', X'" + kFramesKeyB + "')");
  run(everyday->queueFrame("x", "reaction", "m", "+"));
  sql("ALTER TABLE peer_identities RENAME TO peer_identities_gone");
  advance(45'000);
  drainAll();
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'x'"), 1) << "the failed read left nobody out";
  EXPECT_TRUE(io->sent.empty()) << "but the seal refused the moved key";
  EXPECT_TRUE(sessions->sealedFor.empty());
}

// ---- edits and pins while one is going -----------------------------------------------------------

TEST_F(FramesTest, EditsMadeWhileOneIsGoingSendOnlyTheNewestAfterIt) {
  message("p", "m");
  io->held.insert("nostr");
  run(frames().editInChat("p", "m", "one"));
  heldSends(1);
  advance(1'000);
  run(frames().editInChat("p", "m", "two"));
  advance(1'000);
  run(frames().editInChat("p", "m", "three"));
  const std::int64_t newestAt = now();
  EXPECT_EQ(sealedFor("p").size(), 1u) << "nothing more goes while the first edit is going";

  io->release("nostr", "ok");
  heldSends(1);
  io->release("nostr", "ok");
  rt::pumpUntil([&] { return num("SELECT COUNT(*) FROM edits_out") == 0; }, std::chrono::seconds(20));
  idle();
  auto sent = sealedFor("p");
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_TRUE(sent[0].edit && sent[1].edit);
  EXPECT_EQ(sent[0].edit->text, "one");
  EXPECT_EQ(sent[1].edit->text, "three");
  EXPECT_EQ(sent[1].writtenAt, std::optional<std::int64_t>(newestAt)) << "the queued edit's time";
  EXPECT_EQ(num("SELECT COUNT(*) FROM edits_out"), 0);
}

TEST_F(FramesTest, APinUndoneWhileItIsGoingLeavesTheUnpinQueued) {
  message("p", "m");
  io->held.insert("nostr");
  run(frames().pinInChat("p", "m", true));
  heldSends(1);
  run(frames().pinInChat("p", "m", false));
  heldSends(2);  // both sends run
  io->release("nostr", "ok");           // the pin went: it does not take the unpin's row
  io->release("nostr", "error: down");  // the unpin did not
  idle();
  EXPECT_EQ(text("SELECT group_concat(pinned) FROM pins_out"), "0");
  EXPECT_EQ(num("SELECT pinned FROM messages WHERE msg_uid = 'm'"), 0);
  auto sent = sealedFor("p");
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_TRUE(sent[0].pin && sent[1].pin);
  EXPECT_TRUE(sent[0].pin->pinned);
  EXPECT_FALSE(sent[1].pin->pinned);
  EXPECT_NE(sessions->sealedFor[0].second.find("\"p\":1"), std::string::npos) << "the pin flag is the integer 1";
}

// ---- chat revisions -------------------------------------------------------------------------------

TEST_F(FramesTest, AChatChangeBumpsItsRevisionAndTellsTheListeners) {
  FramesOut& f = frames();
  EXPECT_EQ(f.chatRevOf("p"), 0);
  f.chatChanged("p");
  f._bumpChatRev(groupChatKey("g"));
  f._bumpChatRev(groupChatKey("g"));
  EXPECT_EQ(f.chatRevOf("p"), 1);
  EXPECT_EQ(f.chatRevOf("group:g"), 2);
  EXPECT_EQ(core->notified, 1);
}

}  // namespace
}  // namespace velmo::messaging::test
