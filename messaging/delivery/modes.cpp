// Delivery modes and Tor's sleep and wake. Every sleep and wake runs on one
// serial chain, so they never overlap and settle on the last request; a timer
// that fires reads the fields again before it acts.
#include <algorithm>

#include "messaging/delivery/delivery.h"
#include "runtime/error_type.h"
#include "runtime/stores.h"

namespace velmo::messaging::delivery {

namespace {

constexpr std::int64_t kSleepTickMs = 30'000;
constexpr int kSleepIdleSecs = 90;
constexpr int kSleepLatestSecs = 600;
constexpr std::int64_t kWakeRetryMs = 15'000;

bool torErrorText(const std::string& text) { return text.rfind("error", 0) == 0; }

}  // namespace

std::string storedName(DeliveryMode mode) {
  switch (mode) {
    case DeliveryMode::always:
      return "always";
    case DeliveryMode::checkins:
      return "checkins";
    case DeliveryMode::helper:
      return "helper";
    case DeliveryMode::google:
      return "google";
  }
  return "always";
}

DeliveryMode deliveryModeOf(const std::optional<std::string>& stored, bool desktop) {
  if (desktop || !stored) return DeliveryMode::always;
  if (*stored == "checkins" || *stored == "google") return DeliveryMode::checkins;
  if (*stored == "helper") return DeliveryMode::helper;
  return DeliveryMode::always;
}

std::string deliveryModeText(DeliveryMode mode) { return "DeliveryMode." + storedName(mode); }

std::int64_t sleepRetryMs(int tries) {
  const int shift = std::min(std::max(tries, 0), 5);
  return std::min<std::int64_t>(kSleepTickMs << shift, 600'000);
}

Task<bool> atMostVoid(Task<void> task, std::int64_t ms) {
  rt::Completer<bool> done;
  auto timer = std::make_shared<rt::Timer>(rt::Timer::once(ms, [done] { done.complete(false); }));
  task.onDone([done, task, timer] {
    timer->cancel();
    if (task.failed()) {
      done.fail(task.error());
    } else {
      done.complete(true);
    }
  });
  auto waiting = done.task();
  const bool inTime = co_await waiting;
  co_return inTime;
}

DeliveryState::DeliveryState(std::shared_ptr<DeliveryHost> host) : host_(std::move(host)) {}

DeliveryState::~DeliveryState() { *alive_ = false; }

Task<DeliveryMode> DeliveryState::loadDeliveryMode() {
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  co_return deliveryModeOf(prefs->getString(kModeKey), host_->desktop());
}

Task<void> DeliveryState::saveDeliveryMode(DeliveryMode mode) {
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  auto saving = prefs->setString(kModeKey, storedName(mode));
  co_await saving;
}

Task<void> DeliveryState::setDeliveryMode(DeliveryMode mode, bool left) {
  DeliveryHost& h = *host_;
  if (mode == h.mode()) co_return;
  const DeliveryMode old = h.mode();
  h.setMode(mode);
  if ((old == DeliveryMode::helper || old == DeliveryMode::google) && !left) h.helperOff(old);
  auto saving = saveDeliveryMode(mode);
  co_await saving;
  try {
    auto telling = h.applyDeliveryMode();
    co_await telling;
  } catch (...) {
    h.trace("delivery: platform did not take the mode: " + rt::errorText(std::current_exception()));
  }
  if (mode == DeliveryMode::always) {
    sleepTimer_.cancel();
    auto waking = torWake();
    co_await waking;
  } else if (!h.inFront()) {
    scheduleSleep();
  }
  startHeartbeat();
  h.notify();
}

void DeliveryState::appInFront(bool front) {
  DeliveryHost& h = *host_;
  h.setInFront(front);
  const DeliveryMode mode = h.mode();
  h.frontMoved(front, mode);
  if (mode != DeliveryMode::always) {
    if (front) {
      sleepTimer_.cancel();
      auto waking = torWake();
      auto alive = alive_;
      waking.onDone([this, alive, waking] {
        if (!*alive || waking.failed()) return;
        if (waking.get()) host_->retryStuckAuto();
      });
    } else {
      scheduleSleep();
    }
  } else if (front) {
    h.backInFront();
  }
}

bool DeliveryState::busy() {
  return host_->outboxPending() >= 1 || host_->mediaSending() || rec_.checkInBusy;
}

void DeliveryState::scheduleSleep() {
  sleepTimer_.cancel();
  sleepCounter_ = 0;
  sleepTimer_ = rt::Timer::periodic(kSleepTickMs, [this] {
    sleepCounter_ += 30;
    if (host_->inFront() || host_->mode() == DeliveryMode::always) {
      sleepTimer_.cancel();
      return;
    }
    if ((sleepCounter_ >= kSleepIdleSecs && !busy()) || sleepCounter_ >= kSleepLatestSecs) {
      sleepTimer_.cancel();
      rt::detach(torSleep(), "tor sleep");
    }
  });
}

template <class T>
Task<T> DeliveryState::inTorTurn(std::function<Task<T>()> op) {
  return torChain_.run(std::move(op));
}

Task<void> DeliveryState::torSleep() { return inTorTurn<void>([this] { return torSleepNow(); }); }

Task<bool> DeliveryState::torWake() { return inTorTurn<bool>([this] { return torWakeNow(); }); }

Task<void> DeliveryState::torSleepNow() {
  DeliveryHost& h = *host_;
  if (h.wipeBegun() || h.inFront()) co_return;
  wakeRetryTimer_.cancel();
  sleepRetryTimer_.cancel();
  if (h.torAsleep() && h.torPaused()) co_return;
  h.setTorAsleep(true);
  auto stopping = h.torControl("WremTorStop");
  const std::string result = co_await stopping;
  h.trace("delivery: tor stopped (" + result + ")");
  if (torErrorText(result)) {
    sleepLater();
  } else {
    rec_.sleepTries = 0;
  }
  h.notify();
}

void DeliveryState::sleepLater() {
  sleepRetryTimer_.cancel();
  const int n = rec_.sleepTries;
  rec_.sleepTries = n + 1;
  sleepRetryTimer_ = rt::Timer::once(sleepRetryMs(n), [this] {
    DeliveryHost& h = *host_;
    if (h.torAsleep() && !h.wipeBegun() && !h.inFront() && h.mode() != DeliveryMode::always) {
      rt::detach(torSleep(), "tor sleep");
    }
  });
}

Task<bool> DeliveryState::torWakeNow() {
  DeliveryHost& h = *host_;
  wakeRetryTimer_.cancel();
  sleepRetryTimer_.cancel();
  rec_.sleepTries = 0;
  if (!h.torAsleep()) co_return true;
  auto resuming = h.torControl("WremTorResume");
  const std::string result = co_await resuming;
  if (torErrorText(result)) {
    h.trace("delivery: tor would not wake: " + result);
    wakeLater();
    co_return false;
  }
  h.setTorAsleep(false);
  auto starting = h.startListener(h.engineFolder());
  const std::string started = co_await starting;
  if (!started.empty() && !torErrorText(started)) {
    h.setMyOnion(started == "client" ? std::string() : started);
    h.notify();
    co_return true;
  }
  h.trace("delivery: tor did not start: " + started);
  co_return false;
}

void DeliveryState::wakeLater() {
  wakeRetryTimer_.cancel();
  wakeRetryTimer_ = rt::Timer::once(kWakeRetryMs, [this] {
    DeliveryHost& h = *host_;
    if (h.torAsleep() && !h.wipeBegun() && (h.inFront() || h.mode() == DeliveryMode::always)) {
      rt::detach(torWake(), "tor wake");
    }
  });
}

Task<void> DeliveryState::languageChanged() {
  DeliveryHost& h = *host_;
  auto previews = h.refreshPreviews();
  co_await previews;
  try {
    auto naming = h.renameNoticeChannel();
    co_await naming;
  } catch (...) {
    h.trace("language: android side not told: " + rt::errorText(std::current_exception()));
  }
}

}  // namespace velmo::messaging::delivery
