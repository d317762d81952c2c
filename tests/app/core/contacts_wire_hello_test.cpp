// The hellos', accepting's and the reach's neighbours as the state serves
// them: which contact row a hello key finds, the first-contact secret of an
// own invite, the bound identity's key form, the opener asked for a held
// cipher, and the state's accept writing the row before the acceptance runs.
#include <filesystem>
#include <unistd.h>

#include "app/app_contacts.h"
#include "app/contacts_wire_hello.h"
#include "app/db/chat_mover.h"
#include "app/delivery_ports.h"
#include "app/db/container.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "core_fixture.h"
#include "messaging/inbound_ports.h"
#include "signal/identity_rows.h"

namespace coretest {

namespace {

template <class T>
auto helloWireWait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

// The opener of the pipeline, recording what it was asked.
class HelloWireOpener final : public messaging::Opener {
 public:
  std::vector<std::string> asked;
  Task<std::optional<std::string>> open(std::string peer, std::string cipher, bool flagKeyChange,
                                        std::function<bool(const std::string&)> keep) override {
    asked.push_back(peer + " " + cipher + (flagKeyChange ? " flag" : " noflag") + (keep ? " keep" : ""));
    return rt::ready(std::optional<std::string>("opened"));
  }
  Task<std::vector<std::string>> mayOpen(std::vector<std::string>, std::string) override {
    return rt::ready(std::vector<std::string>());
  }
  Task<std::vector<std::string>> sessionAddresses() override { return rt::ready(std::vector<std::string>()); }
  Task<std::optional<std::string>> sessionXPub(std::string) override {
    return rt::ready(std::optional<std::string>());
  }
  bool takeOpenedBefore(const std::string&) override { return false; }
};

// Accepting's neighbours, recording the steps; the hello's answer reads the
// contact row as the acceptance finds it.
class HelloWireAcceptSeen final : public contacts::AcceptNeeds {
 public:
  std::vector<std::string> steps;
  std::function<Task<void>(std::string)> onAnswer;
  bool quiet() override { return false; }
  bool wipeBegun() override { return false; }
  Task<void> oweAck(std::string p) override { return seen("oweAck " + p); }
  Task<void> ackOnAccept(std::string p) override { return seen("ack " + p); }
  Task<void> answerHello(std::string p) override {
    steps.push_back("answer " + p);
    return onAnswer ? onAnswer(p) : rt::ready();
  }
  Task<void> subscribePeer(std::string p) override { return seen("subscribe " + p); }
  Task<void> relayLeft(std::string p, std::string what) override { return seen("relay " + what + " " + p); }
  Task<std::optional<std::string>> decrypt(std::string, std::string) override {
    return rt::ready(std::optional<std::string>());
  }
  Task<void> fileArrival(std::string p, std::string, std::int64_t) override { return seen("file " + p); }
  void bumpRevision(std::string p) override { steps.push_back("bump " + p); }
  Task<void> refreshContacts() override { return seen("refresh"); }
  void notifyListeners() override { steps.push_back("notify"); }
  Task<void> photoSweep() override { return seen("photos"); }
  bool routesToVault(const std::string&) override { return false; }
  Task<void> markHeldOf(contacts::DbPtr) override { return seen("markHeld"); }
  bool traceOn() override { return false; }
  void trace(const std::string&) override {}

 private:
  Task<void> seen(std::string what) {
    steps.push_back(std::move(what));
    return rt::ready();
  }
};

}  // namespace

class HelloWireTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("velmo-core-hello-wire-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
    db::setCurrentSession(db::Session::plain(db::liveDb()));
  }
  void TearDown() override {
    app.reset();
    db::setCurrentSession(nullptr);
    helloWireWait(db::liveDb()->close());
    CoreTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // A state over the given contacts neighbours and the recording opener.
  void remake(std::shared_ptr<ContactsPorts> contacts) {
    app.reset();
    AppPorts p = ports();
    p.contacts = std::move(contacts);
    messaging::MessagingPorts m;
    m.inbound = std::make_shared<messaging::InboundPorts>();
    m.inbound->receive.opener = opener;
    app = std::make_unique<AppState>(p, m);
  }
  static void contact(const std::string& id, const std::string& xpub, int accepted, int blocked) {
    db::Db conn = helloWireWait(db::liveDb()->open());
    db::Args row{id, id + ".onion", xpub, std::int64_t(0), std::int64_t(0), std::int64_t(accepted),
                 std::int64_t(blocked)};
    helloWireWait(conn->execute(
        "INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, blocked) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        row));
  }

  std::filesystem::path dir;
  std::shared_ptr<HelloWireOpener> opener = std::make_shared<HelloWireOpener>();
};

TEST_F(HelloWireTest, AHelloKeyFindsTheContactWhoseRowHoldsItAndAnOwnInviteItsSecret) {
  contact("amber-fox-lake", std::string(64, 'A'), 1, 0);                 // upper case in the row
  contact("bold-crow-dune", "  " + std::string(64, 'b') + "\n", 1, 1);  // blanks, blocked
  contact("calm-elk-reef", "", 0, 0);                                   // no key yet
  auto send = stateHelloSendNeeds();
  struct Case {
    std::string ikey;
    std::optional<std::string> id;
    bool blocked;
  } cases[] = {
      {"05" + std::string(64, 'a'), "amber-fox-lake", false},
      {"05" + std::string(64, 'b'), "bold-crow-dune", true},
      {"05" + std::string(64, 'c'), std::nullopt, false},
      {std::string(64, 'a'), std::nullopt, false},  // the bare key is not the identity key
      {"", std::nullopt, false},                    // an empty row key is nobody's
  };
  for (const auto& c : cases) {
    std::optional<contacts::HelloPeer> peer = helloWireWait(send->contactOfKey(c.ikey));
    ASSERT_EQ(peer.has_value(), c.id.has_value()) << c.ikey;
    if (!peer) continue;
    EXPECT_EQ(peer->id, *c.id);
    EXPECT_EQ(peer->blocked, c.blocked) << c.ikey;
  }

  // The first-contact secret of an own invite, as the hex the core takes.
  const std::string invite(32, 'e');
  signal::Secret made;
  {
    db::Db conn = helloWireWait(db::liveDb()->open());
    made = helloWireWait(signal::makeFcKey(*conn, 0, invite, [](const signal::Secret&) { return true; }, 1));
  }
  std::optional<rt::SecureString> secret = helloWireWait(send->fcSecretOf(invite));
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(std::string(secret->view()), made.hex());
  EXPECT_FALSE(helloWireWait(send->fcSecretOf(std::string(32, 'f'))).has_value());
}

// Old peers find a contact by its stored identity key, else by the key its
// xpub gives, and read its block mark and announced capabilities.
TEST_F(HelloWireTest, AnOldPeersKeyFindsItsContactByTheStoredKeyOrTheXpub) {
  contact("amber-fox-lake", std::string(64, 'A'), 1, 0);
  contact("bold-crow-dune", std::string(64, 'b'), 1, 1);
  {
    db::Db conn = helloWireWait(db::liveDb()->open());
    db::Args keyed{"05" + std::string(64, 'd'), std::string("  "), std::string("bold-crow-dune")};
    helloWireWait(conn->execute("UPDATE contacts SET ikey = ?, caps = ? WHERE wrem_id = ?", keyed));
  }
  auto old = stateOldPeerNeeds();
  struct Case {
    std::string ikey;
    std::optional<std::string> id;
  } cases[] = {
      {"05" + std::string(64, 'a'), "amber-fox-lake"},  // from the xpub, in lower case
      {"05" + std::string(64, 'd'), "bold-crow-dune"},  // the stored key wins
      {"05" + std::string(64, 'b'), std::nullopt},      // over the xpub's
      {std::string(64, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = helloWireWait(old->contactOfKey(c.ikey));
    ASSERT_EQ(found.has_value(), c.id.has_value()) << c.ikey;
    if (found) EXPECT_EQ(found->id, *c.id) << c.ikey;
  }
  auto bold = helloWireWait(old->contactOf("bold-crow-dune"));
  ASSERT_TRUE(bold.has_value());
  EXPECT_TRUE(bold->blocked);
  EXPECT_EQ(bold->caps, "  ");
  EXPECT_EQ(bold->xpub, std::string(64, 'b'));
  EXPECT_FALSE(helloWireWait(old->contactOf("nobody-here-yet")).has_value());
  EXPECT_FALSE(helloWireWait(old->inviteExists(0, std::string(32, 'e'))));
  // No roster group until the groups: nobody there needs an update notice.
  EXPECT_FALSE(helloWireWait(old->rosterGroup("g1")));
}

TEST_F(HelloWireTest, TheBoundIdentityIsTheRowsKeyWithoutItsTypeByte) {
  contact("amber-fox-lake", std::string(64, 'C'), 1, 0);
  contact("bold-crow-dune", "", 0, 0);
  auto receive = stateHelloReceiveNeeds();
  // The main Signal store is not open here: the rows answer.
  EXPECT_EQ(helloWireWait(receive->boundIdentity("amber-fox-lake")), std::optional<std::string>(std::string(64, 'c')));
  EXPECT_EQ(helloWireWait(receive->boundIdentity("bold-crow-dune")), std::nullopt);
  EXPECT_EQ(helloWireWait(receive->boundIdentity("nobody-here-yet")), std::nullopt);
  // No developer card is built in: only the developers' ids claim it.
  EXPECT_TRUE(receive->devCardClaim("dev:support", std::string(64, 'c')));
  EXPECT_FALSE(receive->devCardClaim("amber-fox-lake", std::string(64, 'c')));
}

TEST(HelloWireStatelessTest, WithoutAStateNothingGoesOutAndNothingIsFiled) {
  ASSERT_EQ(currentAppState(), nullptr);
  auto send = stateHelloSendNeeds();
  EXPECT_TRUE(send->decoy());
  EXPECT_TRUE(send->everydayHeld());
  auto accept = stateAcceptNeeds();
  EXPECT_TRUE(accept->quiet());
  EXPECT_TRUE(accept->wipeBegun());
  EXPECT_FALSE(accept->routesToVault("amber-fox-lake"));
  auto telling = accept->relayLeft("amber-fox-lake", "mark");
  ASSERT_TRUE(telling.done());
  EXPECT_FALSE(telling.failed());
  auto filing = accept->fileArrival("amber-fox-lake", "{}", 1);
  ASSERT_TRUE(filing.done());
  EXPECT_TRUE(filing.failed());  // the row stays held for a later letting-in
  auto reach = stateReachNeeds();
  EXPECT_TRUE(reach->decoy());
}

TEST(HelloWireCardTest, AnInviteWithoutItsFaceOnionOrBundleGivesNoCard) {
  signal::LsInvite whole;
  whole.identityKey = signal::Bytes(33, 5);
  whole.firstContactKey = signal::Bytes(32, 7);
  whole.edPublic = signal::Bytes(32, 1);
  whole.onionKey = signal::Bytes(32, 2);
  struct Case {
    const char* what;
    std::function<void(signal::LsInvite&)> spoil;
  } cases[] = {
      {"no bundle block", [](signal::LsInvite&) {}},
      {"no face key", [](signal::LsInvite& i) { i.edPublic.reset(); }},
      {"no onion key", [](signal::LsInvite& i) { i.onionKey.reset(); }},
  };
  for (const auto& c : cases) {
    signal::LsInvite invite = whole;
    c.spoil(invite);
    EXPECT_FALSE(helloCardOf(invite).has_value()) << c.what;
  }
}

TEST_F(HelloWireTest, AHeldCipherOpensWithoutFlaggingAKeyChange) {
  remake(std::make_shared<ContactsPorts>());
  auto accept = stateAcceptNeeds();
  EXPECT_EQ(helloWireWait(accept->decrypt("amber-fox-lake", "c1")), std::optional<std::string>("opened"));
  EXPECT_EQ(opener->asked, (std::vector<std::string>{"amber-fox-lake c1 noflag"}));
  EXPECT_FALSE(accept->routesToVault("amber-fox-lake"));  // no vault router hides it
}

// Leaving the front runs the tidy the everyday database owes, once.
TEST_F(HelloWireTest, LeavingTheFrontTidiesTheEverydayDatabaseItOwesATidy) {
  remake(std::make_shared<ContactsPorts>());
  db::Db conn = helloWireWait(db::liveDb()->open());
  helloWireWait(db::oweTidy(*conn));
  StateDeliveryHost host;
  host.frontMoved(true, engine::DeliveryMode::always);
  settle();
  EXPECT_TRUE(helloWireWait(db::metaGet(*conn, "tidy_owed")).has_value());  // coming back owes on
  host.frontMoved(false, engine::DeliveryMode::always);
  rt::pumpUntil([&] { return !helloWireWait(db::metaGet(*conn, "tidy_owed")).has_value(); },
                std::chrono::seconds(30));
  EXPECT_FALSE(helloWireWait(db::metaGet(*conn, "tidy_owed")).has_value());
}

TEST_F(HelloWireTest, TheStatesAcceptWritesTheRowBeforeTheAcceptanceRuns) {
  contact("amber-fox-lake", std::string(64, 'a'), 0, 0);
  auto seen = std::make_shared<HelloWireAcceptSeen>();
  auto contacts = std::make_shared<ContactsPorts>();
  contacts->accept = seen;
  remake(contacts);
  std::vector<std::string> rowAtAnswer;
  seen->onAnswer = [&rowAtAnswer](std::string peer) -> Task<void> {
    auto reading = db::liveDb()->getContact(peer);
    std::optional<db::Row> row = co_await reading;
    if (row) {
      rowAtAnswer.push_back("accepted " + std::to_string((*row)["accepted"].intOr(0)));
      rowAtAnswer.push_back("ack_owed " + std::to_string((*row)["ack_owed"].intOr(0)));
    }
  };
  helloWireWait(acceptRequest("amber-fox-lake"));
  settle();
  EXPECT_EQ(rowAtAnswer, (std::vector<std::string>{"accepted 1", "ack_owed 1"}));
  ASSERT_FALSE(seen->steps.empty());
  EXPECT_EQ(seen->steps.front(), "answer amber-fox-lake");
  EXPECT_LT(std::find(seen->steps.begin(), seen->steps.end(), "relay mark amber-fox-lake"),
            std::find(seen->steps.begin(), seen->steps.end(), "relay free amber-fox-lake"));

}

}  // namespace coretest
