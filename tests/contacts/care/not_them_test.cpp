// Not-them removal over a real container database (the contact, its block and
// tomb, its hello rows through the hello sender) and the deferred tidy's
// back-off on virtual time.
#include <cctype>

#include "care_kit.h"
#include "app/db/chat_mover.h"
#include "app/db/tidy_rows.h"
#include "app/db/wrem_db_core.h"
#include "runtime/loop.h"

namespace velmo::contacts::test {
namespace {

class NotThemTest : public CareTest {
 protected:
  void SetUp() override {
    CareTest::SetUp();
    hellos = std::make_shared<CareHelloOutFake>();
    hellos->day = day;
    fake = std::make_shared<CareNotThemFake>();
    fake->current = db::Session::plain(day);
    fake->hellos = hellos;
    fake->sender = std::make_shared<HelloSender>(hellos);
    tidyNeeds = std::make_shared<CareTidyFake>();
    tidy = std::make_unique<DbTidy>(tidyNeeds);
    removal = std::make_unique<NotThem>(fake, *tidy);
  }
  // A contact held under its xpub, with hello rows under its xpub and under
  // the Signal store's other key, and relay subscriptions.
  void person(const std::string& id, const std::string& xpub, const std::string& store) {
    run(day->upsertContact(id, "onion", xpub, 1));
    hellos->storeKeys[id] = store;
    hello("want", ikeyOf(xpub), db::kNoInviteId, now());
    hello("out", ikeyOf(store), inviteOf(id), now());
    hello("in", ikeyOf(store), std::string(32, '7'), now());
    fake->subscriptions[xpub] = id;
    fake->subscriptions[store] = id;
  }
  static std::string inviteOf(const std::string& id) { return std::string(32 - id.size(), '0') + id; }
  std::int64_t rowsOf(const std::string& xpub, const std::string& store) {
    return num("SELECT COUNT(*) FROM hellos WHERE peer IN (?, ?)", {ikeyOf(xpub), ikeyOf(store)});
  }
  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  std::shared_ptr<CareHelloOutFake> hellos;
  std::shared_ptr<CareNotThemFake> fake;
  std::shared_ptr<CareTidyFake> tidyNeeds;
  std::unique_ptr<DbTidy> tidy;
  std::unique_ptr<NotThem> removal;
};

TEST_F(NotThemTest, RemovesWithCaseAndBlankVariantsOfTheKeyAndLeavesNoHelloRows) {
  // A bystander whose rows must stay.
  person("bob", hexKey('f'), hexKey('9'));
  const std::int64_t bobRows = rowsOf(hexKey('f'), hexKey('9'));
  struct Case {
    std::string id;
    char x, s;
    std::string (*form)(const std::string&);
    int slot = 0;  // the identity that serves the contact
  };
  const Case cases[] = {
      {"p0", 'a', '1', [](const std::string& k) { return k; }},
      {"p1", 'b', '2', [](const std::string& k) { return upper(k); }},
      {"p2", 'c', '3', [](const std::string& k) { return "  " + k + "\n"; }},
      {"p3", 'd', '4', [](const std::string& k) { return "\t" + upper(k) + " "; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string x = hexKey(c.x), s = hexKey(c.s);
    person(c.id, x, s);
    run(conn->execute("UPDATE contacts SET ident = ? WHERE wrem_id = ?", {c.slot, c.id}));
    ASSERT_EQ(run(day->heldKey(c.id)), x);
    EXPECT_TRUE(run(removal->notThem(c.id, c.form(x))));
    EXPECT_FALSE(run(day->getContact(c.id)));
    EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_keys WHERE x = ?", {x}), 1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM name_tombs WHERE name = ?", {c.id}), 1);
    EXPECT_EQ(rowsOf(x, s), 0);
    EXPECT_FALSE(removal->removalUnderWay(c.id));
    // The sent hello's own invite is spent as if opened; the relay lets go.
    EXPECT_NE(std::find(hellos->spentOpened.begin(), hellos->spentOpened.end(), "0:" + inviteOf(c.id)),
              hellos->spentOpened.end());
    EXPECT_TRUE(fake->has("letHeld:" + x));
    EXPECT_TRUE(fake->has("forgetSignalPeer:" + c.id));
    const std::string slot = std::to_string(c.slot);
    EXPECT_TRUE(fake->has("unsub:" + slot + ":" + x.substr(0, 4)));
    EXPECT_TRUE(fake->has("unsub:" + slot + ":" + s.substr(0, 4)));
    EXPECT_FALSE(fake->subscriptions.count(x));
    EXPECT_FALSE(fake->subscriptions.count(s));
    EXPECT_TRUE(fake->has("revision:" + c.id));
  }
  EXPECT_EQ(rowsOf(hexKey('f'), hexKey('9')), bobRows);
  EXPECT_EQ(fake->subscriptions.size(), 2u);
  EXPECT_TRUE(run(day->getContact("bob")));
}

TEST_F(NotThemTest, NothingIsDoneForAnotherKeyTheDevelopersChatOrNoKey) {
  person("alice", hexKey('a'), hexKey('1'));
  person("dev", hexKey('b'), hexKey('2'));
  EXPECT_FALSE(run(removal->notThem("alice", hexKey('e'))));
  EXPECT_FALSE(run(removal->notThem("alice", "   ")));
  EXPECT_FALSE(run(removal->notThem("dev", hexKey('b'))));
  EXPECT_TRUE(run(day->getContact("alice")));
  EXPECT_TRUE(run(day->getContact("dev")));
  EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_keys"), 0);
  EXPECT_EQ(rowsOf(hexKey('a'), hexKey('1')), 3);
  EXPECT_FALSE(fake->has("lane:alice"));
}

TEST_F(NotThemTest, TheIdIsUnderRemovalWhileItRunsSoAHelloIsRefused) {
  person("alice", hexKey('a'), hexKey('1'));
  fake->laneGate.emplace();
  auto removing = removal->notThem("alice", hexKey('a'));
  rt::pumpUntil([&] { return fake->has("lane:alice"); }, std::chrono::seconds(30));
  ASSERT_TRUE(fake->has("lane:alice"));
  EXPECT_TRUE(removal->removalUnderWay("alice"));
  EXPECT_FALSE(removal->removalUnderWay("bob"));
  // The hold changes while the removal waits for the lane: nothing is removed.
  run(conn->execute("UPDATE contacts SET xpub = ? WHERE wrem_id = 'alice'", {hexKey('c')}));
  fake->laneGate->complete();
  EXPECT_FALSE(run(removing));
  EXPECT_FALSE(removal->removalUnderWay("alice"));
  EXPECT_TRUE(run(day->getContact("alice")));
  EXPECT_FALSE(fake->has("draft:alice"));
}

TEST_F(NotThemTest, ALaneErrorPropagatesAfterTheIdLeftTheSet) {
  person("alice", hexKey('a'), hexKey('1'));
  fake->laneFails = true;
  auto removing = removal->notThem("alice", hexKey('a'));
  EXPECT_EQ(db::test::errorOf(removing), "database is locked");
  EXPECT_FALSE(removal->removalUnderWay("alice"));
  EXPECT_TRUE(run(day->getContact("alice")));
}

TEST_F(NotThemTest, ARelayThatIsNotToldIsLoggedAndTheRemovalGoesOn) {
  person("alice", hexKey('a'), hexKey('1'));
  fake->relayFails = true;
  EXPECT_TRUE(run(removal->notThem("alice", hexKey('a'))));
  EXPECT_NE(std::find(notes_.begin(), notes_.end(), "not them: the relay not told (runtime_error)"), notes_.end())
      << ::testing::PrintToString(notes_);
  EXPECT_TRUE(fake->has("shade:alice"));
}

TEST_F(NotThemTest, AnEverydayChatsSeatsAreQueuedForAShutVault) {
  person("alice", hexKey('a'), hexKey('1'));
  fake->vaultThere = true;
  EXPECT_TRUE(run(removal->notThem("alice", hexKey('a'))));
  EXPECT_TRUE(fake->has("seatGone:alice"));
  EXPECT_FALSE(fake->has("vaultForgets:alice"));
}

TEST_F(NotThemTest, AHiddenChatLeavesTheVaultMarkedTheSessionRebuiltAndTheVaultTidied) {
  auto vault = freshDb(db::WremContainer::decoyVault(), 'b');
  const std::string x = hexKey('a');
  run(vault->upsertContact("hid", "onion", x, 1));
  run(day->upsertContact("plain", "onion", hexKey('b'), 1));
  fake->current = run(db::Session::withVault(day, vault));
  fake->vaultIsOpen = true;
  const db::SessionPtr before = fake->current;
  ASSERT_TRUE(before->isHidden("hid"));
  EXPECT_TRUE(run(removal->notThem("hid", x)));
  EXPECT_FALSE(run(vault->getContact("hid")));
  auto vconn = run(vault->open());
  EXPECT_EQ(run(vconn->query("SELECT COUNT(*) AS n FROM blocked_keys WHERE x = ?", {x}))[0]["n"].intOr(-1), 1);
  EXPECT_EQ(num("SELECT COUNT(*) FROM blocked_keys"), 0);  // the everyday database blocks nothing
  EXPECT_TRUE(fake->has("vaultForgets:hid"));
  EXPECT_TRUE(fake->has("cards"));
  EXPECT_FALSE(fake->has("seatGone:hid"));
  ASSERT_NE(fake->current, before);
  EXPECT_EQ(fake->current->vault(), vault);
  EXPECT_FALSE(fake->current->isHidden("hid"));
  EXPECT_EQ(tidyNeeds->tries, 1);
}

TEST_F(NotThemTest, ATidyThatFailsBacksOffDoublingUpToADay) {
  tidyNeeds->fails = true;
  const std::string file = day->file();
  const std::int64_t minute = 60'000;
  const std::int64_t waits[] = {10, 20, 40, 80, 160, 320, 640, 1280, 1440, 1440};
  int tries = 0;
  for (std::int64_t wait : waits) {
    run(tidy->tidy(day));
    ++tries;
    ASSERT_EQ(tidyNeeds->tries, tries);
    ASSERT_EQ(tidy->waitOf(file), (DbTidy::Wait{now(), wait * minute})) << wait;
    // Within the wait nothing is tried; at its end the next try runs.
    clock_->advance(wait * minute - 1);
    run(tidy->tidy(day));
    ASSERT_EQ(tidyNeeds->tries, tries);
    clock_->advance(1);
  }
  EXPECT_NE(std::find(notes_.begin(), notes_.end(), "tidy: not done (DbError)"), notes_.end())
      << ::testing::PrintToString(notes_);
  // A wipe holds the tidy off; a tidy that works forgets the wait.
  tidyNeeds->wiping = true;
  run(tidy->tidy(day));
  EXPECT_EQ(tidyNeeds->tries, tries);
  tidyNeeds->wiping = false;
  tidyNeeds->fails = false;
  run(tidy->tidy(day));
  EXPECT_EQ(tidyNeeds->tries, tries + 1);
  EXPECT_FALSE(tidy->waitOf(file));
}

}  // namespace
}  // namespace velmo::contacts::test

namespace velmo::contacts::test {
namespace {

TEST_F(CareTest, AnOwedTidyOfTheDatabaseIsDoneOnceAndItsMarkCleared) {
  DbTidy tidy(std::make_shared<DatabaseTidyNeeds>());
  run(db::oweTidy(*conn));
  run(conn->execute("CREATE TABLE junk (b BLOB)"));
  run(conn->execute("INSERT INTO junk VALUES (zeroblob(200000))"));
  run(conn->execute("DROP TABLE junk"));
  const std::int64_t freeBefore = num("PRAGMA freelist_count");
  ASSERT_GT(freeBefore, 0);
  run(tidy.tidy(day));
  EXPECT_EQ(num("PRAGMA freelist_count"), 0);
  EXPECT_FALSE(run(db::metaGet(*conn, "tidy_owed")));
  EXPECT_FALSE(run(db::tidyIfOwed(*conn)));  // nothing owed any more
  EXPECT_FALSE(tidy.waitOf(day->file()));
}

}  // namespace
}  // namespace velmo::contacts::test
