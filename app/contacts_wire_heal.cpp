#include "app/contacts_wire_heal.h"

#include <stdexcept>

#include "app/db/door_rows.h"
#include "app/db/invite_rows.h"
#include "app/db/restore_rows.h"
#include "app/db/wrem_db.h"
#include "app/not_yet_ports.h"
#include "contacts/invites.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "signal/entry.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"

namespace velmo::app {

namespace {

using rt::Task;

// The everyday database, open; the follow-up runs only after it opened.
Task<db::Db> everydayOpen() {
  auto live = db::liveDb();
  if (!live) throw std::logic_error("no everyday database");
  auto opening = live->open();
  db::Db d = co_await opening;
  co_return d;
}

class StateRestoreIdentities final : public contacts::RestoreIdentities {
 public:
  Task<std::vector<contacts::IdentityRowSeen>> identities() override {
    auto opening = everydayOpen();
    db::Db d = co_await opening;
    auto reading = signal::identityRows(*d);
    const std::vector<signal::IdentityRow> rows = co_await reading;
    std::vector<contacts::IdentityRowSeen> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({static_cast<int>(r.id), r.kind, r.retiredAt.has_value()});
    co_return out;
  }
  Task<void> retire(int id, std::int64_t at) override {
    auto opening = everydayOpen();
    db::Db d = co_await opening;
    auto writing = db::retireIdentity(*d, id, at);
    co_await writing;
  }
  Task<void> markRestored(int id, std::optional<std::int64_t> backupTime) override {
    auto opening = signal::signalOfIdent(id);
    signal::SignalSession* store = co_await opening;
    auto marking = store->markRestored(backupTime);
    co_await marking;
  }
  // The one-time invites never used; each drop takes its keys with it.
  Task<void> dropUnusedOneTime(int id) override {
    auto opening = everydayOpen();
    db::Db d = co_await opening;
    auto storeOpening = signal::signalOfIdent(id);
    signal::SignalSession* store = co_await storeOpening;
    auto listing = db::invitesOf(*d, id, std::string(db::kInviteOneTime));
    const std::vector<db::InviteRow> rows = co_await listing;
    for (const auto& row : rows) {
      if (row.usedAt) continue;
      auto dropping = contacts::dropInvite(*d, *store, row);
      co_await dropping;
    }
  }
  Task<void> newSessionPreKeys(int id, std::int64_t now) override {
    auto opening = signal::signalOfIdent(id);
    signal::SignalSession* store = co_await opening;
    auto making = store->newSessionPreKeys(now);
    co_await making;
  }
};

// Counts as the boot's Signal stand-in while the restore's landing is.
class RestoreSignalBoot final : public SignalBoot, public rt::NotYet {
 public:
  explicit RestoreSignalBoot(std::shared_ptr<SignalBoot> rest)
      : rt::NotYet("SignalBoot"), rest_(std::move(rest)), ids_(stateRestoreIdentities()) {}

  Task<void> openSignalStore(rt::SecureBytes xPriv, std::vector<std::uint8_t> xPub) override {
    return rest_->openSignalStore(std::move(xPriv), std::move(xPub));
  }
  bool mainSignalReady() override { return rest_->mainSignalReady(); }
  Task<std::optional<std::int64_t>> restoreLandedOf() override { return rest_->restoreLandedOf(); }
  void setRestoreLanding(std::optional<std::int64_t> landed) override { rest_->setRestoreLanding(landed); }
  Task<void> holdOutboxAfterRestore(std::optional<std::int64_t> landed, std::optional<std::int64_t> ref) override {
    return rest_->holdOutboxAfterRestore(landed, ref);
  }
  Task<bool> markRestoredIdentities(std::optional<std::int64_t> ref) override {
    return contacts::markRestoredIdentities(*ids_, ref);
  }
  Task<bool> afterRestore() override { return contacts::afterRestore(*ids_); }

 private:
  std::shared_ptr<SignalBoot> rest_;
  std::shared_ptr<contacts::RestoreIdentities> ids_;
};

// Counts as the devices' stand-in while linked devices are.
class RestoreDevices final : public Devices, public rt::NotYet {
 public:
  explicit RestoreDevices(std::shared_ptr<Devices> rest) : rt::NotYet("Devices"), rest_(std::move(rest)) {}
  bool linkedDevice() override { return rest_->linkedDevice(); }
  void setLinkedDevice(bool linked) override { rest_->setLinkedDevice(linked); }
  Task<bool> linkedRoleOf() override { return rest_->linkedRoleOf(); }
  Task<void> bootDevices() override { return rest_->bootDevices(); }
  Task<void> resumeHistoryCopies() override { return rest_->resumeHistoryCopies(); }
  Task<void> restoreCutsLinkedDevices() override {
    auto opening = everydayOpen();
    db::Db d = co_await opening;
    auto cutting = db::restoreCutsLinkedDevicesIn(*d, true);
    co_await cutting;
  }

 private:
  std::shared_ptr<Devices> rest_;
};

}  // namespace

std::shared_ptr<contacts::RestoreIdentities> stateRestoreIdentities() {
  return std::make_shared<StateRestoreIdentities>();
}

std::shared_ptr<SignalBoot> restoreSignalBoot(std::shared_ptr<SignalBoot> rest) {
  if (!rest) rest = notYetSignalBoot();
  return std::make_shared<RestoreSignalBoot>(std::move(rest));
}

std::shared_ptr<Devices> restoreDevices(std::shared_ptr<Devices> rest) {
  if (!rest) rest = notYetDevices();
  return std::make_shared<RestoreDevices>(std::move(rest));
}

std::shared_ptr<signal::RestoreCuts> restoreCuts() { return std::make_shared<contacts::VaultRestoreCuts>(); }

}  // namespace velmo::app
