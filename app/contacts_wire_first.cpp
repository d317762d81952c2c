#include "app/contacts_wire_first.h"

#include <limits>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/common.h"
#include "app/db/invite_rows.h"
#include "app/db/wrem_db.h"
#include "contacts/first_contact_not_yet.h"
#include "contacts/first_contact_signal.h"
#include "contacts/invites.h"
#include "contacts/names.h"
#include "engine/first_contact.h"
#include "engine/pair_args.h"
#include "engine/ports.h"
#include "engine/wrem_engine.h"
#include "messaging/filing/held_spans.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "messaging/wire/envelope.h"
#include "signal/entry.h"
#include "signal/signal_session.h"
#include "vault/router.h"

namespace velmo::app {

using contacts::AtInvite;
using contacts::Bytes;
using messaging::DbPtr;
using messaging::RouteTo;
using messaging::UnwrappedMessage;
using rt::Task;

namespace {

// ---- shared readings -----------------------------------------------------------------------------

DbPtr everydayNow() {
  db::SessionPtr s = db::currentSession();
  return s ? s->primary() : nullptr;
}

DbPtr openVaultNow() {
  AppState* app = currentAppState();
  if (app) return app->messaging().filing().openVault();
  db::SessionPtr s = db::currentSession();
  return s ? s->vault() : nullptr;
}

// The decoy identity is shown (the quiet container): first contact stays still.
bool quietNow() {
  AppState* app = currentAppState();
  if (app && app->messaging().ports().containers) return app->messaging().ports().containers->everydayQuiet();
  return true;
}

// The developers' card: a developers' id, or a key of a built-in developer card.
bool devCardClaimOf(const std::string& id, const std::optional<std::string>& key) {
  if (signal::isDevId(id)) return true;
  if (!key || key->empty()) return false;
  const std::shared_ptr<engine::DevPeers>& dev = engine::ports().devPeers;
  // No card to compare with: every key counts as a claim.
  if (!dev) return true;
  return dev->isDevKey(*key);
}

std::int32_t mainIdent() { return signal::SignalSession::main().ident(); }

// ---- the store -----------------------------------------------------------------------------------

std::shared_ptr<contacts::FirstSignalStore> makeMainStore() {
  contacts::FirstCoreIds ids;
  ids.idFromEdPub = [](const std::string& edPubHex) { return engine::_engine().idFromEdPub(edPubHex); };
  // The core takes the seed on a worker of its own; opening awaits it.
  ids.pairSeed = [](int ident, std::string keyHex, std::string seedHex) {
    return engine::pairSeed(ident, std::move(keyHex), std::move(seedHex));
  };
  return std::make_shared<contacts::SignalFirstStore>(signal::SignalSession::main(), std::move(ids));
}

// ---- the core ------------------------------------------------------------------------------------

class EngineFirstContactCore final : public contacts::FirstContactCore {
 public:
  Task<std::string> subscribeFirstContact(int slot, std::int64_t counter) override {
    const std::optional<std::int32_t> c = coreCounterOf(counter);
    if (!c) return rt::ready(std::string("error: counter out of range"));
    // The engine keeps one core call in flight and ends each wait at its limit.
    return engine::subscribeFirstContact(engine::_engine(), slot, *c);
  }
  Task<int> firstContactRelays() override {
    try {
      return rt::ready(static_cast<int>(engine::firstContactRelays(engine::_engine())));
    } catch (...) {
      return rt::failedTask<int>(std::current_exception());
    }
  }
};

// ---- the guards ----------------------------------------------------------------------------------

class StateFirstGuards final : public contacts::FirstGuards {
 public:
  Task<void> spendOpenedInvite(AtInvite arrival) override {
    DbPtr everyday = everydayNow();
    if (!everyday) throw db::StateError("first contact: no database");
    auto opening = everyday->open();
    db::Db conn = co_await opening;
    auto reading = db::inviteOf(*conn, arrival.ident, arrival.inviteId);
    std::optional<db::InviteRow> row = co_await reading;
    // A row gone meanwhile has nothing left to spend.
    if (!row) co_return;
    contacts::InviteArrival at{arrival.ident, *row, ""};
    auto spending = appState().contactsLayer().invites().spendOpenedInvite(std::move(at));
    co_await spending;
  }
  std::optional<Bytes> inviteOpenerSeed(const UnwrappedMessage& env, const Bytes& key,
                                        const std::string& inviteId) override {
    return contacts::inviteOpenerSeed(env, contacts::ByteView(key), inviteId);
  }
  bool devCardClaim(const std::string& id, const std::optional<std::string>& xPub) override {
    return devCardClaimOf(id, xPub);
  }
  Task<bool> keyBlockedHere(std::string keyHex) override {
    return appState().contactsLayer().reach().keyBlockedHere(std::move(keyHex));
  }
  Task<bool> keyBlockedEveryday(std::string keyHex) override {
    DbPtr everyday = everydayNow();
    if (!everyday) throw db::StateError("first contact: no database");
    auto asking = everyday->keyBlocked(keyHex);
    co_return co_await asking;
  }
  // Releasing a name (the contact state's releaseName) is not built: a free
  // name is never taken over, the message is filed under its key's own id.
  Task<bool> nameFree(std::string id) override { return notYet_.nameFree(std::move(id)); }
  Task<void> releaseName(std::string id) override { return notYet_.releaseName(std::move(id)); }
  Task<bool> tombedArriving(std::string id) override {
    contacts::Names names(&db::currentSession,
                          std::make_shared<contacts::VaultNameRouter>([] { return &vault::vaultRouter(); }),
                          &quietNow);
    auto asking = names.tombedArriving(std::move(id));
    co_return co_await asking;
  }

 private:
  contacts::NotYetFirstGuards notYet_;
};

// ---- back-pairing's filing side ------------------------------------------------------------------

// Moves the session stored under the peer to the id of its own key, unless an
// identity is bound to the peer already (then the peer stays); none when no
// session or key is there, or when the new id is bound to another key.
Task<std::optional<std::string>> refileIn(signal::SignalSession& store, std::string peer) {
  {
    auto asking = store.identityStore().getIdentity(peer);
    std::optional<Bytes> known = co_await asking;
    if (known) co_return peer;
  }
  auto loading = store.sessionStore().load(peer);
  std::optional<signal::Secret> record = co_await loading;
  if (!record) co_return std::nullopt;
  auto reading = store.sessionInfo(peer);
  std::optional<signal::LsSessionInfo> info = co_await reading;
  auto removing = store.sessionStore().remove(peer);
  co_await removing;
  if (!info || !info->remoteIdentity || info->remoteIdentity->empty()) co_return std::nullopt;
  const Bytes key = *info->remoteIdentity;
  const std::string id = contacts::unboundIdOf(key);
  // Bound: the store's identity for the id, else the contact row's key.
  std::shared_ptr<contacts::FirstSignalStore> bindings = makeMainStore();
  auto binding = bindings->boundIdentity(id);
  std::optional<Bytes> bound = co_await binding;
  if (bound && *bound != key) co_return std::nullopt;
  auto keeping = store.keepOpenedSession(id, *record);
  co_await keeping;
  co_return id;
}

class StateBackPairNeeds final : public contacts::BackPairNeeds {
 public:
  // No shut of the vault or move of chats is exposed to wait on: filing goes on at once.
  Task<void> settled(std::string) override { return rt::ready(); }
  // The hidden chat's key: the open vault's contact row of the peer (the router's cards are not served).
  Task<bool> hiddenKeyDiffers(std::string peer, UnwrappedMessage env) override {
    DbPtr vault = openVaultNow();
    if (!vault) co_return false;
    auto reading = vault->getContact(peer);
    std::optional<db::Row> row = co_await reading;
    if (!row) co_return false;
    const std::optional<Bytes> held = contacts::identityOfXPub((*row)["xpub"].text());
    if (!held) co_return false;
    const std::optional<Bytes> theirs = contacts::identityOfXPub(env.senderXPub.value_or(""));
    co_return !theirs || *theirs != *held;
  }
  Task<std::optional<std::string>> refile(std::string peer) override {
    std::optional<std::string> moved;
    std::exception_ptr error;
    try {
      auto refiling = refileIn(signal::SignalSession::main(), peer);
      moved = co_await refiling;
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      db::note("back-pair: not refiled (" + db::errorType(error) + ")");
      co_return std::nullopt;
    }
    co_return moved;
  }
  RouteTo routeOf(const std::string& peer) override {
    return appState().messaging().filing().routeOf(peer, std::nullopt);
  }
  DbPtr dbOf(RouteTo route) override { return routeDbOf(db::currentSession(), route); }
  Task<bool> hasMessage(DbPtr db, std::string peer, std::string uid) override {
    auto reading = db->messageIn(peer, uid);
    std::optional<db::Row> row = co_await reading;
    co_return row.has_value();
  }
  Task<bool> goneFrom(DbPtr db, std::string peer, std::string uid) override {
    // The key stays alive in this frame while the read may suspend.
    const std::string key = messaging::goneKey(peer, std::nullopt);
    auto reading = db->goneFrom(key, uid);
    co_return co_await reading;
  }
  Task<bool> isAccepted(DbPtr db, std::string peer) override {
    auto reading = db->isAccepted(peer);
    co_return co_await reading;
  }
  Task<void> receiptAgain(std::string peer, std::string uid) override {
    return appState().messaging().outbox()._sendDeliveryReceipt(std::move(peer), std::move(uid));
  }
  // The id is under a not-them removal in the care of contacts.
  Task<bool> notThem(DbPtr, std::string peer) override {
    return rt::ready(appState().contactsLayer().care().removalUnderWay(peer));
  }
  Task<bool> keyBlockedHere(std::string keyHex) override {
    return appState().contactsLayer().reach().keyBlockedHere(std::move(keyHex));
  }
  Task<bool> hasContact(DbPtr db, std::string peer) override {
    auto reading = db->getContact(peer);
    std::optional<db::Row> row = co_await reading;
    co_return row.has_value();
  }
  // A new sender becomes a request; an existing row keeps its acceptance.
  Task<void> upsertRequest(DbPtr db, std::string peer, std::string onion, std::string xPub) override {
    auto writing = db->upsertContact(peer, onion, xPub, 0);
    co_await writing;
  }
  Task<bool> saidHeldHere(std::string claimed, DbPtr db) override {
    DbPtr everyday = everydayNow();
    std::vector<DbPtr> dbs;
    if (everyday) dbs.push_back(everyday);
    if (db && db != everyday) dbs.push_back(db);
    for (const DbPtr& d : dbs) {
      auto reading = d->getContact(claimed);
      std::optional<db::Row> row = co_await reading;
      if (row) co_return true;
      auto asking = d->tombed(claimed);
      const bool tombed = co_await asking;
      if (tombed) co_return true;
    }
    co_return false;
  }
  Task<void> noteOtherKey(DbPtr db, std::string peer, std::string claimed) override {
    messaging::ShieldHit hit{"other_key", claimed};
    const std::string text = hit.toJson().dump();
    const std::vector<std::string> lines{text};
    auto writing = db->setShield(peer, text, lines);
    co_await writing;
  }
  std::optional<std::string> ownerOfKey(const std::string& xPub) override {
    auto& map = appState().messaging().arrivals().peerOfTag;
    auto it = map.find(xPub);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }
  void mapKey(const std::string& xPub, const std::string& peer) override {
    appState().messaging().arrivals().peerOfTag[xPub] = peer;
  }
  void unmapKey(const std::string& xPub) override { appState().messaging().arrivals().peerOfTag.erase(xPub); }
  void listen(const std::string&, const std::string& xPub, bool hidden) override {
    appState().messaging().listening().listen(mainIdent(), xPub, false, hidden);
  }
  void unlisten(const std::string& xPub) override { appState().messaging().io().unlisten(mainIdent(), xPub); }
  Task<RouteTo> applyIncoming(messaging::Incoming in) override {
    return appState().messaging().filing().applyIncomingPayload(std::move(in));
  }
  Task<void> hold(DbPtr db, std::string peer, std::string wire, UnwrappedMessage env) override {
    // A verdict other than kept is logged by the shelf; the relay event is acknowledged as held.
    auto holding = appState().messaging().receive().hold(std::move(db), std::move(peer), std::move(wire), std::move(env));
    (void)co_await holding;
  }
  Task<void> dropSession(std::string peer) override {
    return appState().messaging().io().dropSession(std::move(peer));
  }
  Task<void> forgetRequest(DbPtr db, std::string peer) override {
    auto forgetting = db->forgetRequest(peer);
    co_await forgetting;
  }
  Task<void> refreshContacts() override {
    AppState& app = appState();
    auto refreshing = app.refreshContacts();
    co_await refreshing;
    app.keyChanged();
  }
  void forgetPeerFc(const std::string& peer) override {
    rt::detach(appState().contactsLayer().first().keys().forgetPeerFc(peer), "first contact: peer key forgotten");
  }
  bool devCardClaim(const std::string& id, const std::optional<std::string>& xPub) override {
    return devCardClaimOf(id, xPub);
  }
};

// ---- the shelf -----------------------------------------------------------------------------------

class StateShelfNeeds final : public contacts::ShelfNeeds {
 public:
  DbPtr everyday() override { return everydayNow(); }
  DbPtr openVault() override { return openVaultNow(); }
  bool quiet() override { return quietNow(); }
  bool wiping() override {
    AppState* app = currentAppState();
    if (!app || !app->messaging().ports().core) return true;
    return app->messaging().ports().core->wipeBegun();
  }
  bool routesEveryday(const std::string& peer) override {
    return appState().messaging().filing().routeOf(peer, std::nullopt) == RouteTo::everyday;
  }
  Task<void> receiveAgain(std::string wire, std::optional<messaging::Reached> reached) override {
    messaging::RelayEvent event;
    event.cipher = std::move(wire);
    event.peer = "firstcontact";
    // A kept wire has no relay event to acknowledge.
    return appState().messaging().receive().receiveRelayOne(std::move(event), [] {}, reached, true);
  }
  bool shelfFull(std::exception_ptr error) override {
    if (!error) return false;
    try {
      std::rethrow_exception(error);
    } catch (const signal::ShelfFull&) {
      return true;
    } catch (...) {
      return false;
    }
  }
};

// ---- first-contact keys --------------------------------------------------------------------------

class StateFirstKeyNeeds final : public contacts::FirstKeyNeeds {
 public:
  bool quiet() override { return quietNow(); }
  bool linkedDevice() override {
    AppState* app = currentAppState();
    return app && app->ports().devices && app->ports().devices->linkedDevice();
  }
  // The developers' card is not built: no first-contact key of it is known.
  std::optional<std::string> devCardFc(const std::string& id) override { return notYet_.devCardFc(id); }
  bool devCardClaim(const std::string& id, const std::optional<std::string>& key) override {
    return devCardClaimOf(id, key);
  }
  Task<bool> backPairedOrVouched(std::string id) override {
    db::SessionPtr s = db::currentSession();
    if (!s) throw db::StateError("first contact: no session");
    auto asking = s->isBackPaired(id);
    const bool paired = co_await asking;
    if (paired) co_return true;
    // The vouches read are those of accepted, unblocked contacts.
    auto reading = s->vouchesFor(id);
    db::Rows vouches = co_await reading;
    co_return !vouches.empty();
  }
  bool routerKeeps(const std::string& id) override {
    AppState* app = currentAppState();
    return app && app->messaging().ports().containers && app->messaging().ports().containers->routerKeeps(id);
  }
  Task<bool> backPaired(std::string id) override {
    db::SessionPtr s = db::currentSession();
    if (!s) throw db::StateError("first contact: no session");
    auto asking = s->isBackPaired(id);
    co_return co_await asking;
  }
  void notify() override {
    if (AppState* app = currentAppState()) app->keyChanged();
  }

 private:
  contacts::NotYetFirstKeyNeeds notYet_;
};

// ---- accept acknowledgements ---------------------------------------------------------------------

class StateAckNeeds final : public contacts::AckNeeds {
 public:
  bool mayNotSend() override {
    AppState* app = currentAppState();
    if (!app) return true;
    messaging::Messaging& m = app->messaging();
    const messaging::MessagingPorts& p = m.ports();
    if (!p.route || !p.route->linkUp()) return true;
    if (p.core && p.core->wipeBegun()) return true;
    if (quietNow()) return true;
    return m.outbox().everydayHeld();
  }
  DbPtr everyday() override { return everydayNow(); }
  DbPtr openVault() override { return openVaultNow(); }
  DbPtr holderOf(const std::string& peer) override { return appState().messaging().filing().ownerOf(peer); }
  bool quiet() override { return quietNow(); }
  Task<bool> ackWire(std::string peer) override {
    messaging::Outbox& outbox = appState().messaging().outbox();
    messaging::SendOptions options;
    // A held key or a session started afresh is thrown, so the try does not count.
    options.holdThrows = true;
    return outbox._sendOneEnvelope(std::move(peer), acceptAckEnvelope(outbox._mySender()), options);
  }
  void chatChanged(const std::string& peer) override {
    messaging::FramesOut& frames = appState().messaging().frames();
    frames.chatChanged(chatKeyOf(frames._ownerOf(peer), peer));
  }
  std::string chatKeyOf(const DbPtr& db, const std::string& peer) override {
    return db ? db->container().chatKey(peer) : db::WremContainer::everyday().chatKey(peer);
  }
};

}  // namespace

std::shared_ptr<db::WremDb> routeDbOf(const db::SessionPtr& session, RouteTo route) {
  if (!session) return nullptr;
  if (route == RouteTo::everyday) return session->primary();
  if (route == RouteTo::vault) return session->vault();
  return nullptr;
}

std::string acceptAckEnvelope(const messaging::SenderInfo& sender) {
  messaging::WrapArgs args;
  args.sender = sender;
  return messaging::wrapMessage("", args);
}

std::optional<std::int32_t> coreCounterOf(std::int64_t counter) {
  if (counter < 0 || counter > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(counter);
}

std::shared_ptr<contacts::FirstSignalStore> mainFirstStore() { return makeMainStore(); }
std::shared_ptr<contacts::FirstContactCore> engineFirstContactCore() {
  return std::make_shared<EngineFirstContactCore>();
}
std::shared_ptr<contacts::FirstGuards> stateFirstGuards() { return std::make_shared<StateFirstGuards>(); }
std::shared_ptr<contacts::BackPairNeeds> stateBackPairNeeds() { return std::make_shared<StateBackPairNeeds>(); }
std::shared_ptr<contacts::ShelfNeeds> stateShelfNeeds() { return std::make_shared<StateShelfNeeds>(); }
std::shared_ptr<contacts::FirstKeyNeeds> stateFirstKeyNeeds() { return std::make_shared<StateFirstKeyNeeds>(); }
std::shared_ptr<contacts::AckNeeds> stateAckNeeds() { return std::make_shared<StateAckNeeds>(); }

contacts::FirstContactPorts firstContactPorts() {
  contacts::FirstContactPorts p;
  p.store = mainFirstStore();
  p.guards = stateFirstGuards();
  p.backPair = stateBackPairNeeds();
  p.shelf = stateShelfNeeds();
  p.core = engineFirstContactCore();
  p.keys = stateFirstKeyNeeds();
  p.acks = stateAckNeeds();
  p.everyday = &everydayNow;
  return p;
}

}  // namespace velmo::app
