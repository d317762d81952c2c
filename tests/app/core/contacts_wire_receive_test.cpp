// The receive pipeline's first-contact hooks over the state's contacts layer:
// a relay hello reaches the hello receiver with its author and seen-list hash,
// an arrival at an own invite reaches the invites, strikes bury in the
// everyday database the pipeline serves, the opened copies drop with the
// pipeline's, and without a state nothing is taken or struck.
#include <filesystem>
#include <unistd.h>

#include "app/app_contacts.h"
#include "app/contacts_wire_receive.h"
#include "app/db/container.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "contacts/first_contact_state.h"
#include "contacts/hello_receive.h"
#include "contacts/hello_wire.h"
#include "core_fixture.h"
#include "messaging/inbound_ports.h"
#include "messaging/messaging.h"
#include "messaging/receive/receive.h"
#include "runtime/not_yet.h"

namespace coretest {

namespace {

template <class T>
auto waitOn(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

// The hello receiver's neighbours: the everyday database only; any other
// call means the hello went further than its refusal.
class RecvWireHelloNeeds final : public contacts::HelloReceiveNeeds {
 public:
  explicit RecvWireHelloNeeds(std::shared_ptr<db::WremDb> day) : day_(std::move(day)) {}
  std::vector<std::string> beyond;

  bool decoy() override { return further("decoy"), false; }
  signal::SignalSession* mainSession() override { return further("mainSession"), nullptr; }
  std::shared_ptr<db::WremDb> everyday() override { return day_; }
  std::string helloSealPk(int, const std::string&) override { return further("helloSealPk"), "error"; }
  std::optional<contacts::HelloCard> cardOf(const signal::LsInvite&, signal::ByteView) override {
    return further("cardOf"), std::nullopt;
  }
  rt::Task<std::optional<std::int64_t>> restoredAt() override { return fail<std::optional<std::int64_t>>("restoredAt"); }
  rt::Task<bool> rosterKeyIsMember(std::string) override { return fail<bool>("rosterKeyIsMember"); }
  rt::Task<bool> rosterHelloAgain(std::string) override { return fail<bool>("rosterHelloAgain"); }
  rt::Task<std::optional<std::string>> rosterMemberOf(std::string) override {
    return fail<std::optional<std::string>>("rosterMemberOf");
  }
  rt::Task<void> rosterHelloTaken(std::string) override { return fail<void>("rosterHelloTaken"); }
  rt::Task<void> answerRosterHello(std::string, std::string, std::string) override {
    return fail<void>("answerRosterHello");
  }
  bool devCardClaim(const std::string&, const std::string&) override { return further("devCardClaim"), true; }
  rt::Task<bool> keyBlockedHere(std::string) override { return fail<bool>("keyBlockedHere"); }
  rt::Task<std::optional<std::string>> boundIdentity(std::string) override {
    return fail<std::optional<std::string>>("boundIdentity");
  }
  rt::Task<bool> tombedArriving(std::string) override { return fail<bool>("tombedArriving"); }
  rt::Task<bool> routesToEveryday(std::string) override { return fail<bool>("routesToEveryday"); }
  bool removalUnderWay(const std::string&) override { return further("removalUnderWay"), true; }
  rt::Task<bool> blockedAnywhere(std::string) override { return fail<bool>("blockedAnywhere"); }
  rt::Task<void> afterAccept(std::string) override { return fail<void>("afterAccept"); }
  rt::Task<void> refreshContacts() override { return fail<void>("refreshContacts"); }
  void notifyListeners() override { further("notifyListeners"); }
  rt::Task<void> startFromInvite(std::string, signal::LsInvite, signal::Bytes) override {
    return fail<void>("startFromInvite");
  }
  rt::Task<void> rememberPeerFc(std::string, std::string) override { return fail<void>("rememberPeerFc"); }

 private:
  void further(const char* call) { beyond.push_back(call); }
  template <class T>
  rt::Task<T> fail(const char* call) {
    further(call);
    return rt::failedWith<T>(std::runtime_error(call));
  }
  std::shared_ptr<db::WremDb> day_;
};

bool askedOf(const std::string& call) {
  const std::vector<std::string> asked = rt::notYetAsked();
  return std::find(asked.begin(), asked.end(), call) != asked.end();
}

// A well-formed hello wire whose proof of work does not hold.
std::string helloWithoutProof() {
  signal::Bytes frame{'V', 'H', 'L', '1', 1};
  frame.resize(200, 7);
  std::int64_t nonce = 1;
  while (contacts::helloPowHolds(frame, nonce)) ++nonce;
  return contacts::helloWireOf(frame, nonce);
}

}  // namespace

// Receive-side ports as the real messaging fills them, over an AppState with a
// real everyday database.
class ContactsReceiveTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("velmo-core-recv-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
    db::setCurrentSession(db::Session::plain(db::liveDb()));
    helloNeeds = std::make_shared<RecvWireHelloNeeds>(db::liveDb());
    messaging::firstFails().clear();
    rt::resetNotYetAsked();
    remake();
  }
  void TearDown() override {
    settle();
    app.reset();
    waitOn(db::liveDb()->close());
    CoreTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // A state whose receive ports carry the contacts hooks (and a drop of the
  // opened copies that was there before them).
  void remake() {
    app.reset();
    AppPorts p = ports();
    auto contacts = std::make_shared<ContactsPorts>();
    contacts->helloReceive = helloNeeds;
    p.contacts = contacts;
    messaging::MessagingPorts m;
    m.inbound = std::make_shared<messaging::InboundPorts>();
    m.inbound->receive.dropFirstOpened = [this] { ++droppedBefore; };
    addContactsReceive(m.inbound->receive);
    app = std::make_unique<AppState>(p, std::move(m));
  }

  std::vector<std::int64_t> relay(std::string tag, std::string cipher) {
    std::vector<engine::RelayMsg> msgs;
    msgs.push_back(engine::RelayMsg{rt::SecureString(cipher), std::move(tag)});
    auto held = std::make_shared<std::map<std::int64_t, std::string>>();
    return waitOn(app->messaging().receive().receiveRelay(std::move(msgs), held, {}, {}));
  }
  bool seen(const std::string& cipher) { return waitOn(db::liveDb()->alreadySeen(messaging::frameHash(cipher))); }

  std::filesystem::path dir;
  std::shared_ptr<RecvWireHelloNeeds> helloNeeds;
  int droppedBefore = 0;
};

TEST_F(ContactsReceiveTest, ARelayHelloReachesTheHelloReceiverWithItsAuthorAndSeenHash) {
  const std::string author(64, 'a');
  const std::string cipher = "vhl:" + author + "|" + helloWithoutProof();
  EXPECT_TRUE(relay("firstcontact", cipher).empty()) << "a refused hello is done with, not failed";
  // The receiver refused it for its proof of work: counted, and the relay
  // event's own hash is seen for the long period, so it does not come again.
  EXPECT_NE(messaging::firstFails().summary().find("pow"), std::string::npos) << messaging::firstFails().summary();
  EXPECT_TRUE(seen(cipher));
  EXPECT_TRUE(helloNeeds->beyond.empty()) << helloNeeds->beyond.front();
  EXPECT_FALSE(askedOf("FirstContactIn.receiveHello"));
}

TEST_F(ContactsReceiveTest, AnArrivalAtAnOwnInviteGoesToTheInvitesAndComesAgainWhileTheyCannotTakeIt) {
  // The invites' neighbours are still their stand-ins here: the Signal store
  // they ask for is not there, so the arrival is neither refused nor seen.
  const std::string cipher = std::string(64, 'b') + "|" + "AwAAAA==";
  const std::vector<std::int64_t> failed = relay("f0:" + std::string(32, 'c'), cipher);
  EXPECT_EQ(failed, std::vector<std::int64_t>{0});
  EXPECT_TRUE(askedOf("InviteNeeds.mainSession"));
  EXPECT_FALSE(askedOf("FirstContactIn.receiveAtInvite"));
  EXPECT_FALSE(seen(cipher));
  EXPECT_EQ(messaging::firstFails().summary(), "");
}

TEST_F(ContactsReceiveTest, TheThirdStrikeBuriesInTheEverydayDatabaseAndCountsLiveInFirstContact) {
  const std::string hash = messaging::frameHash("never opens");
  messaging::Strikes& strikes = app->messaging().receive().strikes();
  auto& counted = dynamic_cast<contacts::FirstStrikes&>(*app->contactsLayer().first().strikes());
  for (int n = 1; n <= 2; ++n) {
    waitOn(strikes.strike(hash, "nostr"));
    EXPECT_EQ(counted.countOf(hash), n);
    EXPECT_FALSE(waitOn(db::liveDb()->alreadySeen(hash))) << "after strike " << n;
  }
  waitOn(strikes.strike(hash, "nostr"));
  EXPECT_TRUE(waitOn(db::liveDb()->alreadySeen(hash)));
  EXPECT_EQ(counted.countOf(hash), 0);
}

TEST_F(ContactsReceiveTest, DroppingTheOpenedCopiesEmptiesFirstContactsCacheAndRunsTheDropBefore) {
  contacts::BackPairing& pairing = app->contactsLayer().first().pairing();
  contacts::FirstOpen open;
  open.peer = "peer";
  open.plain = "{}";
  pairing.opened().put("h", open);
  ASSERT_TRUE(pairing.opened().contains("h"));
  app->messaging().receive().dropOpened();
  EXPECT_FALSE(pairing.opened().contains("h"));
  EXPECT_EQ(droppedBefore, 1);
}

TEST(ContactsReceiveStatelessTest, WithoutAStateNothingIsTakenOrStruck) {
  ASSERT_EQ(currentAppState(), nullptr);
  messaging::ReceivePorts ports;
  addContactsReceive(ports);
  messaging::FirstContactIn& first = *ports.first;
  // The wire reader needs no state.
  const std::string wire = helloWithoutProof();
  ASSERT_TRUE(first.helloOfWire(wire).has_value());
  EXPECT_FALSE(first.helloOfWire("VkhMMQ.12.x").has_value());

  auto hello = first.receiveHello(0, std::string(64, 'a'), *first.helloOfWire(wire), "h", [] {});
  auto invite = first.receiveAtInvite(0, std::string(32, 'c'), "x", "h", [] {}, std::nullopt);
  auto pair = first.backPairFromCipher("AwAA", std::nullopt);
  auto strike = ports.strikes->strike("h", "nostr");
  const std::vector<std::pair<const char*, bool>> refused = {
      {"receiveHello", hello.done() && hello.failed()},
      {"receiveAtInvite", invite.done() && invite.failed()},
      {"backPairFromCipher", pair.done() && pair.failed()},
      {"strike", strike.done() && strike.failed()},
  };
  for (const auto& [call, failed] : refused) EXPECT_TRUE(failed) << call;
  auto keeping = first.keepFirst("h", "AwAA", std::nullopt);
  ASSERT_TRUE(keeping.done());
  EXPECT_FALSE(keeping.get());
  // A removal counts as under way while its unit is not served.
  EXPECT_TRUE(first.removalUnderWay("peer"));
  ports.dropFirstOpened();
}

}  // namespace coretest
