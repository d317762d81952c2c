#include "app/contacts_wire_intro.h"

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/ports.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "contacts/intro_prefs.h"
#include "messaging/filing/filing.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "messaging/wire/envelope.h"
#include "runtime/encoding.h"
#include "signal/entry.h"
#include "signal/identity_life.h"
#include "signal/signal_session.h"
#include "vault/router.h"

namespace velmo::app {

namespace {

using rt::Task;

AppState& introState() {
  AppState* s = currentAppState();
  if (!s) throw std::logic_error("introductions: no application state");
  return *s;
}

db::SessionPtr introSession() {
  db::SessionPtr s = db::currentSession();
  if (!s) throw std::logic_error("introductions: no database session");
  return s;
}

class StateIntroNeeds final : public IntroNeeds {
 public:
  bool quietContainer() override {
    AppState* s = currentAppState();
    return !s || s->messaging().ports().containers->everydayQuiet();
  }
  Task<bool> blockedAnywhere(std::string peer) override {
    return introState().messaging().ports().reach->blockedAnywhere(std::move(peer));
  }
  bool devId(const std::string& peer) override { return db::isDevId(peer) || signal::isDevId(peer); }
  Task<bool> keyHeldBack(std::string peer) override {
    db::SessionPtr s = introSession();
    auto reading = s->keyHeld(peer);
    co_return co_await reading;
  }
  // The row of the database that serves the peer.
  Task<std::optional<IntroContact>> contactOf(std::string peer) override {
    db::SessionPtr s = introSession();
    auto reading = s->getContact(peer);
    const std::optional<db::Row> row = co_await reading;
    if (!row) co_return std::nullopt;
    IntroContact c;
    c.accepted = (*row)["accepted"].intOr(0) == 1;
    c.xpub = (*row)["xpub"].text();
    c.onion = (*row)["onion"].text();
    c.avatar = (*row)["avatar"].asInt();
    c.backPaired = (*row)["back_paired"].intOr(0) == 1;
    co_return c;
  }
  // The key the serving store holds for the peer, else the one its session records; without the type byte.
  Task<std::optional<std::string>> sessionXPub(std::string peer) override {
    auto finding = signal::signalFor(peer);
    signal::SignalSession* store = co_await finding;
    if (!store || !store->ready()) co_return std::nullopt;
    std::optional<signal::Bytes> key;
    {
      auto reading = store->identityStore().getIdentity(peer);
      key = co_await reading;
    }
    if (!key) {
      auto recorded = store->sessionIdentity(peer);
      key = co_await recorded;
    }
    if (!key || key->size() != 33) co_return std::nullopt;
    co_return rt::toHex(std::span<const std::uint8_t>(key->data() + 1, key->size() - 1));
  }
  std::optional<std::string> fcOf(const std::string& peer) override {
    AppState* s = currentAppState();
    if (!s) return std::nullopt;
    return s->contactsLayer().first().keys().peerFcFor(peer);
  }
  // An envelope with an empty text, the card and the own sender block.
  Task<bool> sendIntro(std::string peer, messaging::IntroFrame card) override {
    messaging::Outbox& outbox = introState().messaging().outbox();
    messaging::WrapArgs args;
    args.intro = std::move(card);
    args.sender = outbox._mySender();
    auto sending = outbox._sendOneEnvelope(peer, messaging::wrapMessage("", args));
    co_return co_await sending;
  }

  std::string ownId() override {
    AppState* s = currentAppState();
    return s ? s->myWremId : std::string();
  }
  Task<bool> acceptIntros() override { return contacts::loadAcceptIntros(&db::WremContainer::everyday()); }
  Task<bool> acceptedIn(IntroDb db, std::string id) override {
    if (!db) co_return false;
    auto reading = db->isAccepted(id);
    co_return co_await reading;
  }
  // The developers' card is held by the data layer's contact gates (its id
  // and key); a card naming a developers id claims it too.
  bool devClaim(const messaging::IntroFrame& card) override {
    return devId(card.wremId) || db::ports().contacts->claimsDeveloperCard(card.wremId, card.xPub);
  }
  Task<bool> keyBlocked(std::string xpub) override {
    if (vault::vaultRouter().keyBlocked(xpub)) co_return true;
    db::SessionPtr s = introSession();
    auto reading = s->keyBlocked(xpub);
    co_return co_await reading;
  }
  bool isEveryday(const IntroDb& db) override {
    db::SessionPtr s = db::currentSession();
    return db && s && db == s->primary();
  }
  Task<bool> routedToEveryday(std::string id) override {
    const vault::RouteTo to = introState().messaging().filing().routeOf(id, std::nullopt);
    return rt::ready(to == vault::RouteTo::everyday);
  }
  // An id a row here binds to another key is kept under the seat of the card's
  // key. (The seats of ids removed before come with the groups' rosters.)
  Task<std::optional<std::string>> seatOf(std::string id, std::string xpub) override {
    db::SessionPtr s = introSession();
    auto reading = s->getContact(id);
    const std::optional<db::Row> row = co_await reading;
    std::optional<std::string> held;
    if (row) held = (*row)["xpub"].text();
    co_return seatForKey(held, xpub);
  }
  Task<std::optional<bool>> rowAccepted(IntroDb db, std::string id) override {
    if (!db) throw std::logic_error("introductions: no database");
    auto reading = db->getContact(id);
    const std::optional<db::Row> row = co_await reading;
    if (!row) co_return std::nullopt;
    co_return (*row)["accepted"].intOr(0) == 1;
  }
  Task<bool> blockedIn(IntroDb db, std::string id) override {
    if (!db) co_return false;
    auto reading = db->isBlocked(id);
    co_return co_await reading;
  }
  IntroDb everyday() override {
    db::SessionPtr s = db::currentSession();
    return s ? s->primary() : nullptr;
  }
  Task<void> addBareContact(IntroDb db, std::string id, std::string onion, std::string xpub) override {
    auto adding = db->upsertContactStub(id, onion, xpub);
    co_await adding;
  }
  Task<void> addVouch(IntroDb db, std::string id, std::string voucher, std::optional<std::string> note,
                      std::optional<std::int64_t> at) override {
    std::optional<std::string_view> n;
    if (note) n = *note;
    auto adding = db->addVouch(id, voucher, n, at);
    co_await adding;
  }
  Task<void> unarchivePending(IntroDb db, std::string id) override {
    auto reading = db->getContact(id);
    const std::optional<db::Row> row = co_await reading;
    if (!row || (*row)["archived"].intOr(0) != 1 || (*row)["accepted"].intOr(0) == 1) co_return;
    auto writing = db->setArchived(id, false);
    co_await writing;
  }
  Task<void> setAvatar(IntroDb db, std::string id, std::int64_t avatar) override {
    auto writing = db->setContactAvatar(id, avatar);
    co_await writing;
  }
  // Everyday: the peer is subscribed to; the vault: its key is the peer's and listened on hidden.
  Task<void> listenFor(IntroDb db, std::string id, std::string xpub) override {
    if (isEveryday(db)) {
      auto subscribing = signal::IdentityLife::instance().subscribePeer(id, true);
      co_await subscribing;
      co_return;
    }
    messaging::Messaging& m = introState().messaging();
    m.arrivals().peerOfTag[xpub] = id;
    m.listening().listen(0, xpub, true, true);
  }
  // A session is wanted, and the peer is sent a bundle request.
  Task<void> askSession(std::string id) override {
    const auto& upkeep = introState().messaging().ports().upkeep;
    upkeep->wantHeal(id);
    auto sending = upkeep->sendBundleCtl(id, true);
    (void)co_await sending;
  }
  Task<void> refreshContacts() override { return introState().refreshContacts(); }

};

}  // namespace

std::shared_ptr<IntroNeeds> stateIntroNeeds() { return std::make_shared<StateIntroNeeds>(); }

}  // namespace velmo::app
