#include "app/contacts_wire_resends.h"

#include <stdexcept>

#include "app/app_state.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"

namespace velmo::app {

namespace {

using rt::Task;

AppState& resendState() {
  AppState* s = currentAppState();
  if (!s) throw std::logic_error("resends: no application state");
  return *s;
}

contacts::RestoreDb resendDbOrThrow(contacts::RestoreDb db) {
  if (!db) throw std::logic_error("resends: no database");
  return db;
}

// Counts as a stand-in while the group resends and the owed resend of a
// hidden chat are served by one.
class StateResendNeeds final : public contacts::ResendNeeds, public rt::NotYet {
 public:
  StateResendNeeds() : rt::NotYet("ResendNeeds"), later_(std::make_shared<contacts::NotYetResendNeeds>()) {}

  Task<bool> blockedIn(contacts::RestoreDb db, std::string peer) override {
    return resendDbOrThrow(db)->isBlocked(peer);
  }
  Task<bool> blockedAnywhere(std::string peer) override {
    return resendState().messaging().ports().reach->blockedAnywhere(std::move(peer));
  }
  Task<bool> keyChanged(contacts::RestoreDb db, std::string peer) override {
    return resendDbOrThrow(db)->keyChanged(peer);
  }
  Task<std::int64_t> resendUndelivered(contacts::RestoreDb db, std::string peer, std::int64_t start) override {
    return resendDbOrThrow(db)->resendUndelivered(peer, start);
  }
  Task<std::int64_t> requeueTakenSince(contacts::RestoreDb db, std::string peer, std::int64_t since) override {
    return resendDbOrThrow(db)->requeueTakenSince(peer, since);
  }
  void bumpChat(const std::string& peer) override {
    if (AppState* s = currentAppState()) s->messaging().frames().chatChanged(peer);
  }
  void runOutbox() override {
    rt::detach(resendState().messaging().outbox().drainOutbox(), "resends: outbox drain");
  }
  contacts::RestoreDb everyday() override {
    db::SessionPtr s = db::currentSession();
    return s ? s->primary() : nullptr;
  }
  contacts::RestoreDb openVault() override {
    AppState* s = currentAppState();
    return s ? s->messaging().ports().containers->openVault() : nullptr;
  }
  bool decoyDb(const contacts::RestoreDb& db) override { return later_->decoyDb(db); }
  std::string dbFileName(const contacts::RestoreDb& db) override { return later_->dbFileName(db); }
  std::string ownId() override {
    AppState* s = currentAppState();
    return s ? s->myWremId : std::string();
  }

  // The groups' and the shut vault's parts.
  Task<std::int64_t> requeueGroupTakenSince(contacts::RestoreDb db, std::string peer, std::int64_t now,
                                            std::int64_t since) override {
    return later_->requeueGroupTakenSince(std::move(db), std::move(peer), now, since);
  }
  bool groupLanesHeld() override { return later_->groupLanesHeld(); }
  void runGroupControlLanes() override { later_->runGroupControlLanes(); }
  Task<std::int64_t> oweGroupTextsAfterRestore(contacts::RestoreDb db, std::string peer, std::int64_t floor,
                                               std::string own, std::int64_t now, std::int64_t dayStart) override {
    return later_->oweGroupTextsAfterRestore(std::move(db), std::move(peer), floor, std::move(own), now, dayStart);
  }
  void advanceOwedGroupTick() override { later_->advanceOwedGroupTick(); }
  bool torReady() override { return later_->torReady(); }
  void runOwedGroupLane() override { later_->runOwedGroupLane(); }
  Task<bool> hiddenWhileShut(std::string peer) override { return later_->hiddenWhileShut(std::move(peer)); }
  Task<bool> sealResendOwed(std::string peer, std::int64_t now, std::optional<std::int64_t> since) override {
    return later_->sealResendOwed(std::move(peer), now, since);
  }

 private:
  std::shared_ptr<contacts::NotYetResendNeeds> later_;
};

}  // namespace

std::shared_ptr<contacts::ResendNeeds> stateResendNeeds() { return std::make_shared<StateResendNeeds>(); }

}  // namespace velmo::app
