// The invites' and the link intake's neighbours as the application state
// serves them: the contact row's fields and the back-pair flag in the
// everyday database, the seen list's two periods, the wait for the Signal
// store, the link found in a text, and the bound identity read from a row.
#include <filesystem>
#include <unistd.h>

#include "app/app_contacts.h"
#include "app/contacts_wire_intake.h"
#include "app/contacts_wire_needs.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "core_fixture.h"
#include "l10n/l10n.h"

namespace coretest {

namespace {

template <class T>
auto waitOnDb(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

}  // namespace

class ContactsWireNeedsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("velmo-core-wire-needs-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
    AppPorts p = ports();
    auto contacts = std::make_shared<ContactsPorts>();
    contacts->inviteNeeds = stateInviteNeeds();
    contacts->intake = stateIntakeNeeds();
    p.contacts = contacts;
    app.reset();
    app = std::make_unique<AppState>(p);
    db::setCurrentSession(db::Session::plain(db::liveDb()));
  }
  void TearDown() override {
    settle();
    app.reset();
    waitOnDb(db::liveDb()->close());
    CoreTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  InviteNeeds& needs() { return *app->contactsLayer().ports().inviteNeeds; }
  contacts::IntakeNeeds& intake() { return *app->contactsLayer().ports().intake; }

  void addContact(const std::string& id, const std::string& xpub, bool backPaired, std::int64_t ident) {
    db::Db conn = waitOnDb(db::liveDb()->open());
    db::Args row{id, id + ".onion", xpub, std::int64_t(backPaired ? 1 : 0), ident};
    waitOnDb(conn->execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, back_paired, ident) "
                           "VALUES (?, ?, ?, 0, 0, ?, ?)",
                           row));
  }
  std::optional<std::int64_t> seenAt(const std::string& hash) {
    db::Db conn = waitOnDb(db::liveDb()->open());
    db::Rows rows = waitOnDb(conn->query("SELECT ts FROM seen_msgs WHERE hash = ?", db::Args{hash}));
    if (rows.empty()) return std::nullopt;
    return rows[0]["ts"].intOr(0);
  }

  std::filesystem::path dir;
  const std::string key = std::string(62, 'a') + "0F";
};

TEST_F(ContactsWireNeedsTest, TheContactRowAndItsBackPairFlagComeFromTheEverydayDatabase) {
  addContact("amber-fox-lake", key, true, 2);
  auto row = waitOnDb(needs().peerRow("amber-fox-lake"));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->xpub, key);
  EXPECT_TRUE(row->backPaired);
  EXPECT_EQ(row->ident, 2);
  EXPECT_FALSE(waitOnDb(needs().peerRow("nobody-here-yet")).has_value());

  // A start from an invite clears the flag; setting it again writes 1.
  waitOnDb(needs().setBackPaired("amber-fox-lake", false));
  EXPECT_FALSE(waitOnDb(needs().peerRow("amber-fox-lake"))->backPaired);
  waitOnDb(needs().setBackPaired("amber-fox-lake", true));
  EXPECT_TRUE(waitOnDb(needs().peerRow("amber-fox-lake"))->backPaired);
  // A contact not written yet is no error (the intake writes the row after the start).
  EXPECT_NO_THROW(waitOnDb(needs().setBackPaired("nobody-here-yet", false)));
}

TEST_F(ContactsWireNeedsTest, ARefusedFrameIsSeenForTheLongPeriodAnOpenedOneForTheShort) {
  const std::int64_t now = rt::appClock().nowMs();
  waitOnDb(needs().markSeen("refused-hash", true));
  waitOnDb(needs().markSeen("opened-hash", false));
  ASSERT_TRUE(seenAt("refused-hash").has_value());
  ASSERT_TRUE(seenAt("opened-hash").has_value());
  EXPECT_GE(*seenAt("refused-hash"), now + 2'592'000'000LL);  // thirty days ahead
  EXPECT_LT(*seenAt("opened-hash"), now + 86'400'000);
}

TEST_F(ContactsWireNeedsTest, TheWaitForTheSignalStoreEndsAtItsLimitOrWhenTheStoreIsReady) {
  rt::Task<bool> late = needs().signalReadyWithin(20'000);
  settle();
  advance(19'999);
  settle();
  EXPECT_FALSE(late.done());
  advance(1);
  settle();
  ASSERT_TRUE(late.done());
  EXPECT_FALSE(late.get());

  rt::Task<bool> inTime = needs().signalReadyWithin(20'000);
  advance(5'000);
  settle();
  EXPECT_FALSE(inTime.done());
  app->signalReady.complete();
  settle();
  ASSERT_TRUE(inTime.done());
  EXPECT_TRUE(inTime.get());
  // Once ready, at once; and the limit passing later changes nothing.
  EXPECT_TRUE(finish(needs().signalReadyWithin(20'000)));
  advance(20'000);
  settle();
  EXPECT_TRUE(inTime.get());
}

TEST_F(ContactsWireNeedsTest, TheFirstAppLinkInAText) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> link;
  } cases[] = {
      {"words around a link", "add me: velmo://share?v=4&i=AbC_- thanks", "velmo://share?v=4&i=AbC_-"},
      {"the earlier of a room and a share link", "x velmo://room?id=r1 and velmo://share?v=1", "velmo://room?id=r1"},
      {"a direction mark ends it", "velmo://room?id=r2\u200Ftail", "velmo://room?id=r2"},
      {"an isolate ends it", "velmo://share?a=1\u2067b", "velmo://share?a=1"},
      {"a no-break space ends it", "velmo://share?a=2\u00A0b", "velmo://share?a=2"},
      {"a line feed ends it", "velmo://share?a=3\nnext", "velmo://share?a=3"},
      {"a bare prefix is passed over", "velmo://share? then velmo://room?id=r3", "velmo://room?id=r3"},
      {"a prefix followed by a mark is passed over", "velmo://room?\u200E", std::nullopt},
      {"other characters stay in it", "velmo://share?n=\xC3\xA9t\xC3\xA9", "velmo://share?n=\xC3\xA9t\xC3\xA9"},
      {"another scheme", "https://velmo.app/i#v=4", std::nullopt},
      {"no link at all", "hello there", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstVelmoLinkIn(c.text), c.link) << c.what;
    EXPECT_EQ(intake().firstVelmoLink(c.text), c.link) << c.what;
  }
}

TEST_F(ContactsWireNeedsTest, TheBoundIdentityIsTheRowsKeyWithItsTypeByteWhileNoStoreIsOpen) {
  addContact("amber-fox-lake", key, false, 0);
  auto bound = waitOnDb(intake().boundIdentity("amber-fox-lake"));
  ASSERT_TRUE(bound.has_value());
  ASSERT_EQ(bound->size(), 33u);
  EXPECT_EQ((*bound)[0], 5);
  EXPECT_EQ((*bound)[1], 0xaa);
  EXPECT_EQ((*bound)[32], 0x0f);  // upper-case hex in the row reads as the same key
  EXPECT_FALSE(waitOnDb(intake().boundIdentity("nobody-here-yet")).has_value());
  EXPECT_FALSE(waitOnDb(intake().hasSessionWith("amber-fox-lake")));
}

TEST_F(ContactsWireNeedsTest, TheHelloPathRefusesAKeyThatIsNoIdentityKey) {
  contacts::HelloAdd add;
  add.id = "amber-fox-lake";
  add.identityKey = contacts::Bytes(33, 7);  // not type 5
  add.fc = std::string(64, 'b');
  contacts::LinkAnswer answer = waitOnDb(intake().addV3ByHello(add));
  EXPECT_EQ(answer, (contacts::LinkAnswer{loc::l10n().appInvalidUri(), false}));
  EXPECT_FALSE(waitOnDb(db::currentSession()->getContact("amber-fox-lake")).has_value());
}

TEST_F(ContactsWireNeedsTest, TheDevelopersCardRefusesOnlyTheirChatIds) {
  EXPECT_EQ(intake().devCardOf("", "dev:m1", key), contacts::DevCard::refused);
  EXPECT_EQ(intake().devCardOf("", " DEV:x", key), contacts::DevCard::refused);
  EXPECT_EQ(intake().devCardOf("", "amber-fox-lake", key), contacts::DevCard::none);
}

}  // namespace coretest
