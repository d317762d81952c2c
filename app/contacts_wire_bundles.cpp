#include "app/contacts_wire_bundles.h"

#include <stdexcept>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/contacts_wire_trust.h"
#include "app/db/message_rules.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/door.h"
#include "app/db/common.h"
#include "contacts/heal.h"
#include "engine/relay_traffic.h"
#include "runtime/error_type.h"
#include "runtime/secure.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "signal/entry.h"
#include "signal/signal_session.h"
#include "signal/stores.h"
#include "vault/router.h"

namespace velmo::app {

namespace {

using rt::Task;

AppState& bundleState() {
  AppState* s = currentAppState();
  if (!s) throw std::logic_error("bundles: no application state");
  return *s;
}

Task<signal::SignalSession*> bundleStoreFor(std::string peer) {
  auto finding = signal::signalFor(peer);
  signal::SignalSession* store = co_await finding;
  if (!store || !store->ready()) throw std::logic_error("bundles: no Signal store for the peer");
  co_return store;
}

// The databases whose contacts the ask-afresh passes visit: the everyday one
// and the open vault.
std::vector<contacts::BundleDb> afreshDbs() {
  std::vector<contacts::BundleDb> out;
  db::SessionPtr s = db::currentSession();
  if (!s) return out;
  if (s->primary()) out.push_back(s->primary());
  if (s->vault() && s->vault() != s->primary()) out.push_back(s->vault());
  return out;
}

// Counts as a stand-in while the owed group frames and the resends of groups
// and of chats hidden in a shut vault are served by one.
class StateBundleNeeds final : public contacts::BundleNeeds, public rt::NotYet {
 public:
  StateBundleNeeds() : rt::NotYet("BundleNeeds"), later_(std::make_shared<contacts::NotYetBundleNeeds>()) {}

  bool devId(const std::string& id) override { return db::isDevId(id) || signal::isDevId(id); }
  bool devIdClaim(const std::string& id) override { return devId(id); }
  bool everydayHeld() override {
    AppState* s = currentAppState();
    return !s || s->messaging().outbox().everydayHeld();
  }
  Task<std::optional<contacts::BundleReach>> reach(std::string peer) override {
    auto reading = bundleState().messaging().ports().reach->reach(peer);
    const std::optional<messaging::Reach> r = co_await reading;
    if (!r) co_return std::nullopt;
    contacts::BundleReach out;
    out.xpub = r->xpub;
    out.db = r->on;
    out.backPaired = r->backPaired;
    db::SessionPtr s = db::currentSession();
    out.everyday = r->on && s && r->on == s->primary();
    co_return out;
  }
  Task<bool> blockedAnywhere(std::string peer) override {
    return bundleState().messaging().ports().reach->blockedAnywhere(std::move(peer));
  }
  Task<int> identForSeal(std::string peer) override { return stateDoor()->identForSeal(std::move(peer)); }
  std::string ownId() override {
    AppState* s = currentAppState();
    return s ? s->myWremId : std::string();
  }
  Task<std::string> cardOf(int ident) override {
    auto opening = signal::signalOfIdent(ident);
    signal::SignalSession* store = co_await opening;
    if (!store || !store->ready()) throw std::logic_error("bundles: the identity's store is not open");
    auto making = store->makeBundleB64();
    co_return co_await making;
  }
  Task<std::pair<int, std::string>> doorFor(std::string peer, std::string text) override {
    return stateDoor()->doorFor(std::move(peer), std::move(text));
  }
  Task<std::string> relaySend(int ident, std::string xpub, std::string text) override {
    return engine::nostrSend(ident, std::move(xpub), std::move(text));
  }

  bool noteCtlSent(const std::string& key, std::int64_t now) override {
    auto& sent = heal().healSentAt();
    const auto last = sent.find(key);
    if (last != sent.end() && now - last->second < contacts::kBundleCtlGapMs) return false;
    sent[key] = now;
    return true;
  }
  bool takeHealAsked(const std::string& peer) override { return heal().takeAsked(peer); }
  bool isHeal(const std::string& text) override { return contacts::healOfWire(text).has_value(); }
  Task<void> takeHeal(std::string relayKey, std::string text, std::string seenId) override {
    auto frame = contacts::healOfWire(text);
    if (!frame) throw std::invalid_argument("bundles: not a heal");
    return heal().takeHeal(std::move(relayKey), std::move(*frame), std::move(seenId));
  }
  std::vector<std::string> afreshFirst() override {
    const auto& first = heal().afreshFirst();
    return {first.begin(), first.end()};
  }
  void addAfreshFirst(const std::string& peer) override { heal().afreshFirst().insert(peer); }
  void dropAfreshFirst(const std::string& peer) override { heal().afreshFirst().erase(peer); }
  Task<bool> askToStartAfresh(std::string peer, std::int64_t now) override {
    return heal().askToStartAfresh(std::move(peer), now);
  }

  Task<std::optional<std::vector<std::uint8_t>>> storedIdentityKey(std::string peer) override {
    auto finding = bundleStoreFor(peer);
    signal::SignalSession* store = co_await finding;
    auto reading = store->identityStore().getIdentity(peer);
    co_return co_await reading;
  }
  Task<bool> hasSession(std::string peer) override {
    auto finding = bundleStoreFor(peer);
    signal::SignalSession* store = co_await finding;
    auto asking = store->hasSession(peer);
    co_return co_await asking;
  }
  Task<void> notePairSeen(std::string peer) override {
    return bundleState().contactsLayer().first().keys().notePairSeen(std::move(peer));
  }
  Task<void> storePeerBundle(contacts::BundleDb db, std::string peer, std::string card) override {
    if (!db) throw std::logic_error("bundles: no database");
    auto writing = db->setPeerBundle(peer, card);
    co_await writing;
  }
  Task<void> processCard(std::string peer, std::string card) override {
    auto finding = bundleStoreFor(peer);
    signal::SignalSession* store = co_await finding;
    signal::LsBundle bundle = signal::SignalSession::lsBundleOf(store->lib(), card);
    auto building = store->processBundle(peer, std::move(bundle));
    co_await building;
  }
  Task<void> rebuildCard(std::string peer, std::string card) override {
    auto finding = bundleStoreFor(peer);
    signal::SignalSession* store = co_await finding;
    signal::LsBundle bundle = signal::SignalSession::lsBundleOf(store->lib(), card);
    auto building = store->rebuild(peer, std::move(bundle));
    co_await building;
  }
  void owedDueFor(const std::string& peer) override { later_->owedDueFor(peer); }
  void cardCame(const std::string& peer) override { bundleState().messaging().outbox()._cardCame(peer); }
  void waitForCard(const std::string& peer) override { bundleState().messaging().outbox().cardWaits.insert(peer); }
  Task<void> markSeen(std::string seenId) override {
    db::SessionPtr s = db::currentSession();
    if (!s || !s->primary()) throw std::logic_error("bundles: no everyday database");
    auto writing = s->primary()->markSeen(seenId);
    co_await writing;
  }

  Task<void> oweResend(std::string peer, std::optional<std::int64_t> since) override {
    return later_->oweResend(std::move(peer), since);
  }
  Task<void> resendTo(contacts::BundleDb db, std::string peer, std::optional<std::int64_t> since) override {
    return bundleState().contactsLayer().resends().resendTo(std::move(db), std::move(peer), {.since = since});
  }
  Task<void> resendGroupsAfterRestore(std::string peer, bool skipOwe, std::optional<std::int64_t> since) override {
    return later_->resendGroupsAfterRestore(std::move(peer), skipOwe, since);
  }

  // The passes read the main store and the rows of the everyday and the open vault database.
  bool mainHasRestored() override {
    const signal::SignalSession& main = signal::SignalSession::main();
    return main.ready() && main.hasRestored();
  }
  Task<std::set<std::string>> unaskedIds() override {
    std::set<std::string> out;
    for (const contacts::BundleDb& d : afreshDbs()) {
      try {
        auto reading = d->unaskedIds();
        std::set<std::string> ids = co_await reading;
        out.merge(ids);
      } catch (...) {
        db::note(std::string("afresh: unasked not read (") + rt::errorTypeName(std::current_exception()) + ")");
      }
    }
    co_return out;
  }
  Task<bool> dropRestoredWhenDone(std::set<std::string> skip) override {
    signal::SignalSession& main = signal::SignalSession::main();
    if (!main.ready()) throw std::logic_error("bundles: the main Signal store is not open");
    auto dropping = main.dropRestoredWhenDone([skip = std::move(skip)](const std::string& id) {
      return skip.count(id) != 0 || vault::vaultRouter().blocks(id);
    });
    co_return co_await dropping;
  }
  // The accepted contacts: a restored session of a request is never asked afresh.
  Task<std::vector<std::string>> contactIds() override {
    std::vector<std::string> out;
    for (const contacts::BundleDb& d : afreshDbs()) {
      try {
        auto reading = d->contacts();
        const db::Rows rows = co_await reading;
        for (const auto& r : rows) out.push_back(r["wrem_id"].text());
      } catch (...) {
        db::note(std::string("afresh: contacts not read (") + rt::errorTypeName(std::current_exception()) + ")");
      }
    }
    co_return out;
  }
  Task<contacts::AfreshSession> sessionOf(std::string peer) override {
    auto finding = signal::signalFor(peer);
    signal::SignalSession* store = co_await finding;
    if (!store || !store->ready()) co_return contacts::AfreshSession::none;
    auto asking = store->sealsOnRestored(peer);
    const bool restored = co_await asking;
    co_return restored ? contacts::AfreshSession::restored : contacts::AfreshSession::fresh;
  }
  Task<bool> askDue(std::string peer, std::int64_t now) override {
    auto finding = bundleStoreFor(peer);
    signal::SignalSession* store = co_await finding;
    auto asking = store->askDue(peer, now);
    co_return co_await asking;
  }
  std::uint32_t uniform(std::uint32_t bound) override { return rt::randomUniform(bound); }

 private:
  static contacts::HealExchange& heal() { return bundleState().contactsLayer().heal(); }

  std::shared_ptr<contacts::NotYetBundleNeeds> later_;
};

}  // namespace

std::shared_ptr<contacts::BundleNeeds> stateBundleNeeds() { return std::make_shared<StateBundleNeeds>(); }

std::shared_ptr<signal::PeerBundles> stateAfreshCards() {
  return std::make_shared<contacts::AfreshCards>([]() -> contacts::BundleExchange* {
    AppState* s = currentAppState();
    return s ? &s->contactsLayer().bundles() : nullptr;
  });
}

}  // namespace velmo::app
