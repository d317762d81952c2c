// Drafts over a real container database on virtual time: the 400 ms debounce,
// blanks, disappearing drafts, flushing, holds during a move, the wipe, the
// older secure-store copy, and a failed write tried again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/wrem_db.h"
#include "messaging/chat/drafts.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "tests/app/db/db_fixture.h"
#include "vault/containers.h"

namespace velmo::messaging {
namespace {

using db::test::run;

class DraftsTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // Drafts live in whichever container holds the chat: the vault's database
    // is made from a copy, without building its schema each time.
    day = freshDb(db::WremContainer::vault());
    run(day->open());
  }

  rt::VirtualClock& clock() { return clock_.get(); }
  Draft typed(const std::string& body, std::optional<std::int64_t> burn = std::nullopt) {
    return Draft{body, std::nullopt, clock().nowMs(), burn};
  }
  // Moves time and waits for the writes it started.
  void advanceAndSettle(std::int64_t ms) {
    clock().advance(ms);
    settle();
  }
  void settle() {
    // A write runs on the database worker; its answer is posted back.
    for (int i = 0; i < 3; ++i) {
      db::Db handle = run(day->open());
      run(handle->query("SELECT 1"));
    }
    rt::drainPosted();
  }
  std::optional<Draft> row(const std::string& chat, bool group = false) { return run(day->draftOf(chat, group)); }
  std::int64_t revision() const { return keeper.draftsRevision.value(); }
  std::string containerId() const { return db::WremContainer::vault().id; }

  std::shared_ptr<db::WremDb> day;
  DraftKeeper keeper;
};

TEST_F(DraftsTest, QuickTypingLeavesOneRowWithTheLastText) {
  for (const char* body : {"a", "ab", "abc"}) {
    keeper.typedDraft(day, "alice", typed(body), false, false, true);
    advanceAndSettle(150);
  }
  EXPECT_FALSE(row("alice"));
  advanceAndSettle(250);
  ASSERT_TRUE(row("alice"));
  EXPECT_EQ(row("alice")->text, "abc");
  EXPECT_EQ(revision(), 1);
}

TEST_F(DraftsTest, BlanksDeleteAndAChatWithoutDraftIsNotTouched) {
  keeper.typedDraft(day, "alice", typed("hello"), false, false, true);
  advanceAndSettle(400);
  ASSERT_TRUE(row("alice"));
  keeper.typedDraft(day, "alice", typed("  \n"), false, false, true);
  settle();
  EXPECT_FALSE(row("alice"));
  EXPECT_FALSE(keeper.heldDraft(containerId(), "alice", false));
  const auto before = revision();
  keeper.typedDraft(day, "bob", typed(" "), false, false, true);
  settle();
  EXPECT_EQ(revision(), before);
}

TEST_F(DraftsTest, ADraftKeepsItsTimeWhenOnlyTheReplyChanges) {
  const Draft first = typed("hi", 30);
  keeper.typedDraft(day, "alice", first, false, false, true);
  clock().advance(1'000);
  Draft reply = typed("hi");
  reply.replyTo = "uid-1";
  keeper.typedDraft(day, "alice", reply, false, false, true);
  auto held = keeper.heldDraft(containerId(), "alice", false);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->replyTo, "uid-1");
  EXPECT_EQ(held->updatedAt, first.updatedAt);
  EXPECT_EQ(held->burnSecs, 30);
  // A changed body before the screen knows the chat's time keeps the old time.
  keeper.typedDraft(day, "alice", typed("hi there"), false, false, false);
  EXPECT_EQ(keeper.heldDraft(containerId(), "alice", false)->burnSecs, 30);
}

TEST_F(DraftsTest, GhostDraftsAreNotRestoredAfterTheirTimeAndTheSweepDeletesThem) {
  keeper.typedDraft(day, "alice", typed("ghost", 30), false, false, true);
  keeper.typedDraft(day, "bob", typed("ghost too", 30), false, false, true);
  advanceAndSettle(400);
  ASSERT_TRUE(row("alice"));
  clock().advance(30'000);
  EXPECT_FALSE(keeper.heldDraft(containerId(), "alice", false));
  // A fresh process reads the row back: burnt, it is dropped and none comes.
  DraftKeeper later;
  auto kept = run(later.readKeptDraft(day, "alice", false));
  EXPECT_TRUE(kept.read);
  EXPECT_FALSE(kept.draft);
  EXPECT_FALSE(row("alice"));
  // Bob's chat is on screen: the sweep leaves it; the next sweep takes it.
  std::vector<std::string> gone;
  auto onScreen = [](const std::string& id, bool) { return id == "bob"; };
  auto goneFn = [&](const std::string&, const std::string& id, bool) { gone.push_back(id); };
  run(keeper.sweepDrafts(day, goneFn, onScreen));
  EXPECT_TRUE(row("bob"));
  EXPECT_TRUE(gone.empty());
  run(keeper.sweepDrafts(day, goneFn));
  EXPECT_FALSE(row("bob"));
  ASSERT_FALSE(gone.empty()) << "the composer is emptied";
  for (const auto& id : gone) EXPECT_EQ(id, "bob");
}

TEST_F(DraftsTest, AFlushWritesWhatIsWaitingAtOnce) {
  keeper.typedDraft(day, "alice", typed("just typed"), false, false, true);
  clock().advance(100);
  run(keeper.flushDrafts());
  ASSERT_TRUE(row("alice"));
  EXPECT_EQ(row("alice")->text, "just typed");
  EXPECT_FALSE(keeper.waiting(DraftKeeper::key(containerId(), "alice", false)));
  // A restart the application makes itself writes first, then restarts.
  keeper.typedDraft(day, "bob", typed("before restart"), false, false, true);
  const std::string bob = DraftKeeper::key(containerId(), "bob", false);
  std::optional<bool> waitingAtRestart;
  run(keeper.restartKeepingDrafts([&]() -> Task<void> {
    waitingAtRestart = keeper.waiting(bob);
    return rt::ready();
  }));
  EXPECT_EQ(waitingAtRestart, false);
  EXPECT_EQ(row("bob")->text, "before restart");
}

TEST_F(DraftsTest, AHoldDuringAMovePutsTheWriteOffUntilItsRelease) {
  keeper.typedDraft(day, "alice", typed("before"), false, false, true);
  auto release = keeper.holdDraftsOf({"alice", "alice"});
  keeper.typedDraft(day, "alice", typed("during"), false, false, true);  // ignored while held
  advanceAndSettle(400);
  EXPECT_FALSE(row("alice")) << "the due write was put off";
  auto second = keeper.holdDraftsOf({"alice"});
  release();
  release();  // works once
  settle();
  EXPECT_FALSE(row("alice")) << "still held by the second hold";
  second();
  settle();
  ASSERT_TRUE(row("alice"));
  EXPECT_EQ(row("alice")->text, "before");
}

TEST_F(DraftsTest, AfterAWipeNothingIsWrittenReadOrDropped) {
  keeper.typedDraft(day, "kept", typed("stored"), false, false, true);
  advanceAndSettle(400);
  keeper.typedDraft(day, "alice", typed("secret"), false, false, true);
  keeper.forgetAllDrafts();
  advanceAndSettle(400);
  run(keeper.flushDrafts());
  keeper.typedDraft(day, "alice", typed("again"), false, false, true);
  advanceAndSettle(400);
  EXPECT_FALSE(row("alice"));
  EXPECT_FALSE(run(keeper.readKeptDraft(day, "kept", false)).draft);
  run(keeper.dropDraft(day, "kept", false));
  EXPECT_TRUE(row("kept")) << "nothing is dropped either";
}

TEST_F(DraftsTest, TheOlderCopyRestoresOnlyEverydayEntriesAndNeverOverwrites) {
  const std::string day1 = db::WremContainer::everyday().id + "|";
  const std::string other = db::WremContainer::vault().id + "|";
  run(day->putDraft("carol", Draft{"mine", std::nullopt, 5, std::nullopt}, false));
  const nlohmann::json kept = {
      {"p", {{day1 + "alice", "hello alice"}, {other + "bob", "vault text"}, {day1 + "carol", "older"},
             {day1 + "dave", "   "}, {day1 + "erin", 7}}},
      {"g", {{day1 + "grp1", "group text"}}}};
  const std::string item = vault::settingKey(db::WremContainer::everyday(), "kept_drafts");
  run(rt::secureStorage().write(item, rt::SecureString(kept.dump())));
  run(keeper.restoreKeptDrafts(day));
  EXPECT_EQ(row("alice")->text, "hello alice");
  EXPECT_FALSE(row("bob"));
  EXPECT_EQ(row("carol")->text, "mine");
  EXPECT_FALSE(row("dave"));
  EXPECT_FALSE(row("erin"));
  ASSERT_TRUE(row("grp1", true));
  EXPECT_EQ(row("grp1", true)->text, "group text");
  EXPECT_FALSE(run(rt::secureStorage().read(item))) << "read once and deleted";
}

TEST_F(DraftsTest, AnOlderCopyThatIsNotJsonIsDeletedAndRestoresNothing) {
  const std::string item = vault::settingKey(db::WremContainer::everyday(), "kept_drafts");
  run(rt::secureStorage().write(item, rt::SecureString(std::string("{not json"))));
  run(keeper.restoreKeptDrafts(day));
  EXPECT_FALSE(run(rt::secureStorage().read(item)));
}

TEST_F(DraftsTest, AFailedWriteIsTriedAgainWhileTheDatabaseStaysOpen) {
  db::Db handle = run(day->open());
  run(handle->execute("ALTER TABLE drafts RENAME TO drafts_away"));
  keeper.typedDraft(day, "alice", typed("not lost"), false, false, true);
  advanceAndSettle(400);
  const std::string k = DraftKeeper::key(containerId(), "alice", false);
  EXPECT_TRUE(keeper.waiting(k)) << "the failed write waits to be tried again";
  advanceAndSettle(DraftKeeper::kRetryFirstMs);  // fails again: the wait doubles
  EXPECT_TRUE(keeper.waiting(k));
  run(handle->execute("ALTER TABLE drafts_away RENAME TO drafts"));
  advanceAndSettle(2 * DraftKeeper::kRetryFirstMs);
  EXPECT_FALSE(keeper.waiting(k));
  ASSERT_TRUE(row("alice"));
  EXPECT_EQ(row("alice")->text, "not lost");
}

TEST_F(DraftsTest, AFailedWriteStopsWhenTheDatabaseCloses) {
  db::Db handle = run(day->open());
  run(handle->execute("ALTER TABLE drafts RENAME TO drafts_away"));
  keeper.typedDraft(day, "alice", typed("held only"), false, false, true);
  advanceAndSettle(400);
  run(day->close());
  clock().advance(DraftKeeper::kRetryFirstMs);  // no settling: that would read through the database
  rt::drainPosted();
  EXPECT_FALSE(keeper.waiting(DraftKeeper::key(containerId(), "alice", false)));
  EXPECT_FALSE(day->isOpen()) << "a draft never opens a database";
  EXPECT_EQ(keeper.heldDraft(containerId(), "alice", false)->text, "held only");
}

}  // namespace
}  // namespace velmo::messaging
