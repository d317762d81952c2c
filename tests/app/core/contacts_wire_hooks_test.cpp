// The hooks the contacts layer serves to the other layers: each call reaches
// the unit it belongs to (the contact rows, first contact, the invites, the
// accepting of held arrivals on the right database), and the calls whose units
// are not wired yet still reach the port they wrap.
#include <filesystem>
#include <set>
#include <unistd.h>

#include "app/app_contacts.h"
#include "app/contacts_wire_bundles.h"
#include "app/contacts_wire_heal.h"
#include "app/contacts_wire_heals.h"
#include "app/contacts_wire_receive.h"
#include "contacts/heal.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "app/contacts_wire_hooks.h"
#include "app/db/container.h"
#include "app/db/schema.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/outside_links.h"
#include "runtime/clock.h"
#include "runtime/stores.h"
#include "core_fixture.h"
#include "messaging/not_yet_ports.h"
#include "messaging/row_reach.h"
#include "signal/identity_life.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"
#include "tests/app/db/db_fixture.h"
#include "vault/router.h"
#include "vault/router_card.h"

namespace coretest {

namespace {

using HookNames = std::multiset<std::string>;

template <class T>
auto hookWait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

// Runs a task to its end, whatever it ends in (a stand-in may refuse).
template <class T>
void hookRun(const rt::Task<T>& t) {
  rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(30));
  try {
    t.get();
  } catch (...) {
  }
}

class HookRows final : public messaging::ContactReach {
 public:
  HookNames seen;
  Task<std::optional<messaging::Reach>> reach(std::string) override {
    seen.insert("reach");
    messaging::Reach r;
    r.onion = "from-the-rows.onion";
    return rt::ready(std::optional<messaging::Reach>(r));
  }
  Task<bool> blockedAnywhere(std::string) override { return seen.insert("blockedAnywhere"), rt::ready(true); }
  Task<std::string> peerFcFor(std::string) override { return seen.insert("peerFcFor"), rt::ready(std::string("rows")); }
  Task<std::string> fcNotedFor(std::string) override {
    return seen.insert("fcNotedFor"), rt::ready(std::string("rows"));
  }
  Task<bool> hasFc(std::string) override { return seen.insert("hasFc"), rt::ready(true); }
  bool pairSeen(const std::string&) override { return seen.insert("pairSeen"), true; }
  Task<bool> openerWaits(std::string) override { return seen.insert("openerWaits"), rt::ready(true); }
};

class HookVaultRest final : public vault::FirstContacts {
 public:
  HookNames seen;
  Task<void> retryFirsts() override { return seen.insert("retryFirsts"), rt::ready(); }
  Task<void> trimFirstIn(vault::DbPtr) override { return seen.insert("trimFirstIn"), rt::ready(); }
  Task<void> marksAtOpen(vault::DbPtr) override { return seen.insert("marksAtOpen"), rt::ready(); }
  Task<void> letHeldIn(vault::DbPtr) override { return seen.insert("letHeldIn"), rt::ready(); }
  Task<void> vaultMadeAfterRestore(vault::DbPtr) override { return seen.insert("vaultMadeAfterRestore"), rt::ready(); }
  Task<void> vaultRestoreCut(vault::DbPtr) override { return seen.insert("vaultRestoreCut"), rt::ready(); }
  void forgetPairSeen(std::vector<std::string>) override { seen.insert("forgetPairSeen"); }
  Task<void> forgetPeerFirstContacts(std::set<std::string>) override {
    return seen.insert("forgetPeerFirstContacts"), rt::ready();
  }
  Task<vault::InviteLinks> decoyInvite(vault::DbPtr, vault::QuietIdentity, const rt::SecureString&, bool,
                                       std::int64_t) override {
    seen.insert("decoyInvite");
    return rt::ready(vault::InviteLinks{"decoy-link", std::nullopt});
  }
};

class HookListensRest final : public signal::ChatListens {
 public:
  HookNames seen;
  Task<std::optional<db::Db>> ownerOf(const std::string&) override {
    return seen.insert("ownerOf"), rt::ready(std::optional<db::Db>());
  }
  Task<bool> isBlocked(db::Executor&, const std::string&) override { return rt::ready(false); }
  Task<bool> blockedListens(db::Executor&, const std::string&) override { return rt::ready(false); }
  Task<std::optional<std::string>> contactXPub(db::Executor&, const std::string&) override {
    return rt::ready(std::optional<std::string>());
  }
  Task<std::optional<std::string>> peerXPubOf(const std::string&) override {
    return rt::ready(std::optional<std::string>());
  }
  Task<void> setContactXPub(db::Executor&, const std::string&, const std::string&) override { return rt::ready(); }
  void mapKeyToPeer(const std::string&, const std::string&) override {}
  void listen(int, const std::string&, bool) override {}
  std::optional<std::string> chatInFront() override { return std::nullopt; }
  void tellFirst() override {}
  void retryFirsts() override { seen.insert("retryFirsts"); }
  Task<void> forgetAllFirst() override { return seen.insert("forgetAllFirst"), rt::ready(); }
  bool firstContactLoaded() override { return seen.insert("firstContactLoaded"), false; }
  Task<void> listenFirstContact() override { return seen.insert("listenFirstContact"), rt::ready(); }
  Task<void> forgetOnMove() override { return seen.insert("forgetOnMove"), rt::ready(); }
};

// First-contact keys' neighbours: the developers chat has its card's key.
class HookKeyNeeds final : public contacts::FirstKeyNeeds {
 public:
  std::string devKey = std::string(64, 'd');
  bool quiet() override { return false; }
  bool linkedDevice() override { return false; }
  std::optional<std::string> devCardFc(const std::string& id) override {
    if (id == "dev:m1") return devKey;
    return std::nullopt;
  }
  bool devCardClaim(const std::string&, const std::optional<std::string>&) override { return false; }
  Task<bool> backPairedOrVouched(std::string) override { return rt::ready(false); }
  bool routerKeeps(const std::string&) override { return false; }
  Task<bool> backPaired(std::string) override { return rt::ready(false); }
  void notify() override {}
};

// Accepting's neighbours: records which peers the relay is told about.
class HookAcceptNeeds final : public contacts::AcceptNeeds {
 public:
  std::vector<std::string> told;
  bool quiet() override { return false; }
  bool wipeBegun() override { return false; }
  Task<void> oweAck(std::string) override { return rt::ready(); }
  Task<void> ackOnAccept(std::string) override { return rt::ready(); }
  Task<void> answerHello(std::string) override { return rt::ready(); }
  Task<void> subscribePeer(std::string) override { return rt::ready(); }
  Task<void> relayLeft(std::string peer, std::string what) override {
    told.push_back(peer + " " + what);
    return rt::ready();
  }
  Task<std::optional<std::string>> decrypt(std::string, std::string) override {
    return rt::ready(std::optional<std::string>());
  }
  Task<void> fileArrival(std::string, std::string, std::int64_t) override { return rt::ready(); }
  void bumpRevision(std::string) override {}
  Task<void> refreshContacts() override { return rt::ready(); }
  void notifyListeners() override {}
  Task<void> photoSweep() override { return rt::ready(); }
  bool routesToVault(const std::string&) override { return true; }
  Task<void> markHeldOf(vault::DbPtr) override { return rt::ready(); }
  bool traceOn() override { return false; }
  void trace(const std::string&) override {}
};

// Resends' neighbours: records what goes again; nothing is blocked.
class HookResendNeeds final : public contacts::ResendNeeds {
 public:
  std::vector<std::string> went;
  Task<bool> blockedIn(contacts::RestoreDb, std::string) override { return rt::ready(false); }
  Task<bool> blockedAnywhere(std::string) override { return rt::ready(false); }
  Task<bool> keyChanged(contacts::RestoreDb, std::string) override { return rt::ready(false); }
  Task<std::int64_t> resendUndelivered(contacts::RestoreDb, std::string peer, std::int64_t start) override {
    went.push_back(peer + " from " + std::to_string(start));
    return rt::ready(std::int64_t{0});
  }
  Task<std::int64_t> requeueTakenSince(contacts::RestoreDb, std::string peer, std::int64_t since) override {
    went.push_back(peer + " taken since " + std::to_string(since));
    return rt::ready(std::int64_t{0});
  }
  void bumpChat(const std::string&) override {}
  void runOutbox() override {}
  contacts::RestoreDb everyday() override { return nullptr; }
  contacts::RestoreDb openVault() override { return nullptr; }
  bool decoyDb(const contacts::RestoreDb&) override { return false; }
  std::string dbFileName(const contacts::RestoreDb&) override { return {}; }
  Task<std::int64_t> requeueGroupTakenSince(contacts::RestoreDb, std::string, std::int64_t, std::int64_t) override {
    return rt::ready(std::int64_t{0});
  }
  bool groupLanesHeld() override { return true; }
  void runGroupControlLanes() override {}
  std::string ownId() override { return {}; }
  Task<std::int64_t> oweGroupTextsAfterRestore(contacts::RestoreDb, std::string, std::int64_t, std::string,
                                               std::int64_t, std::int64_t) override {
    return rt::ready(std::int64_t{0});
  }
  void advanceOwedGroupTick() override {}
  bool torReady() override { return false; }
  void runOwedGroupLane() override {}
  Task<bool> hiddenWhileShut(std::string) override { return rt::ready(false); }
  Task<bool> sealResendOwed(std::string, std::int64_t, std::optional<std::int64_t>) override {
    return rt::ready(false);
  }
};

}  // namespace

class ContactsHooksTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // A state whose contacts layer has the neighbours these tests look at.
    app.reset();
    AppPorts p = ports();
    auto contacts = std::make_shared<ContactsPorts>();
    contacts->first.keys = keyNeeds;
    contacts->accept = acceptNeeds;
    // The root's bundle needs, over this state's heal exchange and outbox.
    contacts->bundle = stateBundleNeeds();
    contacts->resend = resendNeeds;
    p.contacts = contacts;
    app = std::make_unique<AppState>(p);
  }

  std::shared_ptr<HookKeyNeeds> keyNeeds = std::make_shared<HookKeyNeeds>();
  std::shared_ptr<HookAcceptNeeds> acceptNeeds = std::make_shared<HookAcceptNeeds>();
  std::shared_ptr<HookResendNeeds> resendNeeds = std::make_shared<HookResendNeeds>();
};

TEST_F(ContactsHooksTest, TheReachTakesRowsForReachAndBlocksAndFirstContactForItsAddresses) {
  auto rows = std::make_shared<HookRows>();
  auto reach = contactsReach(rows);
  const std::string noted(64, 'e');
  hookWait(app->contactsLayer().first().keys().rememberPeerFc("noted-peer-id", noted));

  EXPECT_EQ(hookWait(reach->reach("noted-peer-id"))->onion, "from-the-rows.onion");
  EXPECT_TRUE(hookWait(reach->blockedAnywhere("noted-peer-id")));
  struct Case {
    const char* peer;
    std::string fc, noted;
    bool hasFc;
  } cases[] = {
      {"dev:m1", keyNeeds->devKey, "", true},  // the developer card's key is not a noted one
      {"noted-peer-id", noted, noted, true},
      {"unknown-peer-id", "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hookWait(reach->peerFcFor(c.peer)), c.fc) << c.peer;
    EXPECT_EQ(hookWait(reach->fcNotedFor(c.peer)), c.noted) << c.peer;
    EXPECT_EQ(hookWait(reach->hasFc(c.peer)), c.hasFc) << c.peer;
    EXPECT_FALSE(reach->pairSeen(c.peer)) << c.peer;
    // No open row of the peer's invite (the invites' rows are not wired here).
    EXPECT_FALSE(hookWait(reach->openerWaits(c.peer))) << c.peer;
  }
  EXPECT_EQ(rows->seen, (HookNames{"reach", "blockedAnywhere"}));
}

TEST_F(ContactsHooksTest, TheUpkeepIsWhollyTheLayers) {
  auto upkeep = contactsUpkeep();
  hookRun(upkeep->askToStartAfresh("peer-one"));
  hookRun(upkeep->healSession("peer-one"));
  upkeep->wantHeal("peer-one");
  hookRun(upkeep->sendBundleCtl("peer-one", true));
  hookRun(upkeep->sendHellosOwed(true));
  hookRun(upkeep->keepMyInvitesDue());
  hookRun(upkeep->drainAcks());
  hookRun(upkeep->maybeRepoint());
  // No acknowledgement is backing off: none removed.
  EXPECT_EQ(upkeep->clearAckBackoffs(std::nullopt), 0);
  EXPECT_EQ(upkeep->clearAckBackoffs(std::string("peer-one")), 0);
  // The heal calls reached the layer's exchange: the ask is noted there, and
  // with no session or card behind its stand-in neighbours nothing is sent or rebuilt.
  EXPECT_TRUE(app->contactsLayer().heal().healAskedAt().count("peer-one"));
  EXPECT_FALSE(hookWait(upkeep->askToStartAfresh("peer-two")));
  EXPECT_FALSE(hookWait(upkeep->healSession("peer-two")));
  EXPECT_FALSE(app->contactsLayer().heal().healAskedAt().count("peer-two"));
  // The layer's bundle exchange has no reach behind its stand-in: no card goes.
  EXPECT_FALSE(hookWait(upkeep->sendBundleCtl("peer-two", false)));
  // The passes are the layer's bundle exchange's: with no restored session in
  // the main store none runs (the next pass is not even scheduled) and no ask is pending.
  hookWait(upkeep->askAfresh());
  EXPECT_EQ(app->contactsLayer().bundles().nextAfreshAt(), 0);
  EXPECT_FALSE(upkeep->pendingAsk("peer-one").has_value());
  EXPECT_FALSE(rt::isNotYet(*upkeep));
}

TEST_F(ContactsHooksTest, ListeningOnFirstContactIsTheLayersAndTheRestStaysWithThePortItWraps) {
  auto rest = std::make_shared<HookListensRest>();
  auto listens = contactsChatListens(rest);
  EXPECT_FALSE(listens->firstContactLoaded());
  hookRun(app->contactsLayer().first().loadFirstContact());
  EXPECT_TRUE(listens->firstContactLoaded()) << "first contact's own loaded state";
  listens->retryFirsts();
  hookRun(listens->forgetAllFirst());
  hookRun(listens->listenFirstContact());
  hookRun(listens->forgetOnMove());
  settle();
  EXPECT_EQ(rest->seen, (HookNames{"forgetOnMove"}));

  // The state puts it between the identities' life and the listening it had.
  EXPECT_TRUE(signal::IdentityLife::instance().usedPorts().listens->firstContactLoaded());
  // The store's pre-key hook asks the invites; no state, no wait.
  auto& main = signal::SignalSession::main();
  ASSERT_TRUE(main.openerWentRecently);
  EXPECT_FALSE(hookWait(main.openerWentRecently("peer-one")));
  app.reset();
  EXPECT_FALSE(hookWait(main.openerWentRecently("peer-one")));
  app = std::make_unique<AppState>(ports());
}

TEST_F(ContactsHooksTest, OutsideLinksGoThroughTheLayersOwnIntake) {
  EXPECT_EQ(&appOutsideLinks(), &app->contactsLayer().outsideLinks());
  EXPECT_FALSE(rt::isNotYet(*contactsFirstContact()));
}

class ContactsHooksDbTest : public ContactsHooksTest {
 protected:
  void SetUp() override {
    ContactsHooksTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("velmo-core-hooks-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
  }
  void TearDown() override {
    settle();
    db::setCurrentSession(db::Session::plain(db::liveDb()));
    if (vault) hookWait(vault->close());
    hookWait(db::liveDb()->close());
    ContactsHooksTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // An accepted contact with one held arrival.
  static void holdFrom(db::WremDb& d, const std::string& id) {
    db::Db conn = hookWait(d.open());
    const std::string key(64, id[0]);
    db::Args contact{id, id + ".onion", key, std::int64_t(0), std::int64_t(0)};
    hookWait(conn->execute(
        "INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen) VALUES (?, ?, ?, ?, ?)", contact));
    db::Args held{id, std::string("cipher"), std::int64_t(1)};
    hookWait(conn->execute("INSERT INTO held_onion (peer_id, cipher, at) VALUES (?, ?, ?)", held));
  }

  std::filesystem::path dir;
  std::shared_ptr<db::WremDb> vault;
};

// A contact added a moment ago is listened to at once: the identities' life
// finds the container holding its row, its block and its key there.
TEST_F(ContactsHooksDbTest, ListeningReadsTheContactInTheContainerThatHoldsIt) {
  holdFrom(*db::liveDb(), "everyday-peer");
  holdFrom(*db::liveDb(), "blocked-peer");
  vault = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, '7')));
  holdFrom(*vault, "vault-peer");
  db::Db live = hookWait(db::liveDb()->open());
  db::Db hidden = hookWait(vault->open());
  hookWait(live->execute("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'blocked-peer'"));
  db::setCurrentSession(hookWait(db::Session::withVault(db::liveDb(), vault)));
  auto listens = contactsChatListens(std::make_shared<HookListensRest>());

  EXPECT_EQ(hookWait(listens->ownerOf("everyday-peer")), live);
  EXPECT_EQ(hookWait(listens->ownerOf("vault-peer")), hidden);
  EXPECT_FALSE(hookWait(listens->ownerOf("nobody")).has_value());

  EXPECT_EQ(hookWait(listens->contactXPub(*live, "everyday-peer")), std::string(64, 'e'));
  EXPECT_FALSE(hookWait(listens->contactXPub(*live, "vault-peer")).has_value()) << "the row is in the vault";
  hookWait(listens->setContactXPub(*hidden, "vault-peer", std::string(64, 'a')));
  EXPECT_EQ(hookWait(listens->contactXPub(*hidden, "vault-peer")), std::string(64, 'a'));

  EXPECT_FALSE(hookWait(listens->isBlocked(*live, "everyday-peer")));
  EXPECT_TRUE(hookWait(listens->isBlocked(*live, "blocked-peer")));
  // A block listens for fifteen days after it began, then no more.
  EXPECT_FALSE(hookWait(listens->blockedListens(*live, "blocked-peer")));
  const std::int64_t now = rt::appClock().nowMs();
  db::Args span{std::string("blocked-peer"), now - 86'400'000};
  hookWait(live->execute("INSERT INTO block_spans (peer_id, from_at) VALUES (?, ?)", span));
  EXPECT_TRUE(hookWait(listens->blockedListens(*live, "blocked-peer")));
  EXPECT_FALSE(hookWait(listens->blockedListens(*live, "everyday-peer")));
}

TEST_F(ContactsHooksDbTest, HeldArrivalsAreLetInFromTheLiveDatabaseAtBootAndFromTheVaultItIsGiven) {
  holdFrom(*db::liveDb(), "everyday-peer");
  vault = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, '7')));
  holdFrom(*vault, "vault-peer");
  db::setCurrentSession(hookWait(db::Session::withVault(db::liveDb(), vault)));

  hookWait(contactsFirstContact()->letHeldIn());
  EXPECT_EQ(acceptNeeds->told, (std::vector<std::string>{"everyday-peer mark"}));

  acceptNeeds->told.clear();
  auto rest = std::make_shared<HookVaultRest>();
  auto firsts = contactsVaultFirsts(rest);
  hookWait(firsts->letHeldIn(vault));
  EXPECT_EQ(acceptNeeds->told, (std::vector<std::string>{"vault-peer mark"}));

  // The vault's other first-contact calls: the layer's, or the port it wraps.
  hookRun(firsts->retryFirsts());
  hookRun(firsts->trimFirstIn(vault));
  firsts->forgetPairSeen({"vault-peer"});
  hookRun(firsts->forgetPeerFirstContacts({"vault-peer"}));
  hookRun(firsts->marksAtOpen(vault));
  hookRun(firsts->vaultMadeAfterRestore(vault));
  hookRun(firsts->vaultRestoreCut(vault));
  EXPECT_EQ(hookWait(firsts->decoyInvite(vault, {}, rt::SecureString("x"), false, 0)).first, "decoy-link");
  settle();
  EXPECT_EQ(rest->seen, (HookNames{"marksAtOpen", "decoyInvite"}));
}

// The passes' reads over the everyday database and the open vault: the ids
// not to ask (contacts not accepted, blocked ids) and the contacts to visit
// come from both, the vault that is the everyday database is read once, and
// a database that does not read leaves the other's ids.
TEST_F(ContactsHooksDbTest, AfreshPassesReadTheEverydayAndTheOpenVaultsRows) {
  const auto contact = [](db::WremDb& d, const std::string& id, bool accepted, bool blocked) {
    db::Db conn = hookWait(d.open());
    db::Args a{id, id + ".onion", std::string(64, id[0]), std::int64_t(accepted ? 1 : 0),
               std::int64_t(blocked ? 1 : 0)};
    hookWait(conn->execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, blocked) "
                           "VALUES (?, ?, ?, 0, 0, ?, ?)",
                           a));
  };
  contact(*db::liveDb(), "day-friend", true, false);
  contact(*db::liveDb(), "day-stranger", false, false);
  contact(*db::liveDb(), "day-blocked", true, true);
  vault = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, '7')));
  contact(*vault, "vault-friend", true, false);
  contact(*vault, "vault-stranger", false, false);
  auto needs = stateBundleNeeds();
  const auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };

  db::setCurrentSession(db::Session::plain(db::liveDb()));
  EXPECT_EQ(hookWait(needs->unaskedIds()), (std::set<std::string>{"day-blocked", "day-stranger"}));
  EXPECT_EQ(sorted(hookWait(needs->contactIds())), (std::vector<std::string>{"day-blocked", "day-friend"}));

  db::setCurrentSession(hookWait(db::Session::withVault(db::liveDb(), vault)));
  EXPECT_EQ(hookWait(needs->unaskedIds()), (std::set<std::string>{"day-blocked", "day-stranger", "vault-stranger"}));
  EXPECT_EQ(sorted(hookWait(needs->contactIds())),
            (std::vector<std::string>{"day-blocked", "day-friend", "vault-friend"}));

  // A vault whose rows do not read.
  hookWait(hookWait(vault->open())->execute("DROP TABLE contacts"));
  EXPECT_EQ(hookWait(needs->unaskedIds()), (std::set<std::string>{"day-blocked", "day-stranger"}))
      << "a vault that does not read leaves the everyday ids";
  EXPECT_EQ(sorted(hookWait(needs->contactIds())), (std::vector<std::string>{"day-blocked", "day-friend"}));

  // No store open: no restored session to renew, and no session to ask on.
  EXPECT_FALSE(needs->mainHasRestored());
  for (std::uint32_t bound : {1u, 2u, 1'200'000u}) EXPECT_LT(needs->uniform(bound), bound);
}

// The restore's cuts of a vault: without a restore nothing is written; a
// vault made after one records its cut, and the opening cuts a vault once per
// restore (the device tables emptied, the cut recorded).
TEST_F(ContactsHooksDbTest, TheVaultIsCutOncePerRestoreAndAVaultMadeAfterOneIsNeverCut) {
  vault = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, '7')));
  db::Db h = hookWait(vault->open());
  auto firsts = contactsVaultFirsts(std::make_shared<HookVaultRest>());
  const auto cutOf = [&] { return hookWait(db::metaGet(*h, "restore_cut")); };
  auto prefs = rt::waitFor(rt::Preferences::instance());
  rt::waitFor(prefs->remove("restore.cut"));

  hookWait(firsts->vaultMadeAfterRestore(vault));
  hookWait(firsts->vaultRestoreCut(vault));
  EXPECT_EQ(cutOf(), std::nullopt) << "no restore, no cut";

  rt::waitFor(prefs->setInt("restore.cut", 1'700'000'000'000));
  hookWait(firsts->vaultRestoreCut(vault));
  EXPECT_EQ(cutOf(), std::optional<std::string>("1700000000000"));

  rt::waitFor(prefs->setInt("restore.cut", 1'700'000'500'000));
  hookWait(firsts->vaultMadeAfterRestore(vault));
  EXPECT_EQ(cutOf(), std::optional<std::string>("1700000500000")) << "a new vault records the restore it follows";
  rt::waitFor(prefs->remove("restore.cut"));
}

// The restore's settling at boot over the live database: a "pool" identity is
// retired and nothing more; a retired row is left as it was; an identity whose
// store does not open (a damaged key) makes both answers false, so the
// follow-up runs again at the next start.
TEST_F(ContactsHooksDbTest, SettlingAfterARestoreRetiresPoolIdentitiesAndOwesWhatDidNotOpen) {
  db::Db conn = hookWait(db::liveDb()->open());
  const auto identity = [&](std::int64_t id, const char* kind, std::optional<std::int64_t> retired) {
    db::Args a{id, std::string(kind), db::Value(db::Blob{1, 2, 3}), std::int64_t(7), std::int64_t(0),
               retired ? db::Value(*retired) : db::Value(nullptr)};
    hookWait(conn->execute(
        "INSERT INTO identities (id, kind, x_priv, reg_id, created_at, retired_at) VALUES (?, ?, ?, ?, ?, ?)", a));
  };
  identity(3, "pool", std::nullopt);
  identity(4, "door", 5);
  identity(6, "door", std::nullopt);
  auto boot = restoreSignalBoot(nullptr);
  EXPECT_FALSE(hookWait(boot->markRestoredIdentities(std::nullopt)));
  EXPECT_FALSE(hookWait(boot->afterRestore()));
  std::map<std::int64_t, std::optional<std::int64_t>> retired;
  for (const auto& r : hookWait(signal::identityRows(*conn))) retired[r.id] = r.retiredAt;
  ASSERT_EQ(retired.size(), 3u);
  EXPECT_TRUE(retired[3].has_value()) << "the pool identity is retired";
  EXPECT_EQ(retired[4], std::optional<std::int64_t>(5));
  EXPECT_FALSE(retired[6].has_value());
  // Linked devices are not there yet: the devices port still counts as their stand-in.
  EXPECT_TRUE(rt::isNotYet(*restoreDevices(nullptr)));
}

// The reach of a chat hidden in the shut vault: no contact row in any open
// database, so the router's card answers, with no database to hold it.
class ContactsHooksRouterTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    d = freshDb(db::WremContainer::vault());
    auto h = db::test::run(d->open());
    db::test::run(db::routerTables(*h));
  }
  void hide(const std::string& id, bool blocked) {
    vault::RouterCard c;
    c.id = id;
    c.onion = id + "-hidden.onion";
    c.xpub = std::string(64, id[0]);
    c.backPaired = true;
    c.blocked = blocked;
    if (blocked) c.blockFrom = 1;
    db::test::run(vault::SqlRouterStore([db = d] { return db->open(); }).putHidden(id, "peer", vault::peerCard(c), 1));
  }
  std::shared_ptr<db::WremDb> d;
};

TEST_F(ContactsHooksRouterTest, AHiddenChatIsReachedAndBlockedByItsRouterCard) {
  hide("open-hidden", false);
  hide("blocked-hidden", true);
  vault::VaultRouter router(vault::SqlRouterStore([db = d] { return db->open(); }), nullptr);
  db::test::run(router.load());
  auto containers = routerCardContainers(std::make_shared<messaging::NotYetContainers>(),
                                         [&]() -> const vault::VaultRouter& { return router; });
  auto reach = contactsReach(std::make_shared<messaging::RowContactReach>(
      []() -> db::SessionPtr { return nullptr; }, containers));

  struct Case {
    const char* peer;
    bool reached, blocked;
  } cases[] = {{"open-hidden", true, false}, {"blocked-hidden", true, true}, {"not-hidden-at-all", false, false}};
  for (const Case& c : cases) {
    const std::optional<messaging::Reach> r = db::test::run(reach->reach(c.peer));
    ASSERT_EQ(r.has_value(), c.reached) << c.peer;
    if (r) {
      EXPECT_EQ(r->onion, std::string(c.peer) + "-hidden.onion");
      EXPECT_EQ(r->xpub, std::string(64, c.peer[0]));
      EXPECT_TRUE(r->backPaired);
      EXPECT_FALSE(r->bundle.has_value());
      EXPECT_EQ(r->on, nullptr);
    }
    EXPECT_EQ(db::test::run(reach->blockedAnywhere(c.peer)), c.blocked) << c.peer;
  }
}

// The bundle exchange's neighbours share the heal exchange's maps of the
// running layer: one minute per control key, an ask taken once, the peers
// asked first, and heal frames told from cards.
TEST_F(ContactsHooksTest, BundleNeedsShareTheHealExchangesMapsOfTheLayer) {
  auto needs = stateBundleNeeds();
  contacts::HealExchange& heal = app->contactsLayer().heal();
  const std::int64_t t = 1'700'000'000'000;
  struct Sent {
    const char* key;
    std::int64_t at;
    bool goes;
  } sends[] = {
      {"peer-one:true", t, true},
      {"peer-one:true", t + contacts::kBundleCtlGapMs - 1, false},
      {"peer-one:false", t + 1, true},  // the other direction keeps its own minute
      {"peer-one:true", t + contacts::kBundleCtlGapMs, true},
  };
  for (const Sent& c : sends) EXPECT_EQ(needs->noteCtlSent(c.key, c.at), c.goes) << c.key << " at " << c.at;
  EXPECT_EQ(heal.healSentAt().at("peer-one:true"), t + contacts::kBundleCtlGapMs);

  EXPECT_FALSE(needs->takeHealAsked("peer-one"));
  heal.wantHeal("peer-one");
  EXPECT_TRUE(needs->takeHealAsked("peer-one"));
  EXPECT_FALSE(needs->takeHealAsked("peer-one")) << "an ask is taken once";

  needs->addAfreshFirst("peer-two");
  EXPECT_EQ(needs->afreshFirst(), std::vector<std::string>{"peer-two"});
  EXPECT_TRUE(heal.afreshFirst().count("peer-two"));
  needs->dropAfreshFirst("peer-two");
  EXPECT_TRUE(heal.afreshFirst().empty());

  const contacts::Bytes frame(40, 0x5a);
  EXPECT_TRUE(needs->isHeal(contacts::healWire(frame)));
  EXPECT_FALSE(needs->isHeal(R"({"wrem_ctl":"bundle","want":true})"));
  EXPECT_FALSE(needs->isHeal("{"));
}

// Sealing's afresh callback gives no card now: the peer's messages wait for
// one and the peer is asked first at the next pass.
TEST_F(ContactsHooksTest, TheAfreshCardHoldsThePeerForACardAndAsksItFirst) {
  auto cards = stateAfreshCards();
  EXPECT_FALSE(rt::isNotYet(*cards));
  EXPECT_FALSE(hookWait(cards->freshCard("peer-three")).has_value());
  EXPECT_TRUE(app->messaging().outbox().waitsForCard("peer-three"));
  EXPECT_TRUE(app->contactsLayer().heal().afreshFirst().count("peer-three"));
}

// A heal's sender is found by the relay key the listening maps to the peer.
TEST_F(ContactsHooksTest, HealNeedsFindThePeerOfARelayKeyInTheListeningMap) {
  auto needs = stateHealNeeds();
  const std::string key(64, 'a');
  EXPECT_FALSE(needs->peerOfRelayKey(key).has_value());
  app->messaging().arrivals().peerOfTag[key] = "peer-four";
  EXPECT_EQ(needs->peerOfRelayKey(key), std::optional<std::string>("peer-four"));
  EXPECT_FALSE(needs->peerOfRelayKey(std::string(64, 'b')).has_value());
}


// Filing's resend after a pairing and the heal exchange's after a restore go
// through the layer's one set of resends: the floor as given, a restore's
// start from its since, and one resend to a peer in two minutes.
TEST_F(ContactsHooksTest, FilingAndHealResendsShareTheLayersResendsAndTheirThrottle) {
  auto arrivals = contactsArrivals();
  auto heal = stateHealNeeds();
  const std::int64_t now = rt::appClock().nowMs();
  // Ten days back: older than the week, inside the month, so it is the start itself.
  const std::int64_t since = now - 10 * 86'400'000LL;
  hookRun(arrivals->resendTo(nullptr, "peer-five", now - 1000));
  hookRun(heal->resendTo(nullptr, "peer-five", since));  // within two minutes of the first
  hookRun(heal->resendTo(nullptr, "peer-six", since));
  EXPECT_EQ(resendNeeds->went,
            (std::vector<std::string>{"peer-five from " + std::to_string(now - 1000),
                                      "peer-six from " + std::to_string(since),
                                      "peer-six taken since " + std::to_string(since)}));
}

}  // namespace coretest

