#include "app/signal_boot.h"

#include <stdexcept>

#include "app/db/wrem_db.h"
#include "app/not_yet_ports.h"
#include "runtime/not_yet.h"
#include "signal/entry.h"
#include "signal/signal_session.h"

namespace velmo::app {

namespace {

using rt::Task;

// Counts as the boot's Signal stand-in while the restore's landing is.
class MainStoreSignalBoot final : public SignalBoot, public rt::NotYet {
 public:
  explicit MainStoreSignalBoot(std::shared_ptr<SignalBoot> rest)
      : rt::NotYet("SignalBoot"), rest_(std::move(rest)) {}

  Task<void> openSignalStore(rt::SecureBytes xPriv, std::vector<std::uint8_t> xPub) override {
    // The key is copied into the store's own zeroing buffer; the caller's
    // bytes are zeroed when this frame lets them go.
    signal::Secret key(xPriv);
    xPriv = rt::SecureBytes();
    auto live = db::liveDb();
    if (!live) throw std::logic_error("no everyday database");
    auto opening = live->open();
    db::Db d = co_await opening;
    auto storing = signal::openSignalStore(signal::SignalSession::main(), d, std::move(key), std::move(xPub));
    co_await storing;
  }
  bool mainSignalReady() override { return signal::SignalSession::main().ready(); }
  Task<std::optional<std::int64_t>> restoreLandedOf() override { return rest_->restoreLandedOf(); }
  void setRestoreLanding(std::optional<std::int64_t> landed) override { rest_->setRestoreLanding(landed); }
  Task<void> holdOutboxAfterRestore(std::optional<std::int64_t> landed, std::optional<std::int64_t> ref) override {
    return rest_->holdOutboxAfterRestore(landed, ref);
  }
  Task<bool> markRestoredIdentities(std::optional<std::int64_t> ref) override {
    return rest_->markRestoredIdentities(ref);
  }
  Task<bool> afterRestore() override { return rest_->afterRestore(); }

 private:
  std::shared_ptr<SignalBoot> rest_;
};

}  // namespace

std::shared_ptr<SignalBoot> mainStoreSignalBoot(std::shared_ptr<SignalBoot> rest) {
  if (!rest) rest = notYetSignalBoot();
  return std::make_shared<MainStoreSignalBoot>(std::move(rest));
}

}  // namespace velmo::app
