// The vault router over a real container database: loading, routing, marks,
// re-carding, the queues, the sealed inbox with its limits, and the scrub.
#include "app/db/schema.h"
#include "runtime/encoding.h"
#include "tests/vault/vault_fixture.h"
#include "vault/router.h"

namespace velmo::vault::test {
namespace {

// "Seals" by prefixing; opens what carries the prefix. Can be told to refuse.
class FakeSeal : public VaultSeal {
 public:
  bool refuse = false;
  bool shortAnswer = false;  // answers one item fewer than it was given
  std::function<void()> duringOpen;
  Task<std::optional<std::string>> seal(std::string key, std::string text) override {
    if (refuse) return rt::ready(std::optional<std::string>());
    const std::string sealed = "S|" + key + "|" + text;
    return rt::ready(std::optional<std::string>(rt::toBase64(rt::bytesOf(sealed))));
  }
  Task<std::vector<std::optional<rt::SecureString>>> openMany(rt::SecureString, std::vector<std::string> items) override {
    if (duringOpen) duringOpen();
    std::vector<std::optional<rt::SecureString>> out;
    for (const auto& i : items) {
      auto b = rt::fromBase64(i);
      std::string s = b ? std::string(b->begin(), b->end()) : std::string();
      const auto bar = s.find('|', 2);
      if (s.rfind("S|", 0) != 0 || bar == std::string::npos) {
        out.emplace_back(std::nullopt);
      } else {
        out.emplace_back(rt::SecureString(s.substr(bar + 1)));
      }
    }
    if (shortAnswer && !out.empty()) out.pop_back();
    return rt::ready(std::move(out));
  }
};

class Router : public VaultTest {
 protected:
  // One database for the suite (making the schema is the slow part); each test
  // starts with empty router tables.
  static void SetUpTestSuite() {
    suiteDir() = fs::temp_directory_path() / ("velmo-router-" + std::to_string(::getpid()));
    fs::remove_all(suiteDir());
    fs::create_directories(suiteDir());
    db::setDocumentsDir(suiteDir().string());
    shared() = db::WremDb::withKey(WremContainer::vault(), rt::SecureString(std::string(64, 'a')));
    run(shared()->open());
  }
  static void TearDownTestSuite() {
    run(shared()->close());
    shared().reset();
    std::error_code ec;
    fs::remove_all(suiteDir(), ec);
  }
  static std::shared_ptr<db::WremDb>& shared() {
    static std::shared_ptr<db::WremDb> d;
    return d;
  }
  static fs::path& suiteDir() {
    static fs::path p;
    return p;
  }
  void SetUp() override {
    VaultTest::SetUp();
    db_ = shared();
    auto d = h();
    run(db::routerTables(*d));
    for (const char* t : {"hidden_chats", "vault_meta", "vault_inbox", "sessions"}) {
      run(d->execute(std::string("DELETE FROM ") + t));
    }
    seal_ = std::make_shared<FakeSeal>();
    router_ = std::make_unique<VaultRouter>(store(), seal_);
  }
  SqlRouterStore store() {
    auto d = db_;
    return SqlRouterStore([d] { return d->open(); });
  }
  db::Db h() { return run(db_->open()); }
  void put(const std::string& id, const std::string& kind, const std::string& card, std::int64_t at = 1) {
    run(store().putHidden(id, kind, card, at));
  }
  std::string cardText(const RouterCard& c) { return peerCard(c); }
  RouterCard card(const std::string& id, const std::string& xpub = "") {
    RouterCard c;
    c.id = id;
    c.xpub = xpub.empty() ? std::string(64, 'a') + id : xpub;
    return c;
  }
  // Fills the inbox straight away with rows of the given parts and sizes.
  void fill(std::int64_t n, std::optional<std::int64_t> part, std::int64_t bytes = 10) {
    auto d = h();
    std::vector<db::Stmt> batch;
    for (std::int64_t i = 0; i < n; ++i) {
      batch.push_back({"INSERT INTO vault_inbox (uid, part, sealed, at) VALUES (?, ?, ?, ?)",
                       db::Args{std::string("u") + std::to_string(i), db::Value(part),
                                db::Value(db::Blob(static_cast<std::size_t>(bytes), 1)), i}});
    }
    run(d->batch(std::move(batch)));
  }
  std::vector<std::optional<std::int64_t>> parts() {
    auto rows = run(store().inboxSizes());
    std::vector<std::optional<std::int64_t>> out;
    for (auto& r : rows) out.push_back(r.part);
    return out;
  }
  std::int64_t firstId() { return run(store().inboxSizes()).front().id; }
  Unsealed record(const std::string& from = "peer") {
    Unsealed u;
    u.from = from;
    u.wire = "wrem/1:{}";
    u.at = rt::appClock().nowMs();
    return u;
  }

  std::shared_ptr<db::WremDb> db_;
  std::shared_ptr<FakeSeal> seal_;
  std::unique_ptr<VaultRouter> router_;
};

TEST_F(Router, RoutesByKnownChatVaultStateAndWaitingSeals) {
  put("hp", "peer", cardText(card("hp")));
  RouterCard m = card("member");
  put("hg", "group", groupCard({m}));
  put("gonep", "gone", "{}");
  put("goneg", "gone", R"({"g":1})");
  run(router_->load());
  EXPECT_TRUE(router_->loaded());
  EXPECT_FALSE(router_->sealedWaiting());
  const VaultRouter::HiddenTest none;
  auto hiddenX = [](const std::string& c) { return c == "x"; };
  EXPECT_EQ(router_->route("hp", std::nullopt, none, false), RouteTo::sealed);
  EXPECT_EQ(router_->route("hp", std::nullopt, none, true), RouteTo::vault);
  EXPECT_EQ(router_->route("hp", std::string(""), none, false), RouteTo::sealed) << "an empty group is none";
  EXPECT_EQ(router_->route("member", std::nullopt, none, false), RouteTo::sealed);
  EXPECT_EQ(router_->route("someone", std::string("hg"), none, true), RouteTo::vault);
  EXPECT_EQ(router_->route("gonep", std::nullopt, hiddenX, true), RouteTo::dropped);
  EXPECT_EQ(router_->route("any", std::string("goneg"), none, true), RouteTo::dropped);
  EXPECT_EQ(router_->route("x", std::nullopt, hiddenX, true), RouteTo::vault);
  EXPECT_EQ(router_->route("x", std::nullopt, hiddenX, false), RouteTo::everyday);
  EXPECT_EQ(router_->route("y", std::nullopt, hiddenX, true), RouteTo::everyday);
  EXPECT_TRUE(router_->keeps("gonep"));
  EXPECT_EQ(router_->ids(), (std::set<std::string>{"hp", "member", "gonep"}));
  EXPECT_EQ(router_->hiddenChats().size(), 2u);

  // With seals waiting, the open vault's chats still go to the inbox.
  run(router_->start("pub"));
  ASSERT_TRUE(run(router_->seal(record("hp"), std::string("uid1"), std::nullopt)));
  EXPECT_TRUE(router_->sealedWaiting());
  EXPECT_EQ(router_->route("hp", std::nullopt, none, true), RouteTo::sealed);
}

TEST_F(Router, ListeningSkipsLongBlockedCardsAndMarksAreTrimmedLowerCase) {
  const std::int64_t now = rt::appClock().nowMs();
  RouterCard b16 = card("b16");
  b16.blocked = true;
  b16.blockFrom = now - 16 * kDayMs;
  RouterCard b14 = card("b14");
  b14.blocked = true;
  b14.blockFrom = now - 14 * kDayMs;
  RouterCard bnone = card("bnone");
  bnone.blocked = true;
  put("b16", "peer", cardText(b16));
  put("b14", "peer", cardText(b14));
  put("bnone", "peer", cardText(bnone));
  run(router_->load());
  const auto listen = router_->listenFor();
  EXPECT_FALSE(listen.count(b16.xpub));
  EXPECT_EQ(listen.at(b14.xpub), "b14");
  EXPECT_EQ(listen.at(bnone.xpub), "bnone");
  EXPECT_TRUE(router_->blocks("b14"));
  EXPECT_TRUE(router_->hidesKey(b14.xpub));
  EXPECT_FALSE(router_->hidesKey(""));

  run(router_->markKey("  ABCDEF  ", true));
  EXPECT_TRUE(router_->keyBlocked("abcdef"));
  EXPECT_TRUE(router_->keyBlocked(" AbcDef"));
  run(router_->markKey("abcdef", false));
  EXPECT_FALSE(router_->keyBlocked("abcdef"));
}

TEST_F(Router, ForgettingADestroyedVaultLeavesDroppedChatsAndOrphanKeys) {
  put("hp", "peer", cardText(card("hp")));
  put("hg", "group", groupCard({card("m1"), card("m2")}));
  run(router_->start("pub"));
  run(router_->markKey("K1", true));
  run(router_->markTomb("t1", true));
  run(router_->queueSeatGone("p", "k"));
  run(router_->forget());
  EXPECT_FALSE(router_->vaultPub());
  EXPECT_EQ(router_->route("hp", std::nullopt, {}, false), RouteTo::dropped);
  EXPECT_EQ(router_->route("m1", std::nullopt, {}, false), RouteTo::dropped);
  EXPECT_EQ(router_->route("x", std::string("hg"), {}, false), RouteTo::dropped);
  EXPECT_TRUE(router_->keyBlockedUnseen("k1", true)) << "an orphan stays refused with a new vault open";
  EXPECT_FALSE(router_->tombed("t1"));
  EXPECT_TRUE(run(router_->seatsGone()).empty());
  run(router_->markKey("k1", false));
  EXPECT_TRUE(router_->keyBlockedUnseen("k1", false)) << "an orphan is not removed by unmarking";
  run(router_->remark({"K1"}, {}));
  EXPECT_FALSE(router_->orphanKeys().count("k1")) << "remark makes a wanted orphan a normal mark";
  EXPECT_TRUE(router_->keyBlocked("k1"));
  EXPECT_FALSE(router_->keyBlockedUnseen("k1", true));

  // remark with empty lists deletes the normal marks and keeps the orphans.
  run(router_->markKey("k2", true));
  put("key:k3", "key", R"({"g":1})");
  run(router_->remark({}, {}));
  EXPECT_FALSE(router_->keyBlocked("k1"));
  EXPECT_FALSE(router_->keyBlocked("k2"));
  EXPECT_TRUE(router_->keyBlocked("k3"));
}

TEST_F(Router, RetiringKeepsTheChatsAndOrphansButNotTheVaultsMarks) {
  put("hp", "peer", cardText(card("hp")));
  put("key:orph", "key", R"({"g":1})");
  run(router_->start("pub"));
  run(router_->markTomb("t", true));
  ASSERT_TRUE(run(router_->seal(record(), std::nullopt, std::nullopt)));
  run(router_->retire());
  EXPECT_FALSE(router_->vaultPub());
  EXPECT_FALSE(router_->sealedWaiting());
  EXPECT_EQ(run(store().inboxCount()), 0);
  EXPECT_FALSE(router_->tombed("t"));
  EXPECT_TRUE(router_->keyBlocked("orph"));
  EXPECT_NE(router_->cardOf("hp"), nullptr);
}

TEST_F(Router, RecardLeavesMovingCardsAndKeepsTheFirstTime) {
  put("moving", "peer", hidingCard(cardText(card("moving")), {"media/a.jpg"}), 5);
  put("same", "peer", cardText(card("same")), 7);
  put("dropped", "gone", "{}", 9);
  run(router_->load());
  ASSERT_EQ(router_->pending().size(), 1u);
  EXPECT_EQ(router_->pending()[0].paths, (std::vector<std::string>{"media/a.jpg"}));
  EXPECT_TRUE(router_->pending()[0].into);

  RouterCard changed = card("same");
  changed.onion = "new.onion";
  RouterCard member = card("dropped");
  run(router_->recard({{"moving", {"peer", cardText(card("moving", std::string(64, 'f')))}},
                       {"same", {"peer", cardText(changed)}},
                       {"grp", {"group", groupCard({member})}}}));
  auto rows = run(store().hidden());
  std::map<std::string, db::Row> byId;
  for (auto& r : rows) byId[r["chat_id"].text()] = r;
  EXPECT_NE(byId["moving"]["card"].text().find("\"mv\""), std::string::npos);
  EXPECT_EQ(byId["same"]["at"].intOr(0), 7);
  EXPECT_NE(byId["same"]["card"].text().find("new.onion"), std::string::npos);
  EXPECT_FALSE(byId.count("dropped")) << "a dropped member of a hidden group is no longer dropped";
  EXPECT_TRUE(byId.count("grp"));

  run(router_->flag("moving", std::string("bk"), {"media/b.jpg"}));
  ASSERT_EQ(router_->pending().size(), 1u);
  EXPECT_FALSE(router_->pending()[0].into);
  run(router_->flag("moving", std::nullopt, {}));
  EXPECT_TRUE(router_->pending().empty());
  run(router_->unlist({"same", "grp"}));
  EXPECT_EQ(router_->cardOf("same"), nullptr);
}

TEST_F(Router, QueuesStoreEachEntryOnce) {
  run(router_->queueSeatGone("p", "k"));
  run(router_->queueSeatGone("p", "k"));
  run(router_->queueSeatGone("q", "k"));
  EXPECT_EQ(run(router_->seatsGone()).size(), 2u);
  run(router_->queueTombGone("t"));
  run(router_->queueTombGone("t"));
  EXPECT_EQ(run(router_->tombsGone()), (std::vector<std::string>{"t"}));
  run(router_->clearTombsGone());
  run(router_->clearSeatsGone());
  EXPECT_TRUE(run(router_->tombsGone()).empty());
  EXPECT_TRUE(run(router_->seatsGone()).empty());
}

TEST_F(Router, SealingNeedsAVaultKeyAndTheSealer) {
  EXPECT_FALSE(run(router_->seal(record(), std::string("u"), std::nullopt)));
  EXPECT_EQ(run(store().inboxCount()), 0);
  run(router_->start("pub"));
  seal_->refuse = true;
  EXPECT_FALSE(run(router_->seal(record(), std::string("u"), std::nullopt)));
  seal_->refuse = false;
  Unsealed bd = record();
  bd.blockedDrop = "b1";
  ASSERT_TRUE(run(router_->seal(bd, std::string("b1"), std::nullopt)));
  ASSERT_TRUE(run(router_->seal(record(), std::string("k"), std::int64_t{3}, true)));
  ASSERT_TRUE(run(router_->seal(record(), std::string("m"), std::int64_t{2})));
  EXPECT_EQ(parts(), (std::vector<std::optional<std::int64_t>>{-1, -2, 2}));
  EXPECT_TRUE(run(router_->sealedHas("m", std::int64_t{2})));
  EXPECT_FALSE(run(router_->sealedHas("m", std::nullopt))) << "a whole-entry test does not match a part";
  EXPECT_EQ(run(router_->sealedParts("m")), 1);
  EXPECT_EQ(router_->sealCount(), 3);
}

TEST_F(Router, TheInboxKeepsWithinItsLimits) {
  run(router_->start("pub"));
  // 5,000 ordinary entries, one more: the oldest goes.
  fill(5000, std::nullopt);
  const std::int64_t oldest = firstId();
  EXPECT_TRUE(run(router_->seal(record(), std::string("n"), std::nullopt)));
  EXPECT_EQ(run(store().inboxCount()), 5000);
  EXPECT_NE(firstId(), oldest);
  run(store().inboxClear());

  // 2,001 markers far within the limits: the oldest marker goes.
  fill(2000, std::int64_t{-1});
  Unsealed bd = record();
  bd.blockedDrop = "x";
  EXPECT_TRUE(run(router_->seal(bd, std::string("x"), std::nullopt)));
  EXPECT_EQ(run(store().inboxCount()), 2000);
  run(store().inboxClear());

  // 600 keep entries and 4,500 newer ordinary ones: the 100 oldest keep entries go.
  fill(599, std::int64_t{-2});
  EXPECT_TRUE(run(router_->seal(record(), std::string("k"), std::nullopt, true)));
  fill(4500, std::nullopt);
  EXPECT_TRUE(run(router_->seal(record(), std::string("o"), std::nullopt)));
  auto p = parts();
  EXPECT_EQ(p.size(), 5000u);
  EXPECT_EQ(std::count(p.begin(), p.end(), std::optional<std::int64_t>(-2)), 500);
  EXPECT_EQ(std::count(p.begin(), p.end(), std::nullopt), 4500);
  run(store().inboxClear());

  // 4,998 ordinary, 2 keep, 1 more ordinary: an ordinary one goes, not a keep entry.
  fill(4998, std::nullopt);
  fill(2, std::int64_t{-2});
  EXPECT_TRUE(run(router_->seal(record(), std::string("z"), std::nullopt)));
  p = parts();
  EXPECT_EQ(std::count(p.begin(), p.end(), std::optional<std::int64_t>(-2)), 2);
  EXPECT_EQ(p.size(), 5000u);
}

TEST_F(Router, AnEntryLargerThanTheLimitIsDeletedAtOnce) {
  VaultRouter small(store(), seal_, 5000, 100);
  run(small.start("pub"));
  Unsealed big = record();
  big.wire = std::string(200, 'w');
  EXPECT_FALSE(run(small.seal(big, std::string("big"), std::nullopt)));
  EXPECT_EQ(run(store().inboxCount()), 0);
}

TEST_F(Router, OpeningTheOldestGivesRecordsAndClearsTheWaitingFlagOnlyWhenNothingLanded) {
  run(router_->start("pub"));
  Unsealed u = record("p1");
  u.wrappedAt = 5;
  u.reached = std::make_pair<std::int64_t, std::int64_t>(1, 9);
  u.receipt = "rc1";
  u.fromDevice = true;
  ASSERT_TRUE(run(router_->seal(u, std::string("a"), std::nullopt)));
  // An entry the sealer cannot open reads as none.
  run(store().inboxAdd(std::string("junk"), std::nullopt, db::Blob{1, 2, 3}, 1));
  auto batch = run(router_->openOldest(rt::SecureString("priv"), 0));
  ASSERT_EQ(batch.size(), 2u);
  ASSERT_TRUE(batch[0].second);
  EXPECT_EQ(*batch[0].second, u);
  EXPECT_FALSE(batch[1].second);
  EXPECT_TRUE(run(router_->openOldest(rt::SecureString("priv"), batch[1].first)).empty());
  EXPECT_FALSE(router_->sealedWaiting());

  // A seal that lands while the inbox is read keeps the flag set.
  ASSERT_TRUE(run(router_->seal(record(), std::string("b"), std::nullopt)));
  const std::int64_t last = run(store().inboxSizes()).back().id;
  seal_->duringOpen = nullptr;
  auto t = router_->openOldest(rt::SecureString("priv"), last);
  auto landing = router_->seal(record(), std::string("c"), std::nullopt);
  run(t);
  run(landing);
  EXPECT_TRUE(router_->sealedWaiting());
}

TEST_F(Router, AnOpeningThatAnswersAnotherCountIsAnErrorAndDeletesNothing) {
  run(router_->start("pub"));
  ASSERT_TRUE(run(router_->seal(record(), std::string("a"), std::nullopt)));
  ASSERT_TRUE(run(router_->seal(record(), std::string("b"), std::nullopt)));
  seal_->shortAnswer = true;
  EXPECT_EQ(errorOf(router_->openOldest(rt::SecureString("priv"), 0)), "vault open: count");
  EXPECT_EQ(run(store().inboxCount()), 2);
  EXPECT_TRUE(router_->sealedWaiting());
}

TEST_F(Router, OpenedRecordsAreCheckedMemberByMember) {
  auto of = [](const std::string& json) {
    return unsealedOf(rt::SecureString(rt::toBase64(rt::bytesOf(json))));
  };
  EXPECT_FALSE(of(R"({"w":"x","at":1})"));
  EXPECT_FALSE(of(R"({"f":"p","w":"x","at":"1"})"));
  EXPECT_FALSE(of("[]"));
  EXPECT_FALSE(unsealedOf(rt::SecureString("!!")));
  EXPECT_FALSE(unsealedOf(std::nullopt));
  auto u = of(R"({"f":"p","w":"x","bp":1,"at":7,"rs":2,"kc":1,"rc":5,"rf":3,"rl":9,"rh":4,"fd":1})");
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->backPair);
  EXPECT_FALSE(u->resend) << "flags count only when 1";
  EXPECT_TRUE(u->keyChanged);
  EXPECT_FALSE(u->receipt) << "rc must be a text";
  EXPECT_EQ(u->resendRef, 3);
  EXPECT_FALSE(u->reached) << "rh below rl gives no range";
  Unsealed r;
  r.from = "p";
  r.resend = true;
  r.keyChanged = true;
  r.blockedDrop = "b";
  EXPECT_EQ(sealedRecordJson(r), R"({"f":"p","w":"","bp":0,"at":0,"rs":1,"kc":1,"bd":"b"})");
}

TEST_F(Router, ScrubbingACopyEmptiesTheRouterTablesAndNamesTheHiddenChats) {
  auto d = h();
  EXPECT_TRUE(run(scrubHidden(d)).empty());
  put("hp", "peer", cardText(card("hp")));
  put("hg", "group", groupCard({card("m")}));
  run(store().putMeta("pub", std::string("k")));
  run(store().inboxAdd(std::string("u"), std::nullopt, db::Blob{1}, 1));
  db::Args s1{std::string("hp"), std::int64_t{1}, db::Value(db::Blob{1})};
  run(d->execute("INSERT INTO sessions (address, device_id, record) VALUES (?, ?, ?)", s1));
  EXPECT_EQ(run(scrubHidden(d)), (std::set<std::string>{"hp", "m"}));
  EXPECT_EQ(run(store().hidden()).size(), 0u);
  EXPECT_FALSE(run(store().meta("pub")));
  EXPECT_EQ(run(store().inboxCount()), 0);
  EXPECT_TRUE(run(d->query("SELECT * FROM sessions WHERE address = 'hp'")).empty());
  EXPECT_TRUE(run(hiddenChatIds(*d)).empty());
}

TEST_F(Router, HiddenChatIdsWithoutTheTableIsEmpty) {
  auto d = h();
  put("hp", "peer", cardText(card("hp")));
  put("key:x", "key", "{}");
  EXPECT_EQ(run(hiddenChatIds(*d)), (std::set<std::string>{"hp"}));
  run(d->execute("DROP TABLE hidden_chats"));
  EXPECT_TRUE(run(hiddenChatIds(*d)).empty());
}

}  // namespace
}  // namespace velmo::vault::test
