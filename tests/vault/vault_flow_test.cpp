// The vault over real container databases: creation and its refusals, hiding
// and unhiding with files, the repair of moves cut short at each point, the
// chains, sealed arrivals and their drain, the decoy, and the side switch.
#include <thread>

#include "runtime/encoding.h"
#include "runtime/files.h"
#include "tests/vault/lock_fakes.h"
#include "tests/vault/vault_fixture.h"
#include "vault/containers.h"
#include "vault/files_work.h"
#include "vault/not_yet_ports.h"
#include "tests/vault/vault_fakes.h"
#include "vault/real_ports.h"
#include "vault/vault_app.h"

namespace velmo::vault::test {
namespace {

class PassSeal : public VaultSeal {
 public:
  Task<std::optional<std::string>> seal(std::string, std::string text) override {
    return rt::ready(std::optional<std::string>(rt::toBase64(rt::bytesOf("S" + text))));
  }
  Task<std::vector<std::optional<rt::SecureString>>> openMany(rt::SecureString, std::vector<std::string> items) override {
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

// A mover that stops for good after a chosen step, as a killed process would.
class CutMover final : public ChatMover {
 public:
  CutMover(std::shared_ptr<ChatMover> inner, std::string cutAfter, bool* cut)
      : inner_(std::move(inner)), cutAfter_(std::move(cutAfter)), cut_(cut) {}
  Task<void> attach() override { return inner_->attach(); }
  Task<void> detach() override { return inner_->detach(); }
  Task<MoveMarks> marks() override { return inner_->marks(); }
  Task<void> putMarks(MoveMarks m) override { return step("putMarks", inner_->putMarks(std::move(m))); }
  Task<bool> hideable(db::ChatRef c) override { return inner_->hideable(std::move(c)); }
  Task<bool> held(db::ChatRef c) override { return inner_->held(std::move(c)); }
  Task<std::set<std::string>> peopleIn(db::ChatRef c, bool v) override { return inner_->peopleIn(std::move(c), v); }
  Task<void> copyIn(db::ChatRef c, MoveMarks m) override { return step("copyIn", inner_->copyIn(std::move(c), std::move(m))); }
  Task<std::vector<std::string>> commitIn(db::ChatRef c, std::int64_t at) override {
    return stepValue("commitIn", inner_->commitIn(std::move(c), at));
  }
  Task<void> dropLive(db::ChatRef c) override { return step("dropLive", inner_->dropLive(std::move(c))); }
  Task<void> commitOut(db::ChatRef c) override { return step("commitOut", inner_->commitOut(std::move(c))); }
  Task<void> dropVault(db::ChatRef c, MoveMarks m) override {
    return step("dropVault", inner_->dropVault(std::move(c), std::move(m)));
  }
  Task<std::vector<std::string>> filesOf(db::ChatRef c, bool v) override { return inner_->filesOf(std::move(c), v); }
  Task<std::map<std::string, std::pair<std::string, std::string>>> vaultCards() override { return inner_->vaultCards(); }
  std::shared_ptr<ChatMover> inner() { return inner_; }

 private:
  Task<void> step(const char* name, Task<void> t) {
    co_await t;
    if (name == cutAfter_) {
      *cut_ = true;
      co_await rt::Completer<void>().task();  // never again
    }
  }
  Task<std::vector<std::string>> stepValue(const char* name, Task<std::vector<std::string>> t) {
    auto v = co_await t;
    if (name == cutAfter_) {
      *cut_ = true;
      co_await rt::Completer<void>().task();
    }
    co_return v;
  }
  std::shared_ptr<ChatMover> inner_;
  std::string cutAfter_;
  bool* cut_;
};

class Flow;

// The database core's mover wrapped in a CutMover that stops after the fixture's step.
class CutMovers final : public ChatMovers {
 public:
  explicit CutMovers(Flow* flow) : flow_(flow) {}
  std::shared_ptr<ChatMover> mover(DbPtr primary, DbPtr vault) override;

 private:
  Flow* flow_;
};

// The file layer's move, stopped for good at the second file.
class CutFileMoves final : public FileMoves {
 public:
  explicit CutFileMoves(Flow* flow) : flow_(flow) {}
  Task<void> moveFile(std::string from, std::string to) override;

 private:
  Flow* flow_;
};

class Flow : public VaultTest {
  friend class CutMovers;
  friend class CutFileMoves;

 protected:
  void SetUp() override {
    VaultTest::SetUp();
    decoyReady() = false;
    lock_ = std::make_unique<LockState>(rig_.parts());
    lock_->vaultExists = [] { return rt::ready(false); };
    run(lock_->load());
    everydayFromMade();
    live_ = std::make_shared<db::WremDb>(WremContainer::everyday());
    dbs_.push_back(live_);
    router_ = std::make_unique<VaultRouter>(SqlRouterStore([d = live_] { return d->open(); }),
                                            std::make_shared<PassSeal>());
    makeApp();
  }
  void TearDown() override {
    app_.reset();
    db::setCurrentSession(nullptr);
    VaultTest::TearDown();
  }
  // The everyday database starts as a copy of one made once per program, with
  // its key item (making the schema is the slow part of a first open; these
  // tests are not about it).
  void everydayFromMade() {
    const WremContainer& c = WremContainer::everyday();
    static MadeEveryday made;
    if (made.file.empty()) {
      auto d = std::make_shared<db::WremDb>(c);
      run(d->open());
      run(d->close());
      auto key = run(store_->read(c.keyItem));
      ASSERT_TRUE(key);
      made.key = std::move(*key);
      made.file = (fs::temp_directory_path() / ("velmo-flow-" + std::to_string(::getpid()) + "-wrem.db")).string();
      fs::copy_file(c.dbPath(), made.file, fs::copy_options::overwrite_existing);
    } else {
      fs::copy_file(made.file, c.dbPath(), fs::copy_options::overwrite_existing);
      run(store_->write(c.keyItem, made.key));
    }
  }
  struct MadeEveryday {
    std::string file;
    rt::SecureString key;
    ~MadeEveryday() {
      std::error_code ec;
      if (!file.empty()) fs::remove(file, ec);
    }
  };
  // The app over the fakes; a cut mover or file move where a cut is asked for.
  void makeApp() {
    VaultPorts p = realVaultPorts();
    p.lists = lists_;
    p.own = own_;
    p.arrivals = arrivals_;
    p.blocks = blocks_;
    p.notices = notices_;
    p.decoyEngine = engine_;
    if (cutAfter_ == std::optional<std::string>("moveFile")) p.files = std::make_shared<CutFileMoves>(this);
    if (cutAfter_) p.movers = std::make_shared<CutMovers>(this);
    if (adjust_) adjust_(p);
    app_ = std::make_unique<VaultApp>(*lock_, *router_, std::move(p));
    app_->live = live_;
    db::setCurrentSession(db::Session::plain(live_));
  }
  // One turn of the loop: posted answers first; while a worker thread runs or
  // a database job's answer has not been taken in, only that answer can come
  // next, so the turn polls for it; at the idle point (the loop, the worker
  // threads and the database workers all quiet) the virtual clock moves on.
  void turn() {
    // Counted before the drain: a worker posts its answer before it stops
    // counting, so an answer of a worker seen gone is in the queue by now.
    const bool busy = rt::liveWorkers() > 0 || db::databaseJobsInFlight() > 0;
    if (rt::drainPosted() > 0) return;
    if (busy) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      return;
    }
    clock_->advance(10);
  }
  template <class T>
  auto drive(Task<T> t) {
    until([&] { return t.done(); });
    rt::drainPosted();
    EXPECT_TRUE(t.done()) << "workers " << rt::liveWorkers();
    return t.get();
  }
  // Runs until a condition holds (or a minute of real time passes).
  void until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < limit) turn();
  }
  void addContact(const std::string& id, bool accepted = true) {
    run(live_->upsertContact(id, id + ".onion", std::string(64, 'c'), accepted ? 1 : 0));
  }
  void addMessage(DbPtr d, const std::string& peer, const std::string& uid, std::optional<std::string> media) {
    Db h = run(d->open());
    db::Args a{peer, std::string("in"), std::string("hello ") + uid, rt::appClock().nowMs(), uid, db::Value(media)};
    run(h->execute("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, media_path) VALUES (?, ?, ?, ?, ?, ?)", a));
  }
  std::int64_t count(DbPtr d, const std::string& sql) {
    Db h = run(d->open());
    auto rows = run(h->query(sql));
    return rows.empty() ? 0 : rows[0].columns()[0].second.intOr(0);
  }
  void withVault() {
    ASSERT_TRUE(drive(lock_->setupPin(rt::SecureString("1111"))));
    ASSERT_TRUE(drive(app_->createVault(rt::SecureString("7777"))));
    ASSERT_TRUE(app_->made);
    vault_ = app_->made;
    dbs_.push_back(vault_);
  }

  LockRig rig_;
  std::unique_ptr<LockState> lock_;
  DbPtr live_;
  DbPtr vault_;
  std::unique_ptr<VaultRouter> router_;
  std::unique_ptr<VaultApp> app_;
  std::shared_ptr<CountingLists> lists_ = std::make_shared<CountingLists>();
  std::shared_ptr<FixedOwnSide> own_ = std::make_shared<FixedOwnSide>();
  std::shared_ptr<ListArrivals> arrivals_ = std::make_shared<ListArrivals>();
  std::shared_ptr<ListBlocks> blocks_ = std::make_shared<ListBlocks>();
  std::shared_ptr<ListNotices> notices_ = std::make_shared<ListNotices>();
  std::shared_ptr<FakeDecoyEngine> engine_ = std::make_shared<FakeDecoyEngine>();
  std::vector<std::string>& receipts_ = arrivals_->receipts;
  std::vector<std::string>& filed_ = arrivals_->filed;
  std::vector<std::string>& cleared_ = notices_->cleared;
  std::function<void()>& onFile_ = arrivals_->onFile;
  std::optional<std::string> cutAfter_;
  // Changes the ports of the next app made (a NotYet stand-in, say).
  std::function<void(VaultPorts&)> adjust_;
  bool cut_ = false;
  int filesMoved_ = 0;
  std::shared_ptr<CutMover> lastMover_;
};

std::shared_ptr<ChatMover> CutMovers::mover(DbPtr p, DbPtr v) {
  auto m = std::make_shared<CutMover>(std::make_shared<SqlMover>(p, v), *flow_->cutAfter_, &flow_->cut_);
  flow_->lastMover_ = m;
  return m;
}

Task<void> CutFileMoves::moveFile(std::string from, std::string to) {
  if (flow_->filesMoved_++ >= 1) {
    flow_->cut_ = true;
    return rt::Completer<void>().task();
  }
  return vault::moveFile(std::move(from), std::move(to));
}

TEST_F(Flow, CreatingAVaultNeedsTheLockAndNeverReplacesOne) {
  EXPECT_EQ(errorOf(app_->createVault(rt::SecureString("7777"))), "no app lock");
  own_->linked = true;
  EXPECT_EQ(errorOf(app_->createVault(rt::SecureString("7777"))), "no vault on a linked device");
  own_->linked = false;
  ASSERT_TRUE(drive(lock_->setupPin(rt::SecureString("1111"))));
  // A PIN the lock refuses (it is the app PIN) leaves nothing behind.
  EXPECT_FALSE(drive(app_->createVault(rt::SecureString("1111"))));
  EXPECT_FALSE(present(doc("k3.db")));
  EXPECT_FALSE(router_->vaultPub());
  ASSERT_TRUE(drive(app_->createVault(rt::SecureString("7777"))));
  EXPECT_TRUE(present(doc("k3.db")));
  EXPECT_EQ(router_->vaultPub(), std::string(64, 'a'));
  // The vault PIN unlocks into the vault with the key the new vault is sealed with.
  auto unwrapped = std::make_shared<std::optional<rt::SecureString>>();
  lock_->openSession = [unwrapped](PinResult r, std::optional<rt::SecureString> key) {
    if (r == PinResult::vault) *unwrapped = std::move(key);
    return rt::ready();
  };
  EXPECT_EQ(drive(lock_->verifyPin(rt::SecureString("7777"))), PinResult::vault);
  ASSERT_TRUE(*unwrapped);
  auto reopened = db::WremDb::withKey(WremContainer::vault(), **unwrapped);
  dbs_.push_back(reopened);
  Db v = run(reopened->open());
  EXPECT_EQ(run(router_rows::meta(*v, "priv")), std::string(64, 'b'));
  EXPECT_EQ(errorOf(app_->createVault(rt::SecureString("8888"))), "a vault exists");
  run(app_->vaultSetupDone());
  EXPECT_FALSE(app_->made);
  EXPECT_EQ(errorOf(app_->createVault(rt::SecureString("8888"))), "a vault exists")
      << "a shut vault is refused too: destroying it takes its own step";
}

TEST_F(Flow, HidingMovesRowsFilesAndCardsAndUnhidingBringsThemBack) {
  withVault();
  addContact("alice");
  addContact("stranger", false);
  const std::string pic = doc("media/pic.jpg");
  writeFile(pic, "picture");
  writeFile(pic + ".blur", "blur");
  addMessage(live_, "alice", "u1", pic);
  EXPECT_EQ(drive(app_->hideChats({}, {"alice", "alice", "dev:team", "stranger"})), 1);
  EXPECT_EQ(count(live_, "SELECT COUNT(*) FROM contacts WHERE wrem_id = 'alice'"), 0);
  EXPECT_EQ(count(vault_, "SELECT COUNT(*) FROM contacts WHERE wrem_id = 'alice'"), 1);
  EXPECT_EQ(count(vault_, "SELECT COUNT(*) FROM messages WHERE peer_id = 'alice'"), 1);
  EXPECT_FALSE(present(pic));
  EXPECT_TRUE(present(doc("media_k3/pic.jpg")));
  EXPECT_TRUE(present(doc("media_k3/pic.jpg.blur")));
  ASSERT_NE(router_->cardOf("alice"), nullptr);
  EXPECT_TRUE(router_->pending().empty()) << "the card's move list was cleared";
  EXPECT_EQ(router_->route("alice", std::nullopt, {}, false), RouteTo::sealed);
  EXPECT_EQ(cleared_, (std::vector<std::string>{"hidden shade"}));

  EXPECT_EQ(drive(app_->unhideChats({}, {"alice", "nobody"})), 1);
  EXPECT_EQ(count(live_, "SELECT COUNT(*) FROM messages WHERE peer_id = 'alice'"), 1);
  EXPECT_EQ(count(vault_, "SELECT COUNT(*) FROM messages WHERE peer_id = 'alice'"), 0);
  EXPECT_TRUE(present(pic));
  EXPECT_TRUE(present(pic + ".blur"));
  EXPECT_EQ(router_->cardOf("alice"), nullptr);
  EXPECT_EQ(drive(app_->hideChats({}, {})), 0);
}

TEST_F(Flow, HidingLeavesTheDevelopersChatRoomsAndUnacceptedContactsAlone) {
  withVault();
  addContact("dev:team");
  addContact("stranger", false);
  addMessage(live_, "dev:team", "d1", std::nullopt);
  addMessage(live_, "stranger", "s1", std::nullopt);
  {
    Db h = run(live_->open());
    const std::int64_t now = rt::appClock().nowMs();
    db::Args plain{std::string("grp"), std::string("Friends"), now};
    run(h->execute("INSERT INTO groups (group_id, name, created_at) VALUES (?, ?, ?)", plain));
    db::Args room{std::string("room"), std::string("Tonight"), now, std::string(64, 'd')};
    run(h->execute("INSERT INTO groups (group_id, name, created_at, room_pub) VALUES (?, ?, ?, ?)", room));
  }
  EXPECT_EQ(drive(app_->hideChats({"room", "grp"}, {"dev:team", "stranger"})), 1) << "only the plain group moves";
  struct Where {
    const char* sql;
    std::int64_t live, vault;
  };
  const Where after[] = {
      {"SELECT COUNT(*) FROM contacts WHERE wrem_id = 'dev:team'", 1, 0},
      {"SELECT COUNT(*) FROM messages WHERE peer_id = 'dev:team'", 1, 0},
      {"SELECT COUNT(*) FROM contacts WHERE wrem_id = 'stranger'", 1, 0},
      {"SELECT COUNT(*) FROM messages WHERE peer_id = 'stranger'", 1, 0},
      {"SELECT COUNT(*) FROM groups WHERE group_id = 'room'", 1, 0},
      {"SELECT COUNT(*) FROM groups WHERE group_id = 'grp'", 0, 1},
  };
  for (const Where& w : after) {
    EXPECT_EQ(count(live_, w.sql), w.live) << w.sql;
    EXPECT_EQ(count(vault_, w.sql), w.vault) << w.sql;
  }
  for (const char* id : {"dev:team", "stranger", "room"}) EXPECT_EQ(router_->cardOf(id), nullptr) << id;
  EXPECT_NE(router_->route("stranger", std::nullopt, {}, false), RouteTo::sealed);

  EXPECT_EQ(drive(app_->unhideChats({"room", "grp"}, {"dev:team", "stranger"})), 1);
  EXPECT_EQ(count(live_, "SELECT COUNT(*) FROM groups WHERE group_id IN ('grp', 'room')"), 2);
  EXPECT_EQ(count(vault_, "SELECT COUNT(*) FROM groups"), 0);
}

TEST_F(Flow, AFileAlreadyAtTheTargetIsShreddedAtTheSource) {
  withVault();
  writeFile(doc("media/a.jpg"), "source");
  writeFile(doc("media_k3/a.jpg"), "target");
  writeFile(doc("media/b.jpg"), "b");
  drive(app_->placeFiles({"media/a.jpg", "media/b.jpg", "media/../x.jpg", "voice/v.ogg"}, WremContainer::everyday(),
                         WremContainer::vault()));
  EXPECT_EQ(readFile(doc("media_k3/a.jpg")), "target");
  EXPECT_FALSE(present(doc("media/a.jpg")));
  EXPECT_EQ(readFile(doc("media_k3/b.jpg")), "b");
}

// What a move cut short leaves, and who finishes it (the repair at the next
// start and the settle at the next opening).
struct CutCase {
  const char* cutAfter;
  bool hiding;
  bool endsHidden;
};

class Cuts : public Flow, public ::testing::WithParamInterface<CutCase> {};

TEST_P(Cuts, TheRepairFinishesOrUndoesTheMove) {
  const CutCase c = GetParam();
  withVault();
  addContact("bob");
  const std::string pic = doc("media/bob.jpg");
  writeFile(pic, "bob's picture");
  writeFile(pic + ".blur", "blur");
  addMessage(live_, "bob", "b1", pic);
  if (!c.hiding) {
    ASSERT_EQ(drive(app_->hideChats({}, {"bob"})), 1);
  }
  cutAfter_ = c.cutAfter;
  makeApp();
  app_->made = vault_;
  auto moving = c.hiding ? app_->hideChats({}, {"bob"}) : app_->unhideChats({}, {"bob"});
  until([&] { return cut_; });
  ASSERT_TRUE(cut_) << c.cutAfter;
  // The process dies here: its attachment goes with it.
  run(lastMover_->inner()->detach());
  // The next start: a fresh state repairs the moves, the next opening settles.
  cutAfter_.reset();
  router_ = std::make_unique<VaultRouter>(SqlRouterStore([d = live_] { return d->open(); }),
                                          std::make_shared<PassSeal>());
  run(router_->load());
  makeApp();
  drive(app_->serial<void>([this] { return app_->repairMoves(); }));
  drive(app_->settleVault(vault_));
  const bool inVault = count(vault_, "SELECT COUNT(*) FROM messages WHERE peer_id = 'bob'") == 1;
  const bool inLive = count(live_, "SELECT COUNT(*) FROM messages WHERE peer_id = 'bob'") == 1;
  EXPECT_EQ(inVault, c.endsHidden) << c.cutAfter;
  EXPECT_NE(inLive, c.endsHidden) << c.cutAfter;
  EXPECT_EQ(present(doc("media_k3/bob.jpg")), c.endsHidden) << c.cutAfter;
  EXPECT_EQ(present(pic), !c.endsHidden) << c.cutAfter;
  EXPECT_TRUE(router_->pending().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Cuts,
                         ::testing::Values(CutCase{"copyIn", true, false}, CutCase{"commitIn", true, true},
                                           CutCase{"commitOut", false, false},
                                           CutCase{"dropVault", false, false}, CutCase{"putMarks", false, true},
                                           CutCase{"moveFile", false, true}));

// The decoy vault has no router: a hide cut after the decoy's rows went leaves
// only the "in" mark, and the settle at the next opening moves the files.
TEST_F(Flow, AHideIntoTheDecoyVaultCutAfterThePrimaryRowsWentIsFinishedAtTheNextOpening) {
  ASSERT_TRUE(drive(lock_->setupPin(rt::SecureString("1111"))));
  const std::string onion = std::string(56, 'a') + ".onion";
  engine_->onion = onion;
  ASSERT_TRUE(drive(app_->setDecoyPin(rt::SecureString("2222"))));
  DbPtr decoy = app_->decoyDb;
  dbs_.push_back(decoy);
  lock_->openSession = [this](PinResult r, std::optional<rt::SecureString> k) { return app_->sessionFor(r, std::move(k)); };
  app_->lockingUp();
  ASSERT_EQ(drive(lock_->verifyPin(rt::SecureString("2222"))), PinResult::decoy);
  // The unlock's late work has run before this state makes way for the next.
  until([&] { return !cleared_.empty(); });
  ASSERT_EQ(cleared_, (std::vector<std::string>{"decoy shade"}));
  ASSERT_TRUE(drive(app_->createVault(rt::SecureString("3333"))));
  DbPtr dv = app_->made;
  ASSERT_TRUE(dv);
  dbs_.push_back(dv);
  ASSERT_EQ(dv->container().id, WremContainer::decoyVault().id);

  run(decoy->upsertContact("bob", "bob.onion", std::string(64, 'c'), 1));
  const std::string rel = "bob.jpg";
  const std::string from = doc("media" + WremContainer::quiet().folderSuffix() + "/" + rel);
  const std::string to = doc("media" + WremContainer::decoyVault().folderSuffix() + "/" + rel);
  writeFile(from, "bob's picture");
  writeFile(from + ".blur", "blur");
  addMessage(decoy, "bob", "b1", from);

  cutAfter_ = "dropLive";
  auto reopen = [&] {
    makeApp();
    engine_->onion = onion;
    app_->decoyDb = decoy;
    app_->made = dv;
    app_->setSession(db::Session::plain(decoy));
  };
  reopen();
  auto moving = app_->hideChats({}, {"bob"});
  until([&] { return cut_; });
  ASSERT_TRUE(cut_);
  EXPECT_EQ(count(decoy, "SELECT COUNT(*) FROM messages WHERE peer_id = 'bob'"), 0);
  EXPECT_TRUE(present(from)) << "the files had not moved yet";
  run(lastMover_->inner()->detach());

  cutAfter_.reset();
  reopen();
  drive(app_->settleVault(dv));
  EXPECT_EQ(count(dv, "SELECT COUNT(*) FROM messages WHERE peer_id = 'bob'"), 1);
  EXPECT_EQ(count(decoy, "SELECT COUNT(*) FROM messages WHERE peer_id = 'bob'"), 0);
  EXPECT_EQ(readFile(to), "bob's picture");
  EXPECT_TRUE(present(to + ".blur"));
  EXPECT_FALSE(present(from));
  EXPECT_FALSE(present(from + ".blur"));
}

TEST_F(Flow, TheChainsRunOneJobAtATimeAndAFailureDoesNotStopThem) {
  std::vector<int> order;
  rt::Completer<void> first, second;
  auto a = app_->serial<void>([&]() -> Task<void> {
    return [](std::vector<int>* o, rt::Completer<void> one, rt::Completer<void> two) -> Task<void> {
      co_await one.task();
      co_await rt::ready();  // goes on at once, then waits again
      co_await two.task();
      o->push_back(1);
      throw std::runtime_error("first fails");
    }(&order, first, second);
  });
  auto b = app_->serial<void>([&]() -> Task<void> {
    order.push_back(2);
    return rt::ready();
  });
  first.complete();
  // The job waits again: what runs now outside it is not vault work.
  EXPECT_FALSE(app_->insideVaultWork());
  EXPECT_EQ(errorOf(app_->withVaultStill<void>([] { return rt::ready(); })), "");
  EXPECT_TRUE(order.empty());
  second.complete();
  drive(b);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(a.failed());
  auto inside = app_->serial<void>([this]() { return app_->withVaultStill<void>([] { return rt::ready(); }); });
  EXPECT_EQ(errorOf(inside), "a history copy cannot start inside vault work");
  EXPECT_EQ(errorOf(app_->withVaultStill<void>([] { return rt::ready(); })), "");
}

TEST_F(Flow, ABlockedHiddenPeerLeavesOnlyABlockedDropAndNoReceipt) {
  withVault();
  RouterCard card;
  card.id = "dave";
  card.blocked = true;
  run(router_->store().putHidden("dave", "peer", peerCard(card), 1));
  run(router_->load());
  ArrivalFacts m;
  m.msgUid = "d1";
  drive(app_->sealArrival("dave", m, "wrem/1:d1", false, false, std::nullopt, std::nullopt));
  drive(app_->sealArrival("dave", m, "wrem/1:d1", false, false, std::nullopt, std::nullopt));
  auto sizes = run(router_->store().inboxSizes());
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].part, -1);
  EXPECT_TRUE(receipts_.empty());
}

TEST_F(Flow, SealedArrivalsFollowTheReceiptRules) {
  withVault();
  addContact("carol");
  ASSERT_EQ(drive(app_->hideChats({}, {"carol"})), 1);
  own_->id = "me";
  arrivals_->wordsOnly = {"wrem/1:words"};
  auto seal = [this](const std::string& peer, const ArrivalFacts& m, const std::string& envelope) {
    drive(app_->sealArrival(peer, m, envelope, false, false, std::nullopt, std::nullopt));
  };
  auto inbox = [this] { return run(router_->store().inboxCount()); };

  ArrivalFacts m;
  m.text = "hi";
  m.msgUid = "m1";
  seal("carol", m, "wrem/1:m1");
  seal("carol", m, "wrem/1:m1");
  EXPECT_EQ(inbox(), 1) << "a second copy is not sealed again";
  EXPECT_EQ(receipts_, (std::vector<std::string>{"carol/m1", "carol/m1"})) << "but it is receipted again";

  // A media message in three parts is receipted once its third part is in; a
  // repeated part 1 gets nothing, a repeated part 0 of the whole message does.
  ArrivalFacts chunk;
  chunk.msgUid = "media-uid";
  chunk.mediaId = "media-uid";
  chunk.chunkTotal = 3;
  for (int i = 0; i < 3; ++i) {
    chunk.chunkIndex = i;
    seal("carol", chunk, "wrem/1:part" + std::to_string(i));
    EXPECT_EQ(receipts_.size(), i < 2 ? 2u : 3u) << "part " << i;
  }
  chunk.chunkIndex = 1;
  seal("carol", chunk, "wrem/1:part1");
  EXPECT_EQ(receipts_.size(), 3u);
  chunk.chunkIndex = 0;
  seal("carol", chunk, "wrem/1:part0");
  EXPECT_EQ(receipts_.size(), 4u);
  EXPECT_EQ(inbox(), 4);

  // Each of these is sealed; only the last two are receipted.
  struct Row {
    const char* what;
    std::string peer;
    std::string envelope;
    std::function<void(ArrivalFacts&)> shape;
    bool receipted;
  };
  const std::vector<Row> rows = {
      {"a group message", "carol", "wrem/1:g", [](ArrivalFacts& f) { f.groupId = "grp"; }, false},
      {"a reaction", "carol", "wrem/1:r", [](ArrivalFacts& f) { f.reaction = true; }, false},
      {"an edit", "carol", "wrem/1:e", [](ArrivalFacts& f) { f.edit = true; }, false},
      {"a delivery receipt", "carol", "wrem/1:d", [](ArrivalFacts& f) { f.deliveredUid = "m1"; }, false},
      {"a preview alone", "carol", "wrem/1:p",
       [](ArrivalFacts& f) {
         f.text.clear();
         f.preview = "link";
       },
       false},
      {"a copy from the account itself", "me", "wrem/1:own", [](ArrivalFacts&) {}, false},
      {"device words only", "carol", "wrem/1:words", [](ArrivalFacts&) {}, false},
      {"no message id", "carol", "wrem/1:n", [](ArrivalFacts& f) { f.msgUid.reset(); }, false},
      {"a preview with a picture", "carol", "wrem/1:pp",
       [](ArrivalFacts& f) {
         f.text.clear();
         f.preview = "link";
         f.hasImage = true;
       },
       true},
      {"a plain text", "carol", "wrem/1:t", [](ArrivalFacts&) {}, true},
  };
  int n = 0;
  for (const Row& r : rows) {
    ArrivalFacts f;
    f.text = "x";
    f.msgUid = "row" + std::to_string(n++);
    r.shape(f);
    const std::int64_t before = inbox();
    const std::size_t receiptsBefore = receipts_.size();
    seal(r.peer, f, r.envelope);
    EXPECT_EQ(inbox(), before + 1) << r.what;
    EXPECT_EQ(receipts_.size(), receiptsBefore + (r.receipted ? 1 : 0)) << r.what;
  }
}

TEST_F(Flow, TheDrainStopsWhenTheVaultShutsAndResumesAtTheNextOpen) {
  withVault();
  addContact("carol");
  ASSERT_EQ(drive(app_->hideChats({}, {"carol"})), 1);
  run(app_->vaultSetupDone());
  std::vector<std::string> sent;
  for (int i = 0; i < 5; ++i) {
    ArrivalFacts m;
    m.text = "hi";
    m.msgUid = "s" + std::to_string(i);
    sent.push_back("carol:wrem/1:" + *m.msgUid);
    drive(app_->sealArrival("carol", m, "wrem/1:" + *m.msgUid, false, false, std::nullopt, std::nullopt));
  }
  ASSERT_EQ(run(router_->store().inboxCount()), 5);

  // The vault PIN opens the vault; its late work drains the inbox, and the
  // second filing locks the application.
  lock_->openSession = [this](PinResult r, std::optional<rt::SecureString> k) { return app_->sessionFor(r, std::move(k)); };
  app_->lockingUp();
  onFile_ = [this] {
    if (filed_.size() == 2) app_->lockingUp();
  };
  EXPECT_EQ(drive(lock_->verifyPin(rt::SecureString("7777"))), PinResult::vault);
  DbPtr first = app_->openVaultDb();
  ASSERT_TRUE(first);
  dbs_.push_back(first);
  until([&] { return filed_.size() >= 2 && !app_->draining() && !app_->vaultClosing; });
  EXPECT_FALSE(app_->openVaultDb());
  EXPECT_FALSE(first->isOpen()) << "the close waited for the drain to stop, then closed";
  EXPECT_EQ(filed_, (std::vector<std::string>(sent.begin(), sent.begin() + 2)));
  EXPECT_EQ(run(router_->store().inboxCount()), 3) << "the records not filed stay for the next opening";
  EXPECT_FALSE(hasNote("vault: close (")) << "the close itself went through";

  // The next opening files the rest, oldest first, each once.
  onFile_ = nullptr;
  EXPECT_EQ(drive(lock_->verifyPin(rt::SecureString("7777"))), PinResult::vault);
  DbPtr second = app_->openVaultDb();
  ASSERT_TRUE(second);
  dbs_.push_back(second);
  until([&] { return filed_.size() >= 5 && !app_->draining(); });
  EXPECT_EQ(filed_, sent);
  EXPECT_EQ(run(router_->store().inboxCount()), 0);
  // What the drain held of the first database is gone with it: a new opening
  // reads its own seal key, and a later tick finds nothing to do.
  drive(app_->unseal());
  EXPECT_EQ(filed_.size(), 5u);
}

TEST_F(Flow, TheDecoysBirthLiesBetweenTheEverydaySetUpAndItsFirstTrace) {
  const std::int64_t now = rt::appClock().nowMs();
  {
    Db h = run(live_->open());
    db::Args a{std::string("me"), std::string("e"), std::string("x"), now - 30 * 86'400'000LL};
    run(h->execute("INSERT INTO identity (id, ed_priv, x_priv, created_at) VALUES (?, ?, ?, ?)", a));
  }
  auto decoy = std::make_shared<db::WremDb>(WremContainer::quiet());
  dbs_.push_back(decoy);
  run(decoy->saveIdentity("decoy", rt::SecureString("e"), rt::SecureString("x")));
  // The decoy's first trace: a message ten days old, older than its identity row.
  const std::int64_t firstTrace = now - 10 * 86'400'000LL;
  {
    Db h = run(decoy->open());
    db::Args a{std::string("peer"), std::string("in"), std::string("old"), firstTrace, std::string("old-1")};
    run(h->execute("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid) VALUES (?, ?, ?, ?, ?)", a));
  }
  const std::int64_t born = run(app_->decoyBorn(decoy));
  EXPECT_GE(born, now - 30 * 86'400'000LL);
  EXPECT_LE(born, firstTrace);
  EXPECT_EQ(run(app_->decoyBorn(decoy)), born) << "stable once stored";
  EXPECT_EQ(count(decoy, "SELECT created_at FROM identity"), born);

  EXPECT_EQ(VaultApp::quietInviteUri("id", "o.onion", "a b+", "error: none"),
            "velmo://share?id=id&onion=o.onion&v=2&bundle=a%20b%2B");
  EXPECT_EQ(VaultApp::quietInviteUri("id", "o.onion", "b", "ff"), "velmo://share?id=id&onion=o.onion&v=3&bundle=b&fc=ff");
}

TEST_F(Flow, AHalfMadeDecoyLeavesNothingAndADecoyUnlockSwapsTheSides) {
  ASSERT_TRUE(drive(lock_->setupPin(rt::SecureString("1111"))));
  const std::string onion = std::string(56, 'a') + ".onion";
  engine_->onion = onion;
  // The decoy PIN is the app PIN: refused, and nothing of the decoy stays.
  EXPECT_FALSE(drive(app_->setDecoyPin(rt::SecureString("1111"))));
  EXPECT_FALSE(present(doc("k2.db")));
  EXPECT_EQ(item(kContainersItem), "");
  EXPECT_FALSE(app_->decoyDb);

  ASSERT_TRUE(drive(app_->setDecoyPin(rt::SecureString("2222"))));
  ASSERT_TRUE(app_->decoyDb);
  dbs_.push_back(app_->decoyDb);
  EXPECT_EQ(app_->decoyIdentity->id, "quiet-id");
  EXPECT_EQ(app_->decoyIdentity->invite.rfind("velmo://share?id=quiet-id&onion=" + onion + "&v=3", 0), 0u);
  EXPECT_TRUE(decoyReady());
  EXPECT_EQ(item(kContainersItem), WremContainer::quiet().id);

  // An unlock with the decoy PIN from the everyday side swaps the lists.
  app_->screen.requests = 5;
  app_->shown->requests = 1;
  lock_->openSession = [this](PinResult r, std::optional<rt::SecureString> k) { return app_->sessionFor(r, std::move(k)); };
  app_->lockingUp();
  const std::int64_t nav = app_->navRevision;
  EXPECT_EQ(drive(lock_->verifyPin(rt::SecureString("2222"))), PinResult::decoy);
  EXPECT_EQ(app_->session()->primary(), app_->decoyDb);
  EXPECT_TRUE(lock_->inDecoy());
  EXPECT_EQ(app_->screen.requests, 1);
  EXPECT_EQ(app_->shown->requests, 5);
  EXPECT_EQ(app_->navRevision, nav + 1);
  EXPECT_EQ(app_->sessionId(), "quiet-id");
  EXPECT_FALSE(app_->movedAway());
  until([&] { return !cleared_.empty(); });
  EXPECT_EQ(cleared_, (std::vector<std::string>{"decoy shade"}));
  // Back to everyday: the lists come back without reloading.
  app_->lockingUp();
  EXPECT_EQ(drive(lock_->verifyPin(rt::SecureString("1111"))), PinResult::normal);
  EXPECT_EQ(app_->screen.requests, 5);
  // Everyday again after an everyday lock: nothing is renewed.
  app_->lockingUp();
  const std::int64_t nav2 = app_->navRevision;
  EXPECT_EQ(drive(lock_->verifyPin(rt::SecureString("1111"))), PinResult::normal);
  EXPECT_EQ(app_->navRevision, nav2);

  drive(app_->removeDecoy());
  EXPECT_EQ(item(kContainersItem), "");
  EXPECT_FALSE(present(doc("k2.db")));
  EXPECT_FALSE(decoyReady());
}

TEST_F(Flow, AVaultUnlockOpensItAndALockTakesItOffTheScreenAtOnce) {
  withVault();
  addContact("erin");
  ASSERT_EQ(drive(app_->hideChats({}, {"erin"})), 1);
  run(app_->vaultSetupDone());
  lock_->openSession = [this](PinResult r, std::optional<rt::SecureString> k) { return app_->sessionFor(r, std::move(k)); };
  app_->lockingUp();
  EXPECT_EQ(drive(lock_->verifyPin(rt::SecureString("7777"))), PinResult::vault);
  DbPtr v = app_->openVaultDb();
  ASSERT_TRUE(v);
  dbs_.push_back(v);
  EXPECT_TRUE(lock_->inVault());
  EXPECT_TRUE(app_->session()->isHidden("erin"));

  // A hidden chat's work in flight keeps the close waiting, at most 10 s.
  rt::Completer<void> voice;
  auto sending = app_->keepOwn<void>("erin", [voice] { return voice.task(); });
  const std::int64_t nav = app_->navRevision;
  app_->lockingUp();
  EXPECT_FALSE(app_->openVaultDb()) << "the hidden chats leave the screen at once";
  EXPECT_FALSE(lock_->inVault());
  EXPECT_EQ(app_->navRevision, nav + 1);
  ASSERT_TRUE(app_->vaultClosing);
  auto closing = app_->vaultClosing->task();
  clock_->advance(5000);
  rt::drainPosted();
  EXPECT_TRUE(v->isOpen()) << "still waiting for the held work";
  until([&] { return closing.done(); });
  EXPECT_FALSE(v->isOpen()) << "closed after at most 10 s";
  EXPECT_TRUE(hasNote("vault: closed while work of a hidden chat still ran"));
  voice.complete();
  drive(sending);
  // A held write after the close fails with an error, not silently.
  EXPECT_NE(errorOf(v->open()), "");

  // A vault key for a vault whose file is missing: the everyday side opens instead.
  fs::remove(doc("k3.db"));
  EXPECT_EQ(drive(lock_->verifyPin(rt::SecureString("7777"))), PinResult::normal);
  EXPECT_FALSE(app_->openVaultDb());
  EXPECT_TRUE(hasNote("lock: vault not opened: StateError"));
}

}  // namespace
}  // namespace velmo::vault::test

namespace velmo::vault::test {
namespace {

// --- Neighbours not built yet -------------------------------------------------------------------

struct NotYetCase {
  const char* what;
  const char* refusal;  // the "<port>.<call>" that refuses
  bool blockedPeer;     // the arrival is a blocked peer's drop marker
  std::function<void(VaultPorts&, ListArrivals&)> adjust;
};
std::ostream& operator<<(std::ostream& os, const NotYetCase& c) { return os << c.what; }

class NotBuilt : public Flow, public ::testing::WithParamInterface<NotYetCase> {};

// A sealed arrival that no neighbour can take yet stays in the inbox: the drain
// neither files it on a guess nor drops it.
TEST_P(NotBuilt, TheDrainKeepsWhatItCannotFile) {
  const NotYetCase c = GetParam();
  rt::resetNotYetAsked();
  adjust_ = [this, c](VaultPorts& p) { c.adjust(p, *arrivals_); };
  makeApp();
  withVault();
  run(app_->vaultSetupDone());
  if (c.blockedPeer) {
    RouterCard card;
    card.id = "dave";
    card.blocked = true;
    run(router_->store().putHidden("dave", "peer", peerCard(card), 1));
    run(router_->load());
    ArrivalFacts m;
    m.msgUid = "d1";
    drive(app_->sealArrival("dave", m, "wrem/1:d1", false, false, std::nullopt, std::nullopt));
  } else {
    for (const std::string uid : {"k1", "k2"}) {
      ArrivalFacts m;
      m.text = "hi";
      m.msgUid = uid;
      drive(app_->sealArrival("carol", m, "wrem/1:" + uid, false, false, std::nullopt, std::nullopt));
    }
  }
  const std::int64_t sealed = run(router_->store().inboxCount());
  ASSERT_GT(sealed, 0);

  lock_->openSession = [this](PinResult r, std::optional<rt::SecureString> k) { return app_->sessionFor(r, std::move(k)); };
  app_->lockingUp();
  EXPECT_EQ(drive(lock_->verifyPin(rt::SecureString("7777"))), PinResult::vault);
  ASSERT_TRUE(app_->openVaultDb());
  dbs_.push_back(app_->openVaultDb());
  auto refused = [&] {
    const auto asked = rt::notYetAsked();
    return std::find(asked.begin(), asked.end(), std::string(c.refusal)) != asked.end();
  };
  until([&] { return refused() && !app_->draining(); });
  ASSERT_TRUE(refused()) << c.refusal;
  EXPECT_TRUE(filed_.empty());
  EXPECT_EQ(run(router_->store().inboxCount()), sealed) << "nothing is dropped";
}

INSTANTIATE_TEST_SUITE_P(
    Flow, NotBuilt,
    ::testing::Values(
        NotYetCase{"the sender not read", "Arrivals.senderAddress", false,
                   [](VaultPorts& p, ListArrivals&) { p.arrivals = std::make_shared<NotYetArrivals>(); }},
        NotYetCase{"the block check", "BlockRows.keyBlockedHere", false,
                   [](VaultPorts& p, ListArrivals& a) {
                     a.senders = {{"wrem/1:k1", {"carol.onion", "xk"}}, {"wrem/1:k2", {"carol.onion", "xk"}}};
                     p.blocks = std::make_shared<NotYetBlockRows>();
                   }},
        NotYetCase{"the filing", "Arrivals.applyIncoming", false,
                   [](VaultPorts&, ListArrivals& a) { a.filing = std::make_shared<NotYetArrivals>(); }},
        NotYetCase{"the note of a blocked drop", "BlockRows.noteBlockedDrop", true,
                   [](VaultPorts& p, ListArrivals&) { p.blocks = std::make_shared<NotYetBlockRows>(); }}));

// --- A step that fails keeps its record ------------------------------------------------------

struct FailingStepCase {
  const char* what;
  std::function<void(Flow&, ListArrivals&)> sealAndBreak;  // seals one record, makes its step fail
  std::function<void(ListArrivals&)> mend;
  std::function<bool(ListArrivals&)> done;  // the step went through
};
std::ostream& operator<<(std::ostream& os, const FailingStepCase& c) { return os << c.what; }

class FailingStep : public Flow, public ::testing::WithParamInterface<FailingStepCase> {
 public:
  void sealOne(Unsealed record, const std::string& id) { drive(router_->seal(std::move(record), id, std::nullopt)); }
  void sealText(const std::string& uid) {
    ArrivalFacts m;
    m.text = "hi";
    m.msgUid = uid;
    drive(app_->sealArrival("carol", m, "wrem/1:" + uid, false, false, std::nullopt, std::nullopt));
  }
  void open(const char* pin) {
    lock_->openSession = [this](PinResult r, std::optional<rt::SecureString> k) {
      return app_->sessionFor(r, std::move(k));
    };
    app_->lockingUp();
    drive(lock_->verifyPin(rt::SecureString(pin)));
    if (DbPtr v = app_->openVaultDb()) dbs_.push_back(v);
    drive(app_->unseal());
    until([&] { return !app_->draining(); });
  }
};

// Whatever fails while a record is taken in (the filing of an arrival, the
// frame a sealed receipt queues), the record stays sealed and the next opening
// of the vault takes it.
TEST_P(FailingStep, TheRecordStaysSealedForTheNextOpening) {
  const FailingStepCase c = GetParam();
  makeApp();
  withVault();
  run(app_->vaultSetupDone());
  c.sealAndBreak(*this, *arrivals_);
  ASSERT_EQ(run(router_->store().inboxCount()), 1);

  open("7777");
  ASSERT_TRUE(app_->openVaultDb());
  EXPECT_FALSE(c.done(*arrivals_));
  EXPECT_EQ(run(router_->store().inboxCount()), 1) << "kept";

  c.mend(*arrivals_);
  open("1111");
  open("7777");
  EXPECT_TRUE(c.done(*arrivals_));
  EXPECT_EQ(run(router_->store().inboxCount()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flow, FailingStep,
    ::testing::Values(
        FailingStepCase{"an arrival whose filing fails",
                        [](Flow& f, ListArrivals& a) {
                          static_cast<FailingStep&>(f).sealText("k1");
                          a.onFile = [&a] {
                            a.filed.clear();
                            throw std::runtime_error("database busy");
                          };
                        },
                        [](ListArrivals& a) { a.onFile = nullptr; },
                        [](ListArrivals& a) { return a.filed == std::vector<std::string>{"carol:wrem/1:k1"}; }},
        FailingStepCase{"a sealed receipt whose frame is not queued",
                        [](Flow& f, ListArrivals& a) {
                          Unsealed r;
                          r.from = "carol";
                          r.at = 1;
                          r.receipt = "m7";
                          static_cast<FailingStep&>(f).sealOne(r, "rc:m7");
                          a.framesFail = "disk full";
                        },
                        [](ListArrivals& a) { a.framesFail.reset(); },
                        [](ListArrivals& a) { return a.frames == std::vector<std::string>{"receipt m7 to carol"}; }}));

// An unknown role counts as a linked device: no vault and no decoy are made.
TEST_F(Flow, WithTheRoleNotKnownNoVaultOrDecoyIsMade) {
  adjust_ = [](VaultPorts& p) { p.own = std::make_shared<NotYetOwnSide>(); };
  makeApp();
  ASSERT_TRUE(drive(lock_->setupPin(rt::SecureString("1111"))));
  EXPECT_EQ(errorOf(app_->createVault(rt::SecureString("7777"))), "no vault on a linked device");
  engine_->onion = std::string(56, 'a') + ".onion";
  EXPECT_FALSE(drive(app_->setDecoyPin(rt::SecureString("2222"))));
  EXPECT_FALSE(present(doc("k3.db")));
  EXPECT_FALSE(present(doc("k2.db")));
}

// A vault whose block rows cannot be carried over to the everyday side is not
// removed: the blocks stay in it.
TEST_F(Flow, AVaultIsRemovedOnlyWithItsBlocksCarriedOver) {
  adjust_ = [](VaultPorts& p) { p.blocks = std::make_shared<NotYetBlockRows>(); };
  makeApp();
  withVault();
  addContact("carol");
  ASSERT_EQ(drive(app_->hideChats({}, {"carol"})), 1);
  auto removing = app_->removeVault();
  until([&] { return removing.done(); });
  ASSERT_TRUE(removing.done());
  EXPECT_TRUE(removing.failed());
  EXPECT_TRUE(present(doc("k3.db"))) << "the vault stays";
  EXPECT_EQ(count(live_, "SELECT COUNT(*) FROM contacts WHERE wrem_id = 'carol'"), 1) << "its chats came back first";

  adjust_ = nullptr;
  DbPtr v = app_->made;
  makeApp();
  app_->made = v;
  auto removed = app_->removeVault();
  until([&] { return removed.done(); });
  ASSERT_TRUE(removed.done());
  EXPECT_FALSE(removed.failed()) << errorOf(removed);
  EXPECT_EQ(blocks_->carried, 1);
  EXPECT_FALSE(present(doc("k3.db")));
}

TEST(VaultPortsListing, NamesTheMembersStillNotBuilt) {
  std::vector<std::string> none;
  listNotYet(VaultPorts{}, none);
  EXPECT_EQ(none.size(), 16u);
  std::vector<std::string> real;
  listNotYet(realVaultPorts(), real);
  EXPECT_EQ(real.size(), 13u);
  for (const char* served : {"vault.decoyEngine", "vault.movers", "vault.files"}) {
    EXPECT_EQ(std::find(real.begin(), real.end(), served), real.end()) << served;
  }
  std::vector<std::string> wipe;
  listNotYet(realWipePorts(), wipe);
  EXPECT_EQ(wipe, (std::vector<std::string>{"wipe.forgetting", "wipe.stores", "wipe.side", "wipe.exit"}));
}

}  // namespace
}  // namespace velmo::vault::test
