#include "app/contacts_wire_hello.h"

#include <sodium.h>

#include <stdexcept>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/invite_rows.h"
#include "app/db/message_rules.h"
#include "app/db/row_forms.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/links.h"
#include "contacts/invites.h"
#include "contacts/link_intake.h"
#include "contacts/names.h"
#include "contacts/old_peers.h"
#include "contacts/peer_keys.h"
#include "engine/first_contact.h"
#include "engine/relay_traffic.h"
#include "engine/wrem_engine.h"
#include "messaging/inbound_ports.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "messaging/receive/listen_not_yet.h"
#include "runtime/encoding.h"
#include "signal/identity_life.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"
#include "vault/router.h"

namespace velmo::app {

namespace {

using DbPtr = std::shared_ptr<db::WremDb>;

AppState& helloStateNow() {
  AppState* s = currentAppState();
  if (!s) throw std::logic_error("no application state");
  return *s;
}

AppContacts& helloContactsNow() { return helloStateNow().contactsLayer(); }

// The everyday database of the current session (the quiet container's in the decoy).
DbPtr helloEveryday() {
  db::SessionPtr s = db::currentSession();
  if (!s || !s->primary()) throw std::logic_error("no everyday database");
  return s->primary();
}

// The session's container is the quiet (decoy) one; with no state it counts as quiet.
bool helloQuietNow() {
  AppState* s = currentAppState();
  return !s || s->messaging().ports().containers->everydayQuiet();
}

// The main Signal session while its store is open.
signal::SignalSession* helloMainOpen() {
  signal::SignalSession& m = signal::SignalSession::main();
  return m.ready() ? &m : nullptr;
}

Task<std::optional<std::string>> helloXPubOf(std::string peer) {
  signal::SignalSession* m = helloMainOpen();
  if (!m) co_return std::nullopt;
  auto asking = m->peerXPubHex(std::move(peer));
  std::optional<std::string> x = co_await asking;
  co_return x;
}

Task<bool> helloKeyBlocked(std::string key) {
  auto asking = helloContactsNow().reach().keyBlockedHere(std::move(key));
  const bool blocked = co_await asking;
  co_return blocked;
}

Task<void> helloAwaitVoid(Task<bool> t) { (void)co_await t; }

// The bound identity reads the main Signal store: its identity store's key for
// the peer, else the key of the session with it.
class HelloWireKeyStore final : public contacts::KeyStore {
 public:
  Task<std::optional<contacts::KeyBytes>> storedIdentity(std::string peer) override {
    signal::SignalSession* m = helloMainOpen();
    if (!m) co_return std::nullopt;
    auto stored = m->identityStore().getIdentity(peer);
    std::optional<signal::Bytes> key = co_await stored;
    if (!key) {
      auto session = m->sessionIdentity(peer);
      key = co_await session;
    }
    if (!key) co_return std::nullopt;
    co_return contacts::KeyBytes(key->begin(), key->end());
  }
};

// A bound identity as the hello's checks compare it: the 32-byte key without
// its type byte, in hex; other lengths (a damaged row) keep every byte, so
// they never equal a real key.
std::string helloBoundHex(const contacts::KeyBytes& key) {
  if (key.size() == 33) return rt::toHex(contacts::ByteView(key).subspan(1));
  return rt::toHex(key);
}

Task<std::optional<std::string>> helloBoundIdentityOf(std::string id) {
  db::SessionPtr s = db::currentSession();
  if (!s) throw std::logic_error("no database session");
  auto reading = s->getContact(id);
  std::optional<db::Row> row = co_await reading;
  HelloWireKeyStore store;
  auto binding = contacts::boundIdentity(id, row, helloMainOpen() ? &store : nullptr);
  std::optional<contacts::KeyBytes> key = co_await binding;
  if (!key) co_return std::nullopt;
  co_return helloBoundHex(*key);
}

contacts::Names helloNames() {
  return contacts::Names([] { return db::currentSession(); },
                         std::make_shared<contacts::VaultNameRouter>([]() -> vault::VaultRouter* {
                           return &vault::vaultRouter();
                         }),
                         [] { return helloQuietNow(); });
}

Task<bool> helloTombedArriving(std::string id) {
  contacts::Names names = helloNames();
  auto asking = names.tombedArriving(std::move(id));
  const bool tombed = co_await asking;
  co_return tombed;
}

// Spends a one-time invite of the main identity (gone already: nothing to do).
Task<void> spendOwnOneTime(std::string inviteId) {
  signal::SignalSession* session = helloMainOpen();
  if (!session) throw std::logic_error("hello: the Signal store is not open");
  auto opening = helloEveryday()->open();
  db::Db conn = co_await opening;
  auto reading = db::inviteOf(*conn, 0, inviteId);
  std::optional<db::InviteRow> row = co_await reading;
  if (!row) co_return;
  auto spending = contacts::spendOneTime(*conn, *session, *row);
  co_await spending;
}

// ---- the sending pass -----------------------------------------------------------------------------

class StateHelloSendNeeds final : public contacts::HelloSendNeeds {
 public:
  bool decoy() override { return helloQuietNow(); }
  // The everyday identity is held back while the outbox holds it (the decoy
  // mark, or the quiet container); with no state it counts as held.
  bool everydayHeld() override {
    AppState* s = currentAppState();
    return !s || s->messaging().outbox().everydayHeld();
  }
  signal::SignalSession* mainSession() override { return helloMainOpen(); }
  std::shared_ptr<db::WremDb> everyday() override { return helloEveryday(); }

  Task<std::optional<contacts::HelloPeer>> contactOfKey(std::string ikey) override {
    DbPtr day = helloEveryday();
    auto reading = day->contacts();
    db::Rows rows = co_await reading;
    for (const db::Row& r : rows) {
      std::optional<std::string> key = signal::identityKeyHex(db::lowerTrimmed(r["xpub"].text()));
      if (!key || *key != ikey) continue;
      co_return contacts::HelloPeer{r["wrem_id"].text(), r["blocked"].intOr(0) == 1};
    }
    co_return std::nullopt;
  }
  Task<bool> keyBlockedHere(std::string key) override { return helloKeyBlocked(std::move(key)); }
  Task<bool> hasSessionWith(std::string id) override {
    return helloStateNow().messaging().ports().sessions->hasSessionWith(std::move(id));
  }

  Task<std::optional<contacts::MadeInvite>> makeOneTimeInvite() override {
    StateInvites& invites = helloContactsNow().invites();
    std::optional<contacts::InviteFace> face = invites.mainInviteFace();
    signal::SignalSession* session = helloMainOpen();
    if (!face || !session) co_return std::nullopt;
    auto opening = helloEveryday()->open();
    db::Db conn = co_await opening;
    contacts::MakeInvite how;
    how.kind = db::kInviteOneTime;
    how.face = std::move(face);
    contacts::FcPkOf fcPk = [](const signal::Secret& secret) {
      return appState().contactsLayer().invites().fcPkOfKey(secret);
    };
    auto making = contacts::makeInvite(*conn, *session, fcPk, std::move(how));
    db::InviteRow row = co_await making;
    co_return contacts::MadeInvite{row.id, signal::Bytes(row.link.begin(), row.link.end())};
  }

  Task<void> spendOneTime(std::string inviteId) override { return spendOwnOneTime(std::move(inviteId)); }

  Task<std::optional<rt::SecureString>> fcSecretOf(std::string inviteId) override {
    auto opening = helloEveryday()->open();
    db::Db conn = co_await opening;
    auto reading = signal::fcKeysOf(*conn, 0);
    std::map<std::string, signal::Secret> keys = co_await reading;
    auto it = keys.find(inviteId);
    if (it == keys.end()) co_return std::nullopt;
    std::string hex = it->second.hex();
    co_return rt::SecureString::takeFrom(hex);
  }
  Task<std::string> subscribeFcKey(int slot, std::string inviteId, rt::SecureString secretHex) override {
    return engine::subscribeFcKey(slot, std::move(inviteId), std::string(secretHex.view()));
  }
  Task<std::string> unsubscribeFcKey(int slot, std::string inviteId) override {
    return engine::unsubscribeFcKey(slot, std::move(inviteId));
  }
  Task<std::string> sendHello(std::string key, std::string fc, std::string wire) override {
    return engine::sendHello(std::move(key), std::move(fc), std::move(wire));
  }

  bool rosterHelloTo(const std::string& inviteId) override { return rest_.rosterHelloTo(inviteId); }
  Task<void> oweOldPeerHellos() override { return helloContactsNow().care().oweOldPeerHellos(); }

  Task<std::optional<std::string>> peerXPubOf(std::string id) override { return helloXPubOf(std::move(id)); }

  Task<void> spendOpenedInvite(int slot, std::string inviteId) override {
    auto opening = helloEveryday()->open();
    db::Db conn = co_await opening;
    auto reading = db::inviteOf(*conn, slot, inviteId);
    std::optional<db::InviteRow> row = co_await reading;
    if (!row) co_return;
    auto spending = helloContactsNow().invites().spendOpenedInvite(contacts::InviteArrival{slot, *row, ""});
    co_await spending;
  }

 private:
  contacts::NotYetHelloSendNeeds rest_;
};

// ---- receiving and answering ------------------------------------------------------------------------

class StateHelloReceiveNeeds final : public contacts::HelloReceiveNeeds {
 public:
  bool decoy() override { return helloQuietNow(); }
  signal::SignalSession* mainSession() override { return helloMainOpen(); }
  std::shared_ptr<db::WremDb> everyday() override { return helloEveryday(); }
  std::string helloSealPk(int slot, const std::string& key) override {
    return engine::_engine().helloSealPk(slot, key);
  }
  std::optional<contacts::HelloCard> cardOf(const signal::LsInvite& invite, contacts::ByteView) override {
    return helloCardOf(invite);
  }
  // The last restore's cut as filing reads it.
  Task<std::optional<std::int64_t>> restoredAt() override {
    const auto& app = helloStateNow().messaging().ports().inbound->message.app;
    return rt::ready(app ? app->restoreCut() : std::optional<std::int64_t>());
  }

  Task<bool> rosterKeyIsMember(std::string key) override { return rest_.rosterKeyIsMember(std::move(key)); }
  Task<bool> rosterHelloAgain(std::string key) override { return rest_.rosterHelloAgain(std::move(key)); }
  Task<std::optional<std::string>> rosterMemberOf(std::string key) override {
    return rest_.rosterMemberOf(std::move(key));
  }
  Task<void> rosterHelloTaken(std::string key) override { return rest_.rosterHelloTaken(std::move(key)); }
  Task<void> answerRosterHello(std::string id, std::string group, std::string key) override {
    return rest_.answerRosterHello(std::move(id), std::move(group), std::move(key));
  }

  // No developer card is built into this build, so a card claims the
  // developers only by naming their id.
  bool devCardClaim(const std::string& id, const std::string&) override {
    return id.starts_with("dev:") || db::isDevId(id);
  }
  Task<bool> keyBlockedHere(std::string key) override { return helloKeyBlocked(std::move(key)); }
  Task<std::optional<std::string>> boundIdentity(std::string id) override { return helloBoundIdentityOf(std::move(id)); }
  Task<bool> tombedArriving(std::string id) override { return helloTombedArriving(std::move(id)); }
  Task<bool> routesToEveryday(std::string id) override {
    return rt::ready(helloStateNow().messaging().filing().routeOf(id, std::nullopt) == vault::RouteTo::everyday);
  }
  // A not-them removal of the id is running in the care of contacts.
  bool removalUnderWay(const std::string& id) override {
    AppState* s = currentAppState();
    return s && s->contactsLayer().care().removalUnderWay(id);
  }
  Task<bool> blockedAnywhere(std::string id) override {
    return helloStateNow().messaging().ports().reach->blockedAnywhere(std::move(id));
  }

  Task<void> afterAccept(std::string id) override { return helloContactsNow().accepting().afterAccept(std::move(id)); }
  Task<void> refreshContacts() override { return helloStateNow().refreshContacts(); }
  void notifyListeners() override {
    if (AppState* s = currentAppState()) s->notifyListeners();
  }
  Task<void> startFromInvite(std::string id, signal::LsInvite invite, contacts::Bytes) override {
    return helloContactsNow().invites().startFromInvite(std::move(id), std::move(invite));
  }
  Task<void> rememberPeerFc(std::string id, std::string fcHex) override {
    return helloContactsNow().first().keys().rememberPeerFc(std::move(id), std::move(fcHex));
  }

 private:
  contacts::NotYetHelloReceiveNeeds rest_;
};

// ---- accepting ------------------------------------------------------------------------------------------

Task<void> helloFileHeld(std::string peer, std::string text, std::int64_t at) {
  messaging::Incoming in;
  in.peer = std::move(peer);
  in.message = messaging::unwrapMessage(text);
  in.wire = std::move(text);
  in.reached = messaging::Reached{at, at};
  auto filing = helloStateNow().messaging().filing().applyIncomingPayload(std::move(in));
  (void)co_await filing;
}

class StateAcceptNeeds final : public contacts::AcceptNeeds {
 public:
  bool quiet() override { return helloQuietNow(); }
  bool wipeBegun() override {
    AppState* s = currentAppState();
    return !s || s->messaging().ports().core->wipeBegun();
  }
  Task<void> oweAck(std::string peer) override { return helloAwaitVoid(helloContactsNow().first().acks().oweAck(std::move(peer))); }
  Task<void> ackOnAccept(std::string peer) override { return helloContactsNow().first().acks().ackOnAccept(std::move(peer)); }
  Task<void> answerHello(std::string peer) override {
    return helloContactsNow().helloReceiver().answerHello(std::move(peer));
  }
  Task<void> subscribePeer(std::string peer) override {
    return signal::IdentityLife::instance().subscribePeer(std::move(peer), true);
  }
  // Never fails, as the reach's own telling: with no state nothing is told.
  Task<void> relayLeft(std::string peer, std::string what) override {
    AppState* s = currentAppState();
    if (!s) return rt::ready();
    return s->contactsLayer().reach().relayLeft(std::move(peer), std::move(what));
  }
  // Held ciphers open with the pipeline's opener, without flagging a key change.
  Task<std::optional<std::string>> decrypt(std::string peer, std::string cipher) override {
    const auto& opener = helloStateNow().messaging().ports().inbound->receive.opener;
    if (!opener) throw std::logic_error("no opener");
    return opener->open(std::move(peer), std::move(cipher), false, nullptr);
  }
  Task<void> fileArrival(std::string peer, std::string text, std::int64_t at) override {
    return helloFileHeld(std::move(peer), std::move(text), at);
  }
  void bumpRevision(std::string peer) override {
    if (AppState* s = currentAppState()) s->messaging().frames()._bumpChatRev(peer);
  }
  Task<void> refreshContacts() override {
    AppState* s = currentAppState();
    return s ? s->refreshContacts() : rt::ready();
  }
  void notifyListeners() override {
    if (AppState* s = currentAppState()) s->notifyListeners();
  }
  // The profile photos owed to contacts are swept by the media layer's arrivals.
  Task<void> photoSweep() override {
    const auto& media = helloStateNow().messaging().ports().inbound->filing.media;
    if (!media) return rest_.photoSweep();
    return media->photoSweep();
  }
  bool routesToVault(const std::string& peer) override {
    AppState* s = currentAppState();
    if (!s) return false;
    const vault::RouteTo to = s->messaging().filing().routeOf(peer, std::nullopt);
    return to == vault::RouteTo::vault || to == vault::RouteTo::sealed;
  }
  Task<void> markHeldOf(contacts::DbPtr db) override { return helloStateNow().messaging().listening().markHeldOf(std::move(db)); }
  // The platform's trace folder is there exactly while the trace is on.
  bool traceOn() override {
    AppState* s = currentAppState();
    return s && s->ports().platform->traceFolder().has_value();
  }
  void trace(const std::string& line) override {
    if (AppState* s = currentAppState()) s->ports().platform->trace(line);
  }

 private:
  contacts::NotYetAcceptNeeds rest_;
};

// ---- hellos to old peers ---------------------------------------------------------------------------------

contacts::OldPeerContact oldPeerOf(const db::Row& r) {
  contacts::OldPeerContact c;
  c.id = r["wrem_id"].text();
  c.ikey = db::lowerTrimmed(r["ikey"].text());
  c.xpub = db::lowerTrimmed(r["xpub"].text());
  c.blocked = r["blocked"].intOr(0) == 1;
  c.caps = r["caps"].text();
  return c;
}

// Old peers over the everyday database, the main Signal store, the invites and
// the outbox. The roster groups' facts come with the groups (until then no
// group is a roster group and no roster invite is held).
class StateOldPeerNeeds final : public contacts::OldPeerNeeds {
 public:
  bool decoy() override { return helloQuietNow(); }
  bool mainStarted() override { return helloMainOpen() != nullptr; }
  std::shared_ptr<db::WremDb> everyday() override { return helloEveryday(); }
  bool isDevId(const std::string& id) override { return db::isDevId(id); }
  Task<std::optional<contacts::OldPeerContact>> contactOfKey(std::string ikey) override {
    DbPtr day = helloEveryday();
    auto reading = day->contacts();
    db::Rows rows = co_await reading;
    for (const db::Row& r : rows) {
      contacts::OldPeerContact c = oldPeerOf(r);
      std::string key = c.ikey;
      if (key.empty()) key = signal::identityKeyHex(c.xpub).value_or("");
      if (key == ikey) co_return c;
    }
    co_return std::nullopt;
  }
  Task<std::optional<contacts::OldPeerContact>> contactOf(std::string id) override {
    DbPtr day = helloEveryday();
    auto reading = day->getContact(id);
    std::optional<db::Row> row = co_await reading;
    if (!row) co_return std::nullopt;
    co_return oldPeerOf(*row);
  }
  Task<bool> hasSessionWith(std::string id) override {
    return helloStateNow().messaging().ports().sessions->hasSessionWith(std::move(id));
  }
  Task<bool> inviteExists(int slot, std::string inviteId) override {
    auto opening = helloEveryday()->open();
    db::Db conn = co_await opening;
    auto reading = db::inviteOf(*conn, slot, inviteId);
    std::optional<db::InviteRow> row = co_await reading;
    co_return row.has_value();
  }
  Task<void> spendOneTime(std::string inviteId) override { return spendOwnOneTime(std::move(inviteId)); }
  Task<std::string> unsubscribeFcKey(int slot, std::string inviteId) override {
    return engine::unsubscribeFcKey(slot, std::move(inviteId));
  }
  // The contact's messages waiting for a retry are due at once.
  void dropRetryWaitsOf(const std::string& id) override {
    messaging::Outbox& outbox = helloStateNow().messaging().outbox();
    for (const auto& [uid, to] : outbox.retryPeerOf) {
      if (to != id) continue;
      outbox.retryCounts.erase(uid);
      outbox.retryAt.erase(uid);
    }
  }
  void bumpRevision(const std::string& id) override {
    if (AppState* s = currentAppState()) s->messaging().frames()._bumpChatRev(id);
  }
  void notifyListeners() override {
    if (AppState* s = currentAppState()) s->notifyListeners();
  }
  void drainOutbox() override {
    if (AppState* s = currentAppState()) rt::detach(s->messaging().outbox().drainOutbox(), "old peer: outbox drain");
  }

  Task<bool> rosterGroup(std::string group) override { return rest_.rosterGroup(std::move(group)); }
  Task<std::optional<contacts::GroupSeats>> seatsOf(std::string group) override {
    return rest_.seatsOf(std::move(group));
  }
  std::string ownId() override { return helloStateNow().myWremId; }
  Task<bool> holdsRosterInvite(std::string member) override { return rest_.holdsRosterInvite(std::move(member)); }

 private:
  contacts::NotYetOldPeerNeeds rest_;
};

// ---- the reach ------------------------------------------------------------------------------------------

class StateReachNeeds final : public contacts::ReachNeeds {
 public:
  bool decoy() override { return helloQuietNow(); }
  bool routerKeyBlocked(const std::string& key) override { return vault::vaultRouter().keyBlocked(key); }
  bool signalStarted() override { return helloMainOpen() != nullptr; }
  Task<std::optional<std::string>> peerXPubOf(std::string peer) override { return helloXPubOf(std::move(peer)); }
  Task<int> identOfPeer(std::string peer) override {
    // The messaging ports as given: listening's identities may be left to its stand-in.
    const auto& inbound = helloStateNow().messaging().ports().inbound;
    if (inbound && inbound->listen.identities) return inbound->listen.identities->identOfPeer(std::move(peer));
    return identitiesStandIn_.identOfPeer(std::move(peer));
  }
  Task<std::string> letHeld(int ident, std::string key, std::string what) override {
    return helloStateNow().messaging().io().letHeld(ident, std::move(key), std::move(what));
  }

 private:
  messaging::NotYetListenIdentities identitiesStandIn_;
};

}  // namespace

std::optional<contacts::HelloCard> helloCardOf(const signal::LsInvite& invite) {
  static const std::shared_ptr<contacts::IntakeNeeds> readers = standingIntakeNeeds();
  std::optional<contacts::LinkFields> f = contacts::v4Parsed(invite, *readers);
  if (!f) return std::nullopt;
  return contacts::HelloCard{(*f)["id"], (*f)["onion"], (*f)["xpub"], (*f)["fc"]};
}

std::shared_ptr<contacts::HelloSendNeeds> stateHelloSendNeeds() { return std::make_shared<StateHelloSendNeeds>(); }
std::shared_ptr<contacts::HelloReceiveNeeds> stateHelloReceiveNeeds() {
  return std::make_shared<StateHelloReceiveNeeds>();
}
std::shared_ptr<contacts::AcceptNeeds> stateAcceptNeeds() { return std::make_shared<StateAcceptNeeds>(); }
std::shared_ptr<contacts::ReachNeeds> stateReachNeeds() { return std::make_shared<StateReachNeeds>(); }
std::shared_ptr<contacts::OldPeerNeeds> stateOldPeerNeeds() { return std::make_shared<StateOldPeerNeeds>(); }

rt::Task<void> acceptRequest(std::string peer) {
  db::SessionPtr s = db::currentSession();
  if (!s) throw std::logic_error("no database session");
  auto steps = std::make_shared<contacts::TraceSteps>("accept tap", helloContactsNow().ports().accept);
  auto writing = s->acceptRequest(peer);
  co_await writing;
  steps->step("row written");
  auto accepting = helloContactsNow().accepting().afterAccept(peer);
  co_await accepting;
  steps->step("accepted");
}

}  // namespace velmo::app
