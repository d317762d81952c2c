// Held sends: the decoy mark read at boot (in time, late, never), key holds
// of the everyday database and of hidden chats' cards, key changes sealed
// once for the shut vault, cards that let a peer's messages go, the replay of
// what was held back, and the gone keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/db/common.h"
#include "messaging/outbox/outbox.h"
#include "runtime/loop.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging::test {
namespace {

constexpr std::int64_t kWeek = 604'800'000;
const std::string kKeyA(64, 'a');
const std::string kKeyB(64, 'b');

// The media sender: which messages are being sent as media now, and what it was asked.
struct HoldsMedia final : MediaSender {
  std::set<std::string> sending;
  int fetched = 0, noteRefreshed = 0;
  Task<std::string> sendChunked(MediaSend) override { co_return "error: not here"; }
  bool inFlight(const std::string& uid) override { return sending.count(uid) > 0; }
  Task<void> fetchDrops() override {
    ++fetched;
    co_return;
  }
  void refreshTransferNote() override { ++noteRefreshed; }
  bool isVoiceName(const std::string&) override { return false; }
  void incomingDone(const std::string&) override {}
  std::optional<std::string> stickerWire(const std::string&) override { return std::nullopt; }
};

class HoldsTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    media = std::make_shared<HoldsMedia>();
    extra.media = media;
  }
  void sql(const std::string& text, const db::Args& a = {}) {
    auto conn = run(everyday->open());
    run(conn->execute(text, a));
  }
  std::int64_t num(const std::string& text, const db::Args& a = {}) {
    auto conn = run(everyday->open());
    auto rows = run(conn->query(text, a));
    return rows.empty() ? -1 : rows[0].columns()[0].second.intOr(-1);
  }
  // The peer's current identity key in the everyday database (hex of 32 bytes).
  void identity(const std::string& peer, const std::string& hex) {
    sql("INSERT OR REPLACE INTO peer_identities (ident, address, identity_key) VALUES (0, ?, X'" + hex + "')",
        db::Args{peer});
  }
  // An accepted contact verified under `verified` whose key is now `current`.
  void verifiedContact(const std::string& peer, const std::string& verified, const std::string& current) {
    run(everyday->upsertContact(peer, "", "x-" + peer, 1));
    sql("UPDATE contacts SET verified = 1, verified_key = ? WHERE wrem_id = ?", db::Args{verified, peer});
    identity(peer, current);
  }
  bool noted(const std::string& line) const {
    return std::find(notes_.begin(), notes_.end(), line) != notes_.end();
  }
  int calls(const std::string& what) const {
    return static_cast<int>(std::count(upkeep->calls.begin(), upkeep->calls.end(), what));
  }
  std::shared_ptr<HoldsMedia> media;
};

// ---- the decoy mark ------------------------------------------------------------------------------

TEST_F(HoldsTest, TheMarkIsTheStoredQuietFlagWhenAPinTableIsKept) {
  struct Case {
    std::optional<bool> stored;
    bool table;
    bool mark;
  } cases[] = {
      {true, true, true},    // left in the decoy
      {true, false, false},  // no PIN table: no decoy to have been left in
      {false, true, false},
      {false, false, false},
      {std::nullopt, false, false},  // unreadable, but no table: nothing to hide
  };
  for (const auto& c : cases) {
    messaging.reset();
    containers->storedQuiet = c.stored;
    containers->pinTable = c.table;
    run(outbox().readDecoyMark());
    EXPECT_EQ(outbox().decoyMark, c.mark) << c.stored.value_or(false) << c.table;
    EXPECT_TRUE(outbox().markKnown);
    EXPECT_EQ(outbox().everydayHeld(), c.mark);
  }
}

TEST_F(HoldsTest, WithNoStoredLockStateTheMarkIsFalse) {
  containers->storedQuiet = false;  // the store has no item
  containers->pinTable = true;
  run(outbox().readDecoyMark());
  EXPECT_FALSE(outbox().decoyMark);
  EXPECT_FALSE(outbox().everydayHeld());
}

TEST_F(HoldsTest, AnUnreadableLockStateWithATableHoldsAfterTenSecondsAndIsReadAgainLater) {
  containers->storedQuiet = std::nullopt;
  containers->pinTable = true;
  auto reading = outbox().readDecoyMark();
  advance(9'999);
  EXPECT_FALSE(reading.done()) << "boot waits up to 10 s for the lock state";
  advance(1);
  ASSERT_TRUE(reading.done());
  EXPECT_TRUE(outbox().decoyMark) << "a kept PIN table holds the everyday identity while the mark is unknown";
  EXPECT_FALSE(outbox().markKnown);
  EXPECT_TRUE(outbox().everydayHeld());

  // The reads go on at 2, 6, 12 s ... after boot; the state is readable now.
  containers->storedQuiet = false;
  advance(1'999);  // 11.999 s
  EXPECT_TRUE(outbox().decoyMark);
  const int repointsBefore = calls("repoint");
  advance(1);  // 12 s
  rt::pumpUntil([&] { return !outbox().decoyMark; }, std::chrono::seconds(10));
  EXPECT_FALSE(outbox().decoyMark);
  EXPECT_TRUE(outbox().markKnown);
  EXPECT_EQ(calls("repoint"), repointsBefore + 1) << "the mark going off lets the everyday sends go again";
  EXPECT_EQ(media->fetched, 1);
  EXPECT_GE(media->noteRefreshed, 1);
}

TEST_F(HoldsTest, QuietWithATableHoldsEverythingUntilTheRealPinStartsTheSends) {
  containers->storedQuiet = true;
  containers->pinTable = true;
  run(outbox().readDecoyMark());
  ASSERT_TRUE(outbox().everydayHeld());
  run(everyday->queueFrame("u1", "receipt", "p", ""));
  EXPECT_FALSE(run(frames()._frameNow("p", "u1", "receipt", "")));
  run(frames()._drainFrames());
  EXPECT_EQ(num("SELECT tries FROM frames_out WHERE msg_uid = 'u1'"), 0) << "nothing is tried while held";
  EXPECT_EQ(calls("repoint"), 0);

  outbox().pinDecided(/*decoy=*/false, /*wasHeld=*/true);
  EXPECT_FALSE(outbox().everydayHeld());
  EXPECT_EQ(calls("repoint"), 1) << "entering the real PIN starts the held sends at once";
  EXPECT_EQ(media->fetched, 1);

  // The lock decided: a late read of the stored state changes nothing.
  outbox()._takeMark(true);
  EXPECT_FALSE(outbox().decoyMark);
}

TEST_F(HoldsTest, TheDecoyPinKeepsTheMarkAndAWipeResumesNothing) {
  containers->storedQuiet = true;
  containers->pinTable = true;
  run(outbox().readDecoyMark());
  outbox().pinDecided(/*decoy=*/true, /*wasHeld=*/true);
  EXPECT_TRUE(outbox().decoyMark);
  EXPECT_EQ(calls("repoint"), 0);

  messaging.reset();
  core->wiping = true;
  run(outbox().readDecoyMark());
  outbox().pinDecided(false, true);
  EXPECT_EQ(calls("repoint"), 0) << "nothing starts once a wipe has begun";
}

// ---- key holds -----------------------------------------------------------------------------------

TEST_F(HoldsTest, AKeyIsHeldWhenItMovedFromTheVerifiedOne) {
  verifiedContact("moved", kKeyA, kKeyB);
  verifiedContact("same", kKeyA, kKeyA);
  run(everyday->upsertContact("plain", "", "x", 1));
  identity("plain", kKeyB);
  EXPECT_TRUE(run(outbox().keyHeld("moved")));
  EXPECT_FALSE(run(outbox().keyHeld("same")));
  EXPECT_FALSE(run(outbox().keyHeld("plain"))) << "no verified key, nothing to hold against";
  EXPECT_FALSE(run(outbox().keyHeld("dev:chat", true))) << "the developers chat is never held";
  EXPECT_EQ(run(outbox()._heldOf(everyday)), (std::set<std::string>{"moved"}));
}

TEST_F(HoldsTest, AFailedReadCountsAsNotHeldExceptForTheStrictAskOfSealing) {
  verifiedContact("moved", kKeyA, kKeyB);
  sql("ALTER TABLE peer_identities RENAME TO peer_identities_gone");
  EXPECT_EQ(run(outbox()._heldOf(everyday)), std::set<std::string>{}) << "the counts and drains leave nobody out";
  EXPECT_TRUE(noted("key hold: none read (DbError)"));
  EXPECT_FALSE(run(outbox().keyHeld("moved")));
  EXPECT_TRUE(run(outbox().keyHeld("moved", true))) << "sealing asks strictly: the moved key still gets nothing";
  EXPECT_TRUE(noted("key hold: not read (DbError)"));
}

TEST_F(HoldsTest, AHiddenChatsCardHoldsItWhileTheVaultIsShut) {
  identity("h", kKeyB);
  struct Case {
    const char* what;
    bool hasCard;
    bool hasVk;
    std::string vk;
    std::string x;
    bool held;
  } cases[] = {
      {"no card", false, false, "", "", false},
      {"verified key moved", true, true, kKeyA, "", true},
      {"verified key as now", true, true, kKeyB, "", false},
      {"verified-key field empty", true, true, "", "", false},
      {"no verified-key field: the X25519 key differs", true, false, "", "cc", true},
      {"no verified-key field: the X25519 key trimmed and lowered", true, false, "", " " + std::string(64, 'B') + " ",
       false},
      {"no verified-key field, no X25519 key", true, false, "", "", false},
  };
  for (const auto& c : cases) {
    containers->cards.clear();
    if (c.hasCard) containers->cards["h"] = RouterCard{"h", "", c.x, c.vk, c.hasVk};
    EXPECT_EQ(run(outbox().keyHeld("h")), c.held) << c.what;
  }
}

TEST_F(HoldsTest, ACardIsTakenAgainAfterTheVaultHasClosed) {
  identity("h", kKeyB);
  containers->cards["h"] = RouterCard{"h", "", "", kKeyA, true};
  rt::Completer<void> closed;
  int asked = 0;
  outbox().vaultClosing = [&]() -> std::optional<Task<void>> {
    ++asked;
    return closed.task();
  };
  auto asking = outbox().keyHeld("h");
  rt::pumpUntil([&] { return asked == 1; }, std::chrono::seconds(10));
  advance(5'000);
  EXPECT_FALSE(asking.done()) << "the card waits for the close";
  containers->cards.erase("h");  // the close took the card away
  closed.complete();
  EXPECT_FALSE(run(asking));

  // A close that never ends is waited for 30 s at most.
  containers->cards["h"] = RouterCard{"h", "", "", kKeyA, true};
  outbox().vaultClosing = [&]() -> std::optional<Task<void>> {
    ++asked;
    return rt::Completer<void>().task();
  };
  auto again = outbox().keyHeld("h");
  rt::pumpUntil([&] { return asked == 2; }, std::chrono::seconds(10));
  advance(29'999);
  EXPECT_FALSE(again.done());
  advance(1);
  EXPECT_TRUE(run(again));
}

// ---- key changes ---------------------------------------------------------------------------------

TEST_F(HoldsTest, AKeyChangeIsSealedForTheShutVaultOncePerRun) {
  run(everyday->upsertContact("p", "", "x", 1));
  containers->cards["h"] = RouterCard{"h", "", "x", "", false};
  containers->cards["b"] = RouterCard{"b", "", "x", "", false};
  containers->blocks.insert("b");

  run(outbox().flagKeyChanged("p"));
  EXPECT_EQ(num("SELECT key_changed FROM contacts WHERE wrem_id = 'p'"), 1);
  EXPECT_EQ(core->notified, 1);
  EXPECT_TRUE(containers->sealed.empty()) << "no card: nothing for the vault";

  run(outbox().flagKeyChanged("b"));
  EXPECT_TRUE(containers->sealed.empty()) << "a peer the router blocks gets no note";

  containers->sealConfirms = false;
  run(outbox().flagKeyChanged("h"));
  EXPECT_TRUE(containers->sealed.empty());
  EXPECT_EQ(outbox().keyChangeSealed.count("h"), 0u) << "an unconfirmed note is tried again by the next change";
  containers->sealConfirms = true;
  run(outbox().flagKeyChanged("h"));
  run(outbox().flagKeyChanged("h"));
  ASSERT_EQ(containers->sealed.size(), 1u);
  const Unsealed& note = containers->sealed.begin()->second;
  EXPECT_EQ(note.peer, "h");
  EXPECT_TRUE(note.keyChanged);
  EXPECT_EQ(note.envelope, "");
  EXPECT_FALSE(note.backPair || note.resend || note.fromDevice);
  EXPECT_EQ(note.at, now());
  EXPECT_EQ(core->notified, 5) << "the listeners hear of every change";

  run(outbox().flagKeyChanged("dev:chat"));
  EXPECT_EQ(core->notified, 5);
}

TEST_F(HoldsTest, ASealThatFailsLetsALaterKeyChangeSealAgain) {
  // The vault router, whose seal fails while `fails` is set.
  struct FailingSeal final : Containers {
    std::shared_ptr<FakeContainers> inner;
    bool fails = true;
    bool everydayQuiet() override { return inner->everydayQuiet(); }
    bool quietNow() override { return inner->quietNow(); }
    DbPtr openVault() override { return inner->openVault(); }
    Task<std::optional<bool>> quietRead() override { return inner->quietRead(); }
    Task<bool> pinTableKept() override { return inner->pinTableKept(); }
    Task<std::optional<RouterCard>> cardOf(std::string peer) override { return inner->cardOf(peer); }
    Task<bool> routerBlocks(std::string peer) override { return inner->routerBlocks(peer); }
    bool routerKeeps(const std::string& peer) override { return inner->routerKeeps(peer); }
    Task<bool> seal(std::string id, Unsealed note) override {
      if (fails) return rt::failedWith<bool>(std::runtime_error("inbox unwritable"));
      return inner->seal(id, note);
    }
    Task<bool> sealedHas(std::string id) override { return inner->sealedHas(id); }
    Task<void> refreshHiddenCards() override { return inner->refreshHiddenCards(); }
    bool isHidden(const std::string& peer) override { return inner->isHidden(peer); }
  };
  auto failing = std::make_shared<FailingSeal>();
  failing->inner = containers;
  MessagingPorts ports = portsNow();
  ports.containers = failing;
  auto db = everyday;
  messaging = std::make_unique<Messaging>(ports, io, [db] { return db; });

  containers->cards["h"] = RouterCard{"h", "", "x", "", false};
  run(outbox().flagKeyChanged("h"));
  EXPECT_TRUE(noted("key change: not kept (runtime_error)"));
  EXPECT_EQ(outbox().keyChangeSealed.count("h"), 0u);
  EXPECT_EQ(core->notified, 1) << "the listeners hear of it all the same";
  failing->fails = false;
  run(outbox().flagKeyChanged("h"));
  EXPECT_EQ(containers->sealed.size(), 1u);
}

TEST_F(HoldsTest, AKeyChangeMarksTheOpenVaultToo) {
  auto vault = freshDb(db::WremContainer::vault());
  containers->vault = vault;
  containers->cards["h"] = RouterCard{"h", "", "x", "", false};
  run(vault->upsertContact("h", "", "x", 1));
  run(outbox().flagKeyChanged("h"));
  EXPECT_TRUE(run(vault->keyChanged("h")));
  EXPECT_TRUE(containers->sealed.empty()) << "an open vault takes the mark itself";
  containers->vault.reset();
}

// ---- cards ----------------------------------------------------------------------------------------

TEST_F(HoldsTest, ACardThatCameClearsThePeersBackOffAndMakesItsAcksDue) {
  Outbox& o = outbox();
  o.cardWaits = {"p", "q"};
  o.retryPeerOf = {{"m1", "p"}, {"m2", "q"}, {"m3", "p"}};
  o.retryCounts = {{"m1", 4}, {"m2", 4}, {"m3", 1}};
  o.retryAt = {{"m1", now() + 600'000}, {"m2", now() + 600'000}, {"m3", now() + 45'000}};
  upkeep->ackBackoffs = 1;
  o._cardCame("p");
  EXPECT_EQ(o.cardWaits, std::set<std::string>{"q"});
  EXPECT_EQ(o.retryCounts, (std::map<std::string, std::int64_t>{{"m2", 4}}));
  EXPECT_EQ(o.retryAt.count("m1") + o.retryAt.count("m3"), 0u);
  EXPECT_EQ(frames().chatRevOf("p"), 1);
  EXPECT_EQ(calls("clearAcks p"), 1);
  EXPECT_EQ(calls("drainAcks"), 1);

  // Neither waiting nor owed: no revision, but the acks are still made due.
  o._cardCame("r");
  EXPECT_EQ(frames().chatRevOf("r"), 0);
  EXPECT_EQ(calls("clearAcks r"), 1);
  EXPECT_EQ(calls("drainAcks"), 1) << "nothing was removed, so no ack drain";
}

TEST_F(HoldsTest, AcceptingANewKeyRefreshesAHiddenChatsCard) {
  run(outbox().acceptNewKey("p"));
  EXPECT_EQ(sessions->accepted, std::vector<std::string>{"p"});
  EXPECT_EQ(containers->refreshed, 0) << "the vault is shut";
  EXPECT_EQ(calls("clearAcks p"), 1);

  containers->vault = everyday;  // any open database will do for the test
  containers->hidden.insert("h");
  run(outbox().acceptNewKey("h"));
  rt::pumpUntil([&] { return containers->refreshed > 0; }, std::chrono::seconds(5));
  EXPECT_EQ(containers->refreshed, 1);
  run(outbox()._recardBlock("k"));
  EXPECT_EQ(containers->refreshed, 1) << "the router does not keep k";
  containers->keeps.insert("k");
  run(outbox()._recardBlock("k"));
  EXPECT_EQ(containers->refreshed, 2);
  containers->vault.reset();
}

// ---- the replay ------------------------------------------------------------------------------------

TEST_F(HoldsTest, AHeldReceiptOlderThanAWeekIsDroppedUnsent) {
  route->up = false;  // the receipts that remain are not sent now
  Outbox& o = outbox();
  o.heldReceipts[{"p", "old"}] = now() - kWeek - 1;
  o.heldReceipts[{"p", "edge"}] = now() - kWeek;
  run(o._replayHeld());
  EXPECT_EQ(o.heldReceipts.count({"p", "old"}), 0u);
  EXPECT_EQ(o.heldReceipts.count({"p", "edge"}), 1u);
  EXPECT_TRUE(sessions->sealedFor.empty());
  EXPECT_FALSE(o.replaying);
}

TEST_F(HoldsTest, AReplaySpendsAtMostTwelveSendsAndStopsOnAHold) {
  Outbox& o = outbox();
  for (int i = 0; i < 14; ++i) o.heldBundleCtl["p" + std::to_string(10 + i)] = i == 0;
  run(o._replayHeld());
  EXPECT_EQ(o.heldBundleCtl.size(), 2u) << "the rest waits for the next pass";
  EXPECT_EQ(upkeep->calls[0], "wantHeal p10");
  EXPECT_EQ(upkeep->calls[1], "bundle p10 1");
  EXPECT_EQ(calls("bundle p11 0"), 1);
  EXPECT_FALSE(o.replaying);

  // A request that did not go stays.
  upkeep->bundleAnswer = false;
  run(o._replayHeld());
  EXPECT_EQ(o.heldBundleCtl.size(), 2u);

  // Held again: nothing goes.
  upkeep->calls.clear();
  containers->quiet = true;
  run(o._replayHeld());
  EXPECT_TRUE(upkeep->calls.empty());
  containers->quiet = false;

  // One replay at a time.
  o.replaying = true;
  run(o._replayHeld());
  EXPECT_TRUE(upkeep->calls.empty());
}

TEST_F(HoldsTest, HeldMediaSendsStartUnlessTheirMessageIsBeingSent) {
  Outbox& o = outbox();
  int started = 0;
  o.heldMediaSends["busy"] = [&]() -> Task<void> {
    ++started;
    co_return;
  };
  o.heldMediaSends["free"] = [&]() -> Task<void> {
    ++started;
    co_return;
  };
  media->sending.insert("busy");
  run(o._replayHeld());
  EXPECT_EQ(started, 1);
  EXPECT_EQ(o.heldMediaSends.count("busy"), 1u);
  EXPECT_EQ(o.heldMediaSends.count("free"), 0u);
}

// ---- gone keys ---------------------------------------------------------------------------------------

TEST(GoneKeys, OneToOneUnderTheSenderGroupsUnderTheirIdAndColonGroupsNotKept) {
  struct Case {
    std::optional<std::string> group;
    std::string key;
    bool kept;
  } cases[] = {
      {std::nullopt, "s1", true},
      {std::string("g1"), "group:g1:s1", true},
      {std::string("a:b"), "group:a:b:s1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(goneKey("s1", c.group), c.key);
    EXPECT_EQ(goneKept(c.group), c.kept) << c.key;
  }
}

}  // namespace
}  // namespace velmo::messaging::test
