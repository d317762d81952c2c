#pragma once
// The application's delivery port over the messaging layer's delivery state:
// the mode loaded and saved, the job channel's drain, the heartbeat and the
// last-run verdict, the check-in record and the helper's soon-pass. The
// delivery state reaches the application through a host that reads the
// current AppState at each call (the composition root makes the port before
// the state exists).
#include <memory>

#include "app/ports.h"
#include "messaging/delivery/delivery.h"

namespace velmo::app {

// The delivery host over the current AppState, the core and the messaging pipeline.
class StateDeliveryHost final : public messaging::delivery::DeliveryHost {
 public:
  bool desktop() override;
  DeliveryMode mode() override;
  void setMode(DeliveryMode mode) override;
  bool inFront() override;
  void setInFront(bool front) override;
  bool torAsleep() override;
  void setTorAsleep(bool asleep) override;
  std::string engineFolder() override;
  void setMyOnion(std::string onion) override;
  bool wipeBegun() override;
  bool quiet() override;
  bool vaultOpen() override;
  void notify() override;
  void trace(const std::string& line) override;
  rt::Task<void> applyDeliveryMode() override;
  rt::Task<std::optional<std::int64_t>> bootedAtMs() override;
  rt::Task<std::string> torControl(std::string name) override;
  rt::Task<std::string> startListener(std::string folder) override;
  bool torPaused() override;
  bool torReady() override;
  std::string routeMode() override;
  void checkInWindow(bool open, std::int64_t agoSecs) override;
  std::pair<std::int64_t, std::int64_t> catchupState() override;
  std::string nostrKick() override;
  nlohmann::json transportState() override;
  std::int64_t outboxPending() override;
  bool mediaSending() override;
  bool outboxDecoyMark() override;
  void needRouteUp() override;
  rt::Task<void> listenedFirst(std::int64_t waitMs) override;
  rt::Task<void> askMissingSlices() override;
  void frontMoved(bool front, DeliveryMode mode) override;
  void retryStuckAuto() override;
  void backInFront() override;
  bool linkedComputer() override;
  rt::SerialChain& helperChain() override;
  void helperOff(DeliveryMode old) override;
  void knockAgain() override;
  rt::Task<messaging::delivery::HelperSyncResult> helperSync() override;
  rt::Task<int> helperForgetRound() override;
  rt::Task<bool> helperForgetsLeft() override;
  rt::Task<bool> helperRefusedLasting() override;
  std::uint32_t random(std::uint32_t n) override;
  rt::Task<void> refreshPreviews() override;
  rt::Task<void> renameNoticeChannel() override;

 private:
  rt::SerialChain spareChain_;  // while no state exists
};

// The application's Delivery port: one delivery state for the process.
class StateDelivery final : public Delivery {
 public:
  StateDelivery();
  ~StateDelivery() override;
  StateDelivery(const StateDelivery&) = delete;
  StateDelivery& operator=(const StateDelivery&) = delete;
  void noteJobRun() override;
  rt::Task<std::int64_t> drainNow(std::optional<std::int64_t> at, bool up, std::string why) override;
  rt::Task<DeliveryMode> loadDeliveryMode() override;
  rt::Task<void> saveDeliveryMode(DeliveryMode mode) override;
  rt::Task<void> judgeLastRun() override;
  void helperSoon() override;
  rt::Task<void> loadDeliveryTimes() override;
  rt::Task<void> loadHeartbeat() override;
  void beat() override;
  // The delivery side of a change of the interface language (the Drafts
  // port's languageChanged forwards here).
  rt::Task<void> languageChanged();
  messaging::delivery::DeliveryState& state() { return *state_; }

 private:
  std::unique_ptr<messaging::delivery::DeliveryState> state_;
};

// The delivery port of the composition root, once made (the Drafts port's
// language change reaches the delivery side through it).
StateDelivery* rootDelivery();

}  // namespace velmo::app
