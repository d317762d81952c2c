#include "app/contacts_wire_hooks.h"

#include <algorithm>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/restore_rows.h"
#include "app/db/session.h"
#include "app/not_yet_ports.h"
#include "app/db/wrem_db.h"
#include "contacts/heal.h"
#include "contacts/restore_follow.h"
#include "engine/not_yet_ports.h"
#include "messaging/not_yet_ports.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "signal/not_yet_ports.h"
#include "signal/signal_session.h"
#include "vault/not_yet_ports.h"
#include "vault/router.h"

namespace velmo::app {

using rt::Task;
using DbPtr = std::shared_ptr<db::WremDb>;

namespace {

AppContacts& hooksLayer() { return appState().contactsLayer(); }

// ---- messaging ---------------------------------------------------------------------------------

class RouterCardContainers final : public messaging::Containers {
 public:
  using RouterOf = std::function<const vault::VaultRouter&()>;
  RouterCardContainers(std::shared_ptr<messaging::Containers> rest, RouterOf router)
      : rest_(std::move(rest)), router_(std::move(router)) {}

  // A hidden chat's card while the vault is shut: its onion address, keys and
  // whether it paired back.
  Task<std::optional<messaging::RouterCard>> cardOf(std::string peer) override {
    const vault::RouterCard* held = router_().cardOf(peer);
    if (!held) return rt::ready(std::optional<messaging::RouterCard>());
    messaging::RouterCard card;
    card.id = held->id;
    card.onion = held->onion;
    card.x = held->xpub;
    card.hasVk = held->verifiedKey.has_value();
    card.vk = held->verifiedKey.value_or("");
    card.backPaired = held->backPaired;
    return rt::ready(std::optional<messaging::RouterCard>(std::move(card)));
  }
  Task<bool> routerBlocks(std::string peer) override { return rt::ready(router_().blocks(peer)); }

  bool everydayQuiet() override { return rest_->everydayQuiet(); }
  bool quietNow() override { return rest_->quietNow(); }
  messaging::DbPtr openVault() override { return rest_->openVault(); }
  Task<std::optional<bool>> quietRead() override { return rest_->quietRead(); }
  Task<bool> pinTableKept() override { return rest_->pinTableKept(); }
  bool routerKeeps(const std::string& peer) override { return rest_->routerKeeps(peer); }
  Task<bool> seal(std::string id, messaging::Unsealed note) override {
    return rest_->seal(std::move(id), std::move(note));
  }
  Task<bool> sealedHas(std::string id) override { return rest_->sealedHas(std::move(id)); }
  Task<void> refreshHiddenCards() override { return rest_->refreshHiddenCards(); }
  bool isHidden(const std::string& peer) override { return rest_->isHidden(peer); }

 private:
  std::shared_ptr<messaging::Containers> rest_;
  RouterOf router_;
};

class ContactsReach final : public messaging::ContactReach {
 public:
  explicit ContactsReach(std::shared_ptr<messaging::ContactReach> rows) : rows_(std::move(rows)) {}

  Task<std::optional<messaging::Reach>> reach(std::string peer) override { return rows_->reach(std::move(peer)); }
  Task<bool> blockedAnywhere(std::string peer) override { return rows_->blockedAnywhere(std::move(peer)); }
  Task<std::string> peerFcFor(std::string peer) override { return hooksLayer().first().peerFcFor(std::move(peer)); }
  Task<std::string> fcNotedFor(std::string peer) override { return hooksLayer().first().fcNotedFor(std::move(peer)); }
  Task<bool> hasFc(std::string peer) override { return hooksLayer().first().hasFc(std::move(peer)); }
  bool pairSeen(const std::string& peer) override { return hooksLayer().first().pairSeen(peer); }
  Task<bool> openerWaits(std::string peer) override { return hooksLayer().invites().v4OpenerWaits(std::move(peer)); }

 private:
  std::shared_ptr<messaging::ContactReach> rows_;
};

class ContactsUpkeep final : public messaging::ContactUpkeep {
 public:
  // Served by the contacts layer.
  Task<void> sendHellosOwed(bool due) override { return hooksLayer().helloSender().sendHellosOwed(due); }
  Task<void> keepMyInvitesDue() override { return hooksLayer().invites().keepMyInvitesDue(); }
  Task<void> drainAcks() override { return hooksLayer().first().drainAcks(); }
  int clearAckBackoffs(std::optional<std::string> peer) override {
    return hooksLayer().first().clearAckBackoffs(std::move(peer));
  }
  Task<void> maybeRepoint() override {
    hooksLayer().handle().maybeRepoint();
    return rt::ready();
  }

  // The heal exchange's.
  Task<bool> askToStartAfresh(std::string peer) override {
    return hooksLayer().heal().askToStartAfresh(std::move(peer));
  }
  Task<bool> healSession(std::string peer) override { return hooksLayer().heal().healSession(std::move(peer)); }
  void wantHeal(std::string peer) override { hooksLayer().heal().wantHeal(peer); }
  // The bundle exchange's, with its ask-afresh passes.
  Task<bool> sendBundleCtl(std::string peer, bool want) override {
    return hooksLayer().bundles().sendBundleCtl(std::move(peer), want);
  }
  std::optional<Task<void>> pendingAsk(const std::string& peer) override {
    return hooksLayer().bundles().pendingAsk(peer);
  }
  Task<void> askAfresh() override { return hooksLayer().bundles().askAfresh(); }
};

// ---- Signal ------------------------------------------------------------------------------------

// Installed by the application state: without one (it is going) every call
// goes to rest. Counts as a stand-in while rest does.
class ContactsChatListens final : public signal::ChatListens, public rt::NotYet {
 public:
  explicit ContactsChatListens(std::shared_ptr<signal::ChatListens> rest)
      : rt::NotYet("ChatListens"), rest_(std::move(rest)) {}

  void retryFirsts() override {
    if (AppContacts* c = current()) return c->first().retryFirsts();
    rest_->retryFirsts();
  }
  Task<void> forgetAllFirst() override {
    if (AppContacts* c = current()) return c->first().forgetAllFirst();
    return rest_->forgetAllFirst();
  }
  bool firstContactLoaded() override {
    if (AppContacts* c = current()) return c->first().firstContactLoaded();
    return rest_->firstContactLoaded();
  }
  Task<void> listenFirstContact() override {
    if (AppContacts* c = current()) return c->first().listenFirstContact();
    return rest_->listenFirstContact();
  }

  // The container whose contact rows hold the peer: the one filing picks for
  // it first, then the everyday database and the open vault. A contact added
  // a moment ago is found here, so its lane is listened to at once.
  Task<std::optional<db::Db>> ownerOf(const std::string& peer) override {
    db::SessionPtr s = db::currentSession();
    if (!s) co_return std::nullopt;
    std::vector<DbPtr> dbs;  // each once: filing's pick is one of the other two
    auto add = [&dbs](DbPtr d) {
      if (d && d->isOpen() && std::find(dbs.begin(), dbs.end(), d) == dbs.end()) dbs.push_back(std::move(d));
    };
    if (AppState* app = currentAppState()) add(app->messaging().filing().ownerOf(peer));
    add(s->primary());
    add(s->vault());
    for (const DbPtr& d : dbs) {
      auto reading = d->getContact(peer);
      const std::optional<db::Row> row = co_await reading;
      if (row) co_return d->handleIfOpen();
    }
    co_return std::nullopt;
  }
  Task<bool> isBlocked(db::Executor& ex, const std::string& peer) override {
    const DbPtr d = rowsOf(ex);
    if (!d) co_return true;  // a database that is gone listens to nobody
    auto reading = d->isBlocked(peer);
    co_return co_await reading;
  }
  Task<bool> blockedListens(db::Executor& ex, const std::string& peer) override {
    const DbPtr d = rowsOf(ex);
    if (!d) co_return false;
    auto reading = d->blockedRows(rt::appClock().nowMs());
    const db::Rows rows = co_await reading;
    for (const db::Row& r : rows)
      if (r["wrem_id"].text() == peer) co_return r["listen"].intOr(0) == 1;
    co_return false;
  }
  Task<std::optional<std::string>> contactXPub(db::Executor& ex, const std::string& peer) override {
    const DbPtr d = rowsOf(ex);
    if (!d) co_return std::nullopt;
    auto reading = d->getContact(peer);
    const std::optional<db::Row> row = co_await reading;
    if (!row) co_return std::nullopt;
    co_return (*row)["xpub"].text();
  }
  Task<std::optional<std::string>> peerXPubOf(const std::string& peer) override { return rest_->peerXPubOf(peer); }
  Task<void> setContactXPub(db::Executor& ex, const std::string& peer, const std::string& xpub) override {
    const DbPtr d = rowsOf(ex);
    if (!d) throw db::DbError("database_closed");
    auto writing = d->setContactXPub(peer, xpub);
    co_await writing;
  }
  void mapKeyToPeer(const std::string& xpub, const std::string& peer) override { rest_->mapKeyToPeer(xpub, peer); }
  void listen(int ident, const std::string& xpub, bool fresh) override { rest_->listen(ident, xpub, fresh); }
  std::optional<std::string> chatInFront() override { return rest_->chatInFront(); }
  void tellFirst() override { rest_->tellFirst(); }
  Task<void> forgetOnMove() override { return rest_->forgetOnMove(); }

 private:
  // The rows of the open container whose connection the executor is.
  static DbPtr rowsOf(db::Executor& ex) {
    db::SessionPtr s = db::currentSession();
    if (!s) return nullptr;
    for (const DbPtr& d : {s->primary(), s->vault()}) {
      const db::Db h = d ? d->handleIfOpen() : nullptr;
      if (h && static_cast<db::Executor*>(h.get()) == &ex) return d;
    }
    return nullptr;
  }

  static AppContacts* current() {
    AppState* s = currentAppState();
    return s ? &s->contactsLayer() : nullptr;
  }
  std::shared_ptr<signal::ChatListens> rest_;
};

// Counts as the frames' stand-in while the screenshot word is; the door is
// the port wrapped (the doors, put in front of sealing by the trust ports).
class ContactsSealFrames final : public signal::SealFrames, public rt::NotYet {
 public:
  explicit ContactsSealFrames(std::shared_ptr<signal::SealFrames> rest)
      : rt::NotYet("SealFrames"), rest_(std::move(rest)) {}

  std::string shotsOnWire(const std::string& peer, const std::string& text) override {
    return rest_->shotsOnWire(peer, text);
  }
  Task<std::string> v4OpenerFields(const std::string& peer, const std::string& text) override {
    return hooksLayer().invites().v4OpenerFields(peer, text);
  }
  Task<std::pair<int, std::string>> doorFor(const std::string& peer, const std::string& text) override {
    return rest_->doorFor(peer, text);
  }

 private:
  std::shared_ptr<signal::SealFrames> rest_;
};

// ---- the application core, the engine, the vault -----------------------------------------------

class ContactsFirstContact final : public FirstContact {
 public:
  Task<void> outsideLink(std::string link, std::string origin) override {
    return hooksLayer().outsideLinks().outsideLink(std::move(link), std::move(origin));
  }
  // The boot's: the live database of the session, once the Signal store is ready.
  Task<void> letHeldIn() override {
    db::SessionPtr s = db::currentSession();
    if (!s || !s->primary()) return rt::ready();
    return hooksLayer().accepting().letHeldIn(s->primary());
  }
  void maybeRepoint() override { hooksLayer().handle().maybeRepoint(); }
  Task<void> checkFirstListener() override { return hooksLayer().first().checkFirstListener(); }
  Task<void> loadFirstContact() override { return hooksLayer().first().loadFirstContact(); }
  void setFirstContactTrace(std::function<void(std::string)> trace) override {
    hooksLayer().first().setFirstContactTrace(std::move(trace));
  }
};

// Counts as the profile's stand-in while the avatar and the photos are.
class ContactsProfile final : public Profile, public rt::NotYet {
 public:
  explicit ContactsProfile(std::shared_ptr<Profile> rest) : rt::NotYet("Profile"), rest_(std::move(rest)) {}

  // The own handle, its listing and name from secure storage.
  Task<void> loadMyHandle() override { return hooksLayer().handle().loadMyHandle(); }

  Task<void> loadMyAvatar() override { return rest_->loadMyAvatar(); }
  void photosFollow() override { rest_->photosFollow(); }
  void ownPassSoon() override { rest_->ownPassSoon(); }

 private:
  std::shared_ptr<Profile> rest_;
};

class ContactsRouteEvents final : public engine::RouteEvents, public rt::NotYet {
 public:
  explicit ContactsRouteEvents(std::shared_ptr<engine::RouteEvents> rest)
      : rt::NotYet("RouteEvents"), rest_(std::move(rest)) {}

  void checkFirstListener() override { rt::detach(hooksLayer().first().checkFirstListener(), "first listener"); }
  void drainAcks() override { rt::detach(hooksLayer().first().drainAcks(), "accept acknowledgements"); }

  std::string transportState() override { return rest_->transportState(); }
  void outboxRouteBack() override { rest_->outboxRouteBack(); }
  void maybeRepoint() override { rest_->maybeRepoint(); }
  void networkChanged(bool online) override { rest_->networkChanged(online); }
  void connectivitySeen(bool online) override { rest_->connectivitySeen(online); }
  void needRouteUp() override { rest_->needRouteUp(); }
  void typingFresh() override { rest_->typingFresh(); }
  void clearRetryTables() override { rest_->clearRetryTables(); }

 private:
  std::shared_ptr<engine::RouteEvents> rest_;
};

// Counts as the stand-in while the marks at open and the decoy's invite are.
class ContactsVaultFirsts final : public vault::FirstContacts, public rt::NotYet {
 public:
  explicit ContactsVaultFirsts(std::shared_ptr<vault::FirstContacts> rest)
      : rt::NotYet("FirstContacts"), rest_(std::move(rest)) {}

  Task<void> retryFirsts() override { return hooksLayer().first().retryFirstsAll(); }
  Task<void> trimFirstIn(vault::DbPtr vault) override { return hooksLayer().first().trimFirstIn(std::move(vault)); }
  Task<void> letHeldIn(vault::DbPtr vault) override { return hooksLayer().accepting().letHeldIn(std::move(vault)); }
  void forgetPairSeen(std::vector<std::string> peers) override { hooksLayer().first().forgetPairSeen(std::move(peers)); }
  Task<void> forgetPeerFirstContacts(std::set<std::string> peers) override {
    return hooksLayer().first().forgetPeerFirstContacts(std::move(peers));
  }

  Task<void> marksAtOpen(vault::DbPtr vault) override { return rest_->marksAtOpen(std::move(vault)); }
  // A vault made after a restore records the restore's cut; the vault's opening cuts once per restore.
  Task<void> vaultMadeAfterRestore(vault::DbPtr vault) override {
    db::Db d = vault ? vault->handleIfOpen() : nullptr;
    if (!d) co_return;
    auto reading = contacts::restoredAt();
    const std::optional<std::int64_t> at = co_await reading;
    auto writing = db::vaultMadeAfterRestore(*d, at);
    co_await writing;
  }
  Task<void> vaultRestoreCut(vault::DbPtr vault) override {
    db::Db d = vault ? vault->handleIfOpen() : nullptr;
    if (!d) co_return;
    auto reading = contacts::restoredAt();
    const std::optional<std::int64_t> at = co_await reading;
    if (!at) co_return;
    contacts::VaultRestoreCuts cuts;
    auto cutting = cuts.cutVaultDevices(d, *at);
    (void)co_await cutting;
  }
  Task<vault::InviteLinks> decoyInvite(vault::DbPtr d, vault::QuietIdentity described, const rt::SecureString& edPriv,
                                       bool fresh, std::int64_t born) override {
    return rest_->decoyInvite(std::move(d), std::move(described), edPriv, fresh, born);
  }

 private:
  std::shared_ptr<vault::FirstContacts> rest_;
};

template <class Port, class StandIn>
std::shared_ptr<Port> orStandIn(std::shared_ptr<Port> port) {
  if (!port) port = std::make_shared<StandIn>();
  return port;
}

}  // namespace

std::shared_ptr<messaging::Containers> routerCardContainers(std::shared_ptr<messaging::Containers> rest,
                                                             std::function<const vault::VaultRouter&()> router) {
  if (!router) router = []() -> const vault::VaultRouter& { return vault::vaultRouter(); };
  return std::make_shared<RouterCardContainers>(orStandIn<messaging::Containers, messaging::NotYetContainers>(rest),
                                                std::move(router));
}

std::shared_ptr<messaging::ContactReach> contactsReach(std::shared_ptr<messaging::ContactReach> rows) {
  return std::make_shared<ContactsReach>(orStandIn<messaging::ContactReach, messaging::NotYetContactReach>(rows));
}

std::shared_ptr<messaging::ContactUpkeep> contactsUpkeep() { return std::make_shared<ContactsUpkeep>(); }

std::shared_ptr<signal::ChatListens> contactsChatListens(std::shared_ptr<signal::ChatListens> rest) {
  return std::make_shared<ContactsChatListens>(orStandIn<signal::ChatListens, signal::NotYetChatListens>(rest));
}

std::shared_ptr<signal::SealFrames> contactsSealFrames(std::shared_ptr<signal::SealFrames> rest) {
  return std::make_shared<ContactsSealFrames>(orStandIn<signal::SealFrames, signal::NotYetSealFrames>(rest));
}

void connectContactsSignalHooks(signal::SignalSession& main) {
  main.openerWentRecently = [](const std::string& peer) -> Task<bool> {
    AppState* s = currentAppState();
    if (!s) return rt::ready(false);
    return s->contactsLayer().invites().onceOpenerWent(peer);
  };
}

std::shared_ptr<FirstContact> contactsFirstContact() { return std::make_shared<ContactsFirstContact>(); }

std::shared_ptr<Profile> contactsProfile(std::shared_ptr<Profile> rest) {
  if (!rest) rest = notYetProfile();
  return std::make_shared<ContactsProfile>(std::move(rest));
}

std::shared_ptr<engine::RouteEvents> contactsRouteEvents(std::shared_ptr<engine::RouteEvents> rest) {
  return std::make_shared<ContactsRouteEvents>(orStandIn<engine::RouteEvents, engine::NotYetRouteEvents>(rest));
}

std::shared_ptr<vault::FirstContacts> contactsVaultFirsts(std::shared_ptr<vault::FirstContacts> rest) {
  return std::make_shared<ContactsVaultFirsts>(orStandIn<vault::FirstContacts, vault::NotYetFirstContacts>(rest));
}

}  // namespace velmo::app
