#include "app/contacts_wire_heals.h"

#include <stdexcept>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/contacts_wire_trust.h"
#include "app/door.h"
#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "engine/relay_traffic.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "messaging/wire/envelope.h"
#include "signal/entry.h"
#include "signal/signal_session.h"
#include "signal/stores.h"

namespace velmo::app {

namespace {

using rt::Task;

AppState& healState() {
  AppState* s = currentAppState();
  if (!s) throw std::logic_error("heal: no application state");
  return *s;
}

// Counts as a stand-in while the developers' seat card, the groups' resends
// and the post-quantum restart's note are served by one.
class StateHealNeeds final : public contacts::HealNeeds, public rt::NotYet {
 public:
  StateHealNeeds() : rt::NotYet("HealNeeds"), later_(std::make_shared<contacts::NotYetHealNeeds>()) {}

  bool devId(const std::string& peer) override { return db::isDevId(peer) || signal::isDevId(peer); }
  bool devIdClaim(const std::string& peer) override { return devId(peer); }
  std::optional<std::string> devSeatCard() override { return later_->devSeatCard(); }

  Task<bool> hasSessionWith(std::string peer) override {
    auto finding = signal::signalFor(peer);
    signal::SignalSession* store = co_await finding;
    if (!store || !store->ready()) co_return false;
    auto asking = store->hasSession(peer);
    co_return co_await asking;
  }
  Task<std::optional<Bytes>> storedIdentity(signal::SignalSession& session, std::string peer) override {
    auto reading = session.identityStore().getIdentity(peer);
    co_return co_await reading;
  }
  Task<std::optional<messaging::Reach>> reach(std::string peer) override {
    return healState().messaging().ports().reach->reach(std::move(peer));
  }
  Task<bool> blockedAnywhere(std::string peer) override {
    return healState().messaging().ports().reach->blockedAnywhere(std::move(peer));
  }
  Task<signal::SignalSession*> signalFor(std::string peer) override {
    auto finding = signal::signalFor(peer);
    signal::SignalSession* store = co_await finding;
    co_return store && store->ready() ? store : nullptr;
  }
  std::optional<std::string> peerOfRelayKey(const std::string& key) override {
    AppState* s = currentAppState();
    if (!s) return std::nullopt;
    const auto& tags = s->messaging().arrivals().peerOfTag;
    const auto found = tags.find(key);
    if (found == tags.end()) return std::nullopt;
    return found->second;
  }

  Task<std::pair<int, std::string>> doorFor(std::string peer, std::string text) override {
    return stateDoor()->doorFor(std::move(peer), std::move(text));
  }
  Task<std::string> relaySend(int ident, std::string key, std::string text) override {
    return engine::nostrSend(ident, std::move(key), std::move(text));
  }
  // An empty text with the own sender block, past the key hold.
  Task<signal::SealResult> sealAnswer(std::string peer) override {
    messaging::Outbox& outbox = healState().messaging().outbox();
    messaging::WrapArgs args;
    args.sender = outbox._mySender();
    return signal::signalSeal(std::move(peer), messaging::wrapMessage("", args), false, true);
  }

  bool everydayHeld() override {
    AppState* s = currentAppState();
    return !s || s->messaging().outbox().everydayHeld();
  }
  void waitForCard(const std::string& peer) override { healState().messaging().outbox().cardWaits.insert(peer); }
  void cardCame(const std::string& peer) override { healState().messaging().outbox()._cardCame(peer); }
  void recardFor(const std::string& peer) override { healState().messaging().outbox()._recardFor(peer); }
  void drainOutbox() override {
    rt::detach(healState().messaging().outbox().drainOutbox(), "heal: outbox drain");
  }
  Task<void> releaseHold(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    if (!s) throw std::logic_error("heal: no database session");
    auto writing = s->releaseHealHold(peer);
    co_await writing;
  }

  Task<void> resendTo(messaging::DbPtr db, std::string peer, std::optional<std::int64_t> since) override {
    return healState().contactsLayer().resends().resendTo(std::move(db), std::move(peer), {.since = since});
  }
  Task<void> resendGroupsAfterRestore(std::string peer, std::int64_t since) override {
    return later_->resendGroupsAfterRestore(std::move(peer), since);
  }
  void notePqOver(const std::string& peer, std::int64_t nowMs) override { later_->notePqOver(peer, nowMs); }

  Task<void> markSeen(std::string seenId) override {
    db::SessionPtr s = db::currentSession();
    if (!s || !s->primary()) throw std::logic_error("heal: no everyday database");
    auto writing = s->primary()->markSeen(seenId);
    co_await writing;
  }
  Task<std::optional<std::int64_t>> restoredAt() override { return contacts::restoredAt(); }
  void chatChanged(const std::string& peer) override {
    if (AppState* s = currentAppState()) s->messaging().frames().chatChanged(peer);
  }

 private:
  std::shared_ptr<contacts::NotYetHealNeeds> later_;
};

}  // namespace

std::shared_ptr<contacts::HealNeeds> stateHealNeeds() { return std::make_shared<StateHealNeeds>(); }

}  // namespace velmo::app
