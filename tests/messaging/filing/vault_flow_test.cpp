// One text to a chat hidden in the vault, over real container databases: while
// the vault is shut it lands sealed in the everyday side's inbox (and nothing
// is filed anywhere); when the vault PIN opens the vault, the inbox drain files
// it into the vault's own database through the same filing every arrival takes.
#include <chrono>
#include <thread>

#include "messaging/filing/filing.h"
#include "messaging/filing/message_path.h"
#include "messaging/filing/vault_arrivals.h"
#include "runtime/encoding.h"
#include "runtime/worker.h"
#include "tests/messaging/filing/filing_kit.h"
#include "tests/messaging/filing/message_kit.h"
#include "tests/vault/lock_fakes.h"
#include "tests/vault/vault_fakes.h"
#include "tests/vault/vault_fixture.h"
#include "vault/lock_platform.h"
#include "vault/real_ports.h"
#include "vault/vault_app.h"

namespace velmo::messaging::test {
namespace vault_flow_test {

using db::WremContainer;

// Seals by a reversible mark (the cipher is the native core's, not what this
// test is about); the inbox and the router around it are the real ones.
class MarkSeal final : public vault::VaultSeal {
 public:
  Task<std::optional<std::string>> seal(std::string, std::string text) override {
    return rt::ready(std::optional<std::string>(rt::toBase64(rt::bytesOf("S" + text))));
  }
  Task<std::vector<std::optional<rt::SecureString>>> openMany(rt::SecureString,
                                                              std::vector<std::string> items) override {
    std::vector<std::optional<rt::SecureString>> out;
    for (const auto& i : items) {
      auto b = rt::fromBase64(i);
      if (!b || b->empty()) {
        out.emplace_back(std::nullopt);
      } else {
        out.emplace_back(rt::SecureString(std::string(b->begin() + 1, b->end())));
      }
    }
    return rt::ready(std::move(out));
  }
};

// The vault's side of the sealed records as the composition root hands it
// (the real FilingVaultArrivals over this test's filing); only the receipts
// are recorded here instead of sealed and sent.
class SealedToFiling final : public vault::Arrivals {
 public:
  std::unique_ptr<FilingVaultArrivals> real;
  std::vector<std::string> receipts;
  int filings = 0;  // records handed to the filing
  Task<void> applyIncoming(std::string peer, vault::Unsealed record, DbPtr into) override {
    ++filings;
    return real->applyIncoming(std::move(peer), std::move(record), std::move(into));
  }
  Task<vault::Shelved> holdArrival(DbPtr in, std::string peer, std::string envelope) override {
    return real->holdArrival(std::move(in), std::move(peer), std::move(envelope));
  }
  Task<void> sendDeliveryReceipt(std::string peer, std::string uid) override {
    receipts.push_back(peer + "/" + uid);
    co_return;
  }
  std::optional<std::pair<std::string, std::string>> senderAddress(const std::string& envelope) override {
    return real->senderAddress(envelope);
  }
  bool deviceWordsOnly(const std::string& envelope) override { return real->deviceWordsOnly(envelope); }
  Task<void> queueFrame(DbPtr d, std::string uid, std::string kind, std::string peer, std::string body) override {
    return real->queueFrame(std::move(d), std::move(uid), std::move(kind), std::move(peer), std::move(body));
  }
  Task<void> resendTo(DbPtr d, std::string peer, std::optional<std::int64_t> since) override {
    return real->resendTo(std::move(d), std::move(peer), since);
  }
  Task<void> resendGroupTextsTo(DbPtr d, std::string peer, std::int64_t value) override {
    return real->resendGroupTextsTo(std::move(d), std::move(peer), value);
  }
};

// Screenshot words that fail while failing is set: the filing of any arrival
// then fails after its route and database were chosen.
class VaultFlowWords final : public ChatWords {
 public:
  bool failing = false;
  Task<void> takeShots(std::string, UnwrappedMessage, DbPtr) override {
    if (failing) throw std::runtime_error("words not read");
    co_return;
  }
  void shotsHeard(const std::string&, const db::ShotsWord&) override {}
  Task<bool> takeCaps(std::string, UnwrappedMessage, DbPtr) override { co_return false; }
  Task<void> memberCaps(std::string, UnwrappedMessage, DbPtr, bool) override { co_return; }
  void typingAnswered(const std::string&, const UnwrappedMessage&) override {}
};

// The containers as the vault application has them: the open vault and its
// hidden chats; the quiet states off.
class AppContainers final : public Containers {
 public:
  AppContainers(vault::VaultApp& app, vault::VaultRouter& router) : app_(app), router_(router) {}
  bool everydayQuiet() override { return false; }
  bool quietNow() override { return false; }
  DbPtr openVault() override { return app_.openVaultDb(); }
  Task<std::optional<bool>> quietRead() override { co_return false; }
  Task<bool> pinTableKept() override { co_return true; }
  Task<std::optional<RouterCard>> cardOf(std::string) override { co_return std::nullopt; }
  Task<bool> routerBlocks(std::string peer) override { co_return router_.blocks(peer); }
  bool routerKeeps(const std::string&) override { return false; }
  Task<bool> seal(std::string, Unsealed) override { co_return false; }
  Task<bool> sealedHas(std::string) override { co_return false; }
  Task<void> refreshHiddenCards() override { co_return; }
  bool isHidden(const std::string& peer) override {
    auto s = db::currentSession();
    return s && s->isHidden(peer);
  }

 private:
  vault::VaultApp& app_;
  vault::VaultRouter& router_;
};

class VaultFlow : public vault::test::VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    vault::decoyReady() = false;
    lock_ = std::make_unique<vault::LockState>(rig_.parts());
    lock_->vaultExists = [] { return rt::ready(false); };
    run(lock_->load());
    live_ = std::make_shared<db::WremDb>(WremContainer::everyday());
    dbs_.push_back(live_);
    run(live_->open());
    router_ = std::make_unique<vault::VaultRouter>(vault::SqlRouterStore([d = live_] { return d->open(); }),
                                                   std::make_shared<MarkSeal>());
    vault::VaultPorts p = vault::realVaultPorts();
    p.lists = std::make_shared<vault::test::CountingLists>();
    p.own = std::make_shared<vault::test::FixedOwnSide>();
    p.arrivals = arrivals_;
    p.blocks = std::make_shared<vault::test::ListBlocks>();
    p.notices = std::make_shared<vault::test::ListNotices>();
    p.decoyEngine = engine_;
    app_ = std::make_unique<vault::VaultApp>(*lock_, *router_, std::move(p));
    app_->live = live_;
    db::setCurrentSession(db::Session::plain(live_));
    lock_->openSession = [this](vault::PinResult r, std::optional<rt::SecureString> k) {
      return app_->sessionFor(r, std::move(k));
    };
    makeFiling();
  }
  void TearDown() override {
    path_.reset();
    early_.reset();
    filing_.reset();
    messaging_.reset();
    app_.reset();
    db::setCurrentSession(nullptr);
    VaultTest::TearDown();
  }

  // The messaging side over the vault application: the real filing with its
  // routing, the real message path, fakes only for the neighbours around them.
  void makeFiling() {
    MessagingPorts ports;
    ports.core = core_;
    ports.route = std::make_shared<FakeRoute>();
    ports.containers = std::make_shared<AppContainers>(*app_, *router_);
    ports.reach = std::make_shared<FakeReach>();
    ports.upkeep = std::make_shared<FakeUpkeep>();
    ports.sessions = std::make_shared<FakeSessions>();
    ports.notices = std::make_shared<FilingNotices>();
    auto live = live_;
    auto everyday = [live] { return live; };
    messaging_ = std::make_unique<Messaging>(ports, io_, everyday);

    FilingPorts fports;
    fports.devices = std::make_shared<FakeDeviceWords>();
    fports.dev = std::make_shared<FakeDevArrivals>();
    fports.words = words_;
    fports.contacts = std::make_shared<FakeContactArrivals>(calls_);
    fports.media = std::make_shared<FakeMediaArrivals>(calls_);
    fports.own = std::make_shared<FakeOwnPassOn>(calls_);
    vault::VaultApp* app = app_.get();
    fports.vault = std::make_shared<VaultAppArrivals>(*app, [app]() -> Task<void> {
      if (app->vaultClosing) co_await app->vaultClosing->task();
    });
    vault::VaultRouter* router = router_.get();
    filing_ = std::make_unique<Filing>(state_, ports, fports, messaging_->outbox(), messaging_->frames(), takenBack_,
                                       everyday, [router]() -> const vault::VaultRouter& { return *router; });
    early_ = std::make_unique<EarlyFrames>(state_, *filing_, everyday, [] { return rt::ready(); }, [] {});
    MessageFilingPorts mp;
    mp.core = core_;
    mp.app = std::make_shared<FakeFilingApp>();
    mp.groups = std::make_shared<FakeFilingGroups>();
    mp.media = std::make_shared<FakeFilingMedia>();
    mp.developers = std::make_shared<FakeFilingDevelopers>();
    path_ = std::make_unique<MessageFiling>(state_, *filing_, *early_, takenBack_, *noticeIo_, messaging_->outbox(),
                                            messaging_->openChats(), messaging_->frames(), mp);
    filing_->bind(*path_, *early_);
    SealedFilingParts parts;
    parts.filing = [f = filing_.get()] { return f; };
    parts.receive = [m = messaging_.get()] { return &m->receive(); };
    parts.outbox = [m = messaging_.get()] { return &m->outbox(); };
    arrivals_->real = std::make_unique<FilingVaultArrivals>(std::move(parts));
  }

  // One turn of the loop: posted answers first; while a worker or a database
  // job is under way its answer is polled for; at the idle point the virtual
  // clock moves on.
  void turn() {
    const bool busy = rt::liveWorkers() > 0 || db::databaseJobsInFlight() > 0;
    if (rt::drainPosted() > 0) return;
    if (busy) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      return;
    }
    clock_->advance(10);
  }
  void until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < limit) turn();
  }
  template <class T>
  auto drive(Task<T> t) {
    until([&] { return t.done(); });
    rt::drainPosted();
    EXPECT_TRUE(t.done());
    return t.get();
  }
  db::Rows messagesIn(const DbPtr& d, const std::string& peer) {
    db::Db h = vault::test::run(d->open());
    return vault::test::run(
        h->query("SELECT direction, plaintext, msg_uid FROM messages WHERE peer_id = ? ORDER BY id", db::Args{peer}));
  }

  // A vault (PIN 7777 beside the app PIN 1111) with alice's chat hidden in it, shut.
  void hiddenAliceInAShutVault() {
    ASSERT_TRUE(drive(lock_->setupPin(rt::SecureString("1111"))));
    ASSERT_TRUE(drive(app_->createVault(rt::SecureString("7777"))));
    ASSERT_TRUE(app_->made);
    dbs_.push_back(app_->made);
    vault::test::run(live_->upsertContact("alice", "alice.onion", std::string(64, 'c'), 1));
    ASSERT_EQ(drive(app_->hideChats({}, {"alice"})), 1);
    run(app_->vaultSetupDone());
    ASSERT_FALSE(app_->openVaultDb());
  }
  Incoming textFromAlice(const std::string& uid, const std::string& text) {
    WrapArgs args;
    args.msgUid = uid;
    args.writtenAt = rt::appClock().nowMs();
    Incoming in;
    in.peer = "alice";
    in.wire = wrapMessage(text, args);
    in.message = unwrapMessage(in.wire);
    in.reached = Reached{rt::appClock().nowMs() - 1000, rt::appClock().nowMs()};
    return in;
  }
  // Locks up and unlocks with pin.
  vault::PinResult unlockWith(const char* pin) {
    app_->lockingUp();
    const vault::PinResult r = drive(lock_->verifyPin(rt::SecureString(pin)));
    if (DbPtr v = app_->openVaultDb()) dbs_.push_back(v);
    if (DbPtr d = app_->decoyDb) dbs_.push_back(d);
    return r;
  }
  // The one-second loop's call of the drain, run out.
  void unsealNow() {
    drive(app_->unseal());
    until([&] { return !app_->draining(); });
  }
  std::int64_t sealedCount() { return vault::test::run(router_->store().inboxCount()); }

  vault::test::LockRig rig_;
  std::unique_ptr<vault::LockState> lock_;
  DbPtr live_;
  std::unique_ptr<vault::VaultRouter> router_;
  std::shared_ptr<vault::test::FakeDecoyEngine> engine_ = std::make_shared<vault::test::FakeDecoyEngine>();
  std::shared_ptr<SealedToFiling> arrivals_ = std::make_shared<SealedToFiling>();
  std::shared_ptr<VaultFlowWords> words_ = std::make_shared<VaultFlowWords>();
  std::unique_ptr<vault::VaultApp> app_;

  std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
  std::shared_ptr<FakeIo> io_ = std::make_shared<FakeIo>();
  std::shared_ptr<NoticeIo> noticeIo_ = std::make_shared<NoticeIo>();
  Calls calls_;
  ArrivalState state_;
  TakenBack takenBack_;
  std::unique_ptr<Messaging> messaging_;
  std::unique_ptr<Filing> filing_;
  std::unique_ptr<EarlyFrames> early_;
  std::unique_ptr<MessageFiling> path_;
};

TEST_F(VaultFlow, ATextToAChatHiddenInAShutVaultLandsSealedAndIsFiledWhenTheVaultOpens) {
  hiddenAliceInAShutVault();

  // The text arrives while the vault is shut: sealed, receipted, filed nowhere.
  Incoming in = textFromAlice("u1", "hello from alice");
  EXPECT_EQ(drive(filing_->applyIncomingPayload(in)), RouteTo::sealed);
  EXPECT_EQ(sealedCount(), 1);
  EXPECT_EQ(arrivals_->receipts, (std::vector<std::string>{"alice/u1"}));
  EXPECT_TRUE(messagesIn(live_, "alice").empty());
  EXPECT_EQ(arrivals_->filings, 0);
  // A second copy of the same text is not sealed twice.
  EXPECT_EQ(drive(filing_->applyIncomingPayload(in)), RouteTo::sealed);
  EXPECT_EQ(sealedCount(), 1);

  // The vault PIN opens the vault; the inbox drain files the text into it.
  EXPECT_EQ(unlockWith("7777"), vault::PinResult::vault);
  DbPtr vaultDb = app_->openVaultDb();
  ASSERT_TRUE(vaultDb);
  until([&] { return arrivals_->filings > 0 && !app_->draining(); });
  EXPECT_EQ(arrivals_->filings, 1);
  auto rows = messagesIn(vaultDb, "alice");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["direction"].text(), "in");
  EXPECT_EQ(rows[0]["plaintext"].text(), "hello from alice");
  EXPECT_EQ(rows[0]["msg_uid"].text(), "u1");
  EXPECT_EQ(sealedCount(), 0);
  EXPECT_TRUE(messagesIn(live_, "alice").empty()) << "nothing lands in the everyday database";

  // Now open, the vault takes the next text straight in.
  Incoming next = textFromAlice("u2", "and again");
  EXPECT_EQ(drive(filing_->applyIncomingPayload(next)), RouteTo::vault);
  EXPECT_EQ(messagesIn(vaultDb, "alice").size(), 2u);
  EXPECT_EQ(sealedCount(), 0);
}

// A record whose filing fails stays sealed: it is not tried again while that
// vault stays open, and the next opening files it once.
TEST_F(VaultFlow, ASealedTextWhoseFilingFailsIsKeptAndFiledAtTheNextOpening) {
  hiddenAliceInAShutVault();
  EXPECT_EQ(drive(filing_->applyIncomingPayload(textFromAlice("u1", "kept for later"))), RouteTo::sealed);
  ASSERT_EQ(sealedCount(), 1);

  words_->failing = true;
  EXPECT_EQ(unlockWith("7777"), vault::PinResult::vault);
  ASSERT_TRUE(app_->openVaultDb());
  until([&] { return arrivals_->filings > 0 && !app_->draining(); });
  EXPECT_EQ(arrivals_->filings, 1);
  EXPECT_TRUE(messagesIn(app_->openVaultDb(), "alice").empty());
  EXPECT_EQ(sealedCount(), 1) << "a failed filing loses nothing";
  // The next tick's drain of the same open vault leaves it be (the cursor passed it).
  words_->failing = false;
  unsealNow();
  EXPECT_EQ(arrivals_->filings, 1);
  EXPECT_EQ(sealedCount(), 1);

  // Shut and opened again: filed once, then gone from the inbox.
  EXPECT_EQ(unlockWith("1111"), vault::PinResult::normal);
  EXPECT_EQ(unlockWith("7777"), vault::PinResult::vault);
  DbPtr vaultDb = app_->openVaultDb();
  ASSERT_TRUE(vaultDb);
  until([&] { return arrivals_->filings > 1 && !app_->draining(); });
  auto rows = messagesIn(vaultDb, "alice");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["plaintext"].text(), "kept for later");
  EXPECT_EQ(sealedCount(), 0);
}

// Only the vault the records were sealed for files them: the everyday side,
// the decoy and the decoy's own vault leave the inbox as it is.
TEST_F(VaultFlow, NoOtherSideFilesTheSealedInbox) {
  hiddenAliceInAShutVault();
  engine_->onion = std::string(56, 'a') + ".onion";
  ASSERT_TRUE(drive(app_->setDecoyPin(rt::SecureString("2222"))));
  EXPECT_EQ(drive(filing_->applyIncomingPayload(textFromAlice("u1", "only for the vault"))), RouteTo::sealed);
  ASSERT_EQ(sealedCount(), 1);
  auto nothingFiled = [&](const char* side) {
    EXPECT_EQ(arrivals_->filings, 0) << side;
    EXPECT_EQ(sealedCount(), 1) << side;
    EXPECT_TRUE(messagesIn(live_, "alice").empty()) << side;
  };

  EXPECT_EQ(unlockWith("1111"), vault::PinResult::normal);
  unsealNow();
  nothingFiled("the everyday side");
  EXPECT_EQ(unlockWith("2222"), vault::PinResult::decoy);
  unsealNow();
  nothingFiled("the decoy");
  ASSERT_TRUE(drive(app_->createVault(rt::SecureString("3333"))));
  ASSERT_TRUE(app_->made);
  dbs_.push_back(app_->made);
  ASSERT_EQ(app_->made->container().id, WremContainer::decoyVault().id);
  run(app_->vaultSetupDone());
  EXPECT_EQ(unlockWith("3333"), vault::PinResult::decoy);
  ASSERT_TRUE(app_->openVaultDb());
  ASSERT_EQ(app_->openVaultDb()->container().id, WremContainer::decoyVault().id);
  unsealNow();
  nothingFiled("the decoy's vault");
  EXPECT_TRUE(messagesIn(app_->openVaultDb(), "alice").empty());

  EXPECT_EQ(unlockWith("7777"), vault::PinResult::vault);
  until([&] { return arrivals_->filings > 0 && !app_->draining(); });
  EXPECT_EQ(messagesIn(app_->openVaultDb(), "alice").size(), 1u);
  EXPECT_EQ(sealedCount(), 0);
}

// Where no vault application runs (the desktop now), filing seals into the
// router's inbox the same way, and waits for no close or move; what it sealed
// is filed once the vault opens.
TEST_F(VaultFlow, SealingThroughTheRouterAloneLandsInTheSameInbox) {
  hiddenAliceInAShutVault();
  vault::VaultPorts p = vault::realVaultPorts();
  p.own = std::make_shared<vault::test::FixedOwnSide>();
  p.arrivals = arrivals_;
  vault::VaultRouter* router = router_.get();
  RouterVaultArrivals sealing([router]() -> vault::VaultRouter& { return *router; }, p);
  EXPECT_TRUE(sealing.afterClose().done());
  EXPECT_TRUE(sealing.afterMove("alice", std::nullopt).done());

  Incoming in = textFromAlice("r1", "through the router");
  drive(sealing.sealArrival(in.peer, in.message, in.wire, false, false, in.reached, std::nullopt));
  drive(sealing.sealArrival(in.peer, in.message, in.wire, false, false, in.reached, std::nullopt));
  EXPECT_EQ(sealedCount(), 1) << "a second copy is not sealed again";
  EXPECT_EQ(arrivals_->receipts, (std::vector<std::string>{"alice/r1", "alice/r1"}));

  EXPECT_EQ(unlockWith("7777"), vault::PinResult::vault);
  until([&] { return arrivals_->filings > 0 && !app_->draining(); });
  ASSERT_TRUE(app_->openVaultDb());
  EXPECT_EQ(messagesIn(app_->openVaultDb(), "alice").size(), 1u);
  EXPECT_EQ(sealedCount(), 0);
}

// The pipeline's side of a side switch and of a wipe, over this pipeline: the
// everyday identity's hold as the outbox keeps it, settled and lifted by the
// PIN's decision; the opened copies dropped (a new opened generation).
TEST_F(VaultFlow, TheReceivePathAndTheWipeActOnThePipeline) {
  Messaging* m = messaging_.get();
  PipelineVaultPath path([m] { return m; });
  PipelineForgetting forgetting([m] { return m; });

  m->outbox().decoyMark = true;
  EXPECT_TRUE(path.everydayHeld());
  path.settleHoldMark();
  EXPECT_TRUE(m->outbox().pinDecidedFlag);
  EXPECT_TRUE(m->outbox().markKnown);
  EXPECT_TRUE(path.everydayHeld()) << "settling alone lifts nothing";
  path.liftEverydayHold();
  EXPECT_FALSE(path.everydayHeld());

  const std::int64_t gen = m->arrivals().openedGen;
  path.dropOpened();
  EXPECT_EQ(m->arrivals().openedGen, gen + 1);
  forgetting.forget();
  EXPECT_EQ(m->arrivals().openedGen, gen + 2);
}

// With no pipeline (no application state) nothing is filed, shelved, sent or
// resent: each such call fails, so the vault keeps the record; the everyday
// identity counts as held and no receipt is due.
TEST(VaultPipelinePorts, WithNoPipelineNothingIsTakenOrSent) {
  auto none = [] { return static_cast<Messaging*>(nullptr); };
  FilingVaultArrivals arrivals(sealedFilingOf(none));
  vault::Unsealed record;
  record.from = "alice";
  record.wire = wrapMessage("hi");
  DbPtr anyDb = std::make_shared<db::WremDb>(db::WremContainer::vault());
  const std::vector<std::pair<const char*, Task<void>>> calls = {
      {"applyIncoming", arrivals.applyIncoming("alice", record, anyDb)},
      {"sendDeliveryReceipt", arrivals.sendDeliveryReceipt("alice", "u1")},
      {"queueFrame without a database", arrivals.queueFrame(nullptr, "u1", "receipt", "alice", "")},
      {"resendTo", arrivals.resendTo(anyDb, "alice", std::int64_t{5})},
      {"resendGroupTextsTo", arrivals.resendGroupTextsTo(anyDb, "alice", 5)},
  };
  for (const auto& [what, call] : calls) {
    ASSERT_TRUE(call.done()) << what;
    EXPECT_TRUE(call.failed()) << what;
  }
  EXPECT_TRUE(arrivals.holdArrival(anyDb, "alice", record.wire).failed());
  EXPECT_TRUE(arrivals.deviceWordsOnly(record.wire));

  PipelineVaultPath path(none);
  EXPECT_TRUE(path.everydayHeld());
  path.settleHoldMark();
  path.liftEverydayHold();
  path.dropOpened();
  EXPECT_TRUE(path.everydayHeld());
  EXPECT_TRUE(path.drainOutbox().failed());
  EXPECT_TRUE(path.relistenMoved({"k"}).failed());
  PipelineForgetting forgetting(none);
  forgetting.forget();
}

// The sender an envelope names, as the drain reads it for its block test and
// a back-pair's contact.
TEST(VaultPipelinePorts, TheSenderAddressIsWhatTheEnvelopeNames) {
  struct Case {
    const char* what;
    std::optional<SenderInfo> sender;
    std::optional<std::pair<std::string, std::string>> want;
  };
  const std::string onion = std::string(56, 'a') + ".onion";
  const std::vector<Case> cases = {
      {"no sender block", std::nullopt, std::nullopt},
      {"an empty sender block", SenderInfo{}, std::nullopt},
      {"onion and key", SenderInfo{std::string("id"), std::nullopt, onion, std::string("xk"), std::nullopt},
       std::make_pair(onion, std::string("xk"))},
      {"a key alone", SenderInfo{std::nullopt, std::nullopt, std::nullopt, std::string("xk"), std::nullopt},
       std::make_pair(std::string(), std::string("xk"))},
  };
  FilingVaultArrivals arrivals(sealedFilingOf([] { return static_cast<Messaging*>(nullptr); }));
  for (const auto& c : cases) {
    WrapArgs args;
    args.sender = c.sender;
    EXPECT_EQ(arrivals.senderAddress(wrapMessage("hi", args)), c.want) << c.what;
  }
  EXPECT_EQ(arrivals.senderAddress("not an envelope"), std::nullopt);
}

}  // namespace vault_flow_test
}  // namespace velmo::messaging::test
