#include "vault/lock_guard.h"

#include <algorithm>

#include "runtime/channels.h"
#include "runtime/loop.h"
#include "vault/notes.h"

namespace velmo::vault {

// --- The guard ---------------------------------------------------------------------------------

std::function<void()> LockGuard::closeOnLock(std::function<void()> closer) {
  if (isLocked()) {
    rt::post([closer] {
      try {
        closer();
      } catch (...) {
        note("lock: a close threw (" + errType() + ")");
      }
    });
    return [] {};
  }
  const std::uint64_t id = nextCloser_++;
  closers_.emplace_back(id, std::move(closer));
  return [this, id] {
    closers_.erase(std::remove_if(closers_.begin(), closers_.end(), [id](const auto& c) { return c.first == id; }),
                   closers_.end());
  };
}

void LockGuard::locking() {
  auto copy = closers_;
  for (auto& [id, closer] : copy) {
    const std::uint64_t key = id;
    closers_.erase(std::remove_if(closers_.begin(), closers_.end(), [key](const auto& c) { return c.first == key; }),
                   closers_.end());
    try {
      closer();
    } catch (...) {
      note("lock: a close threw (" + errType() + ")");
    }
  }
}

Task<void> LockGuard::unlocked() {
  if (!isLocked()) return rt::ready();
  rt::Completer<void> c;
  unlockWaiters_.push_back(c);
  return c.task();
}

Task<void> LockGuard::anyUnlock() {
  if (!isLocked()) return rt::ready();
  rt::Completer<void> c;
  anyWaiters_.push_back(c);
  return c.task();
}

bool LockGuard::justRan(const std::optional<std::string>& key) {
  if (!key) return false;
  const std::int64_t now = rt::appClock().monoMs();
  for (auto it = ranAt_.begin(); it != ranAt_.end();) {
    if (now - it->second >= kJustRanMs) {
      it = ranAt_.erase(it);
    } else {
      ++it;
    }
  }
  if (ranAt_.count(*key)) return true;
  ranAt_[*key] = now;
  return false;
}

Task<void> LockGuard::afterUnlock(std::function<Task<void>()> work, std::optional<std::string> key,
                                  std::optional<std::string> slot) {
  if (isLocked()) {
    std::string mapKey;
    if (slot) {
      mapKey = "slot:" + *slot;
    } else if (key) {
      mapKey = "key:" + *key;
    } else {
      mapKey = "seq:" + std::to_string(heldSeq_++);
    }
    held_.erase(std::remove_if(held_.begin(), held_.end(), [&](const Held& h) { return h.mapKey == mapKey; }),
                held_.end());
    held_.push_back({mapKey, key, std::move(work)});
    co_return;
  }
  if (justRan(key)) co_return;
  co_await work();
}

void LockGuard::liftedAny() {
  auto waiters = std::move(anyWaiters_);
  anyWaiters_.clear();
  for (auto& w : waiters) w.complete();
}

void LockGuard::lifted() {
  liftedAny();
  if (onLift) {
    try {
      onLift();
    } catch (...) {
      note("lock: lift hook failed (" + errType() + ")");
    }
  }
  auto waiters = std::move(unlockWaiters_);
  unlockWaiters_.clear();
  for (auto& w : waiters) w.complete();
  if (held_.empty()) return;
  auto work = std::move(held_);
  held_.clear();
  for (auto& h : work) {
    if (justRan(h.key)) continue;
    try {
      rt::detach(h.work(), "held work");
    } catch (...) {
      note("lock: held work not started (" + errType() + ")");
    }
  }
}

void LockGuard::dropHeld() {
  liftedAny();
  held_.clear();
  auto waiters = std::move(unlockWaiters_);
  unlockWaiters_.clear();
  for (auto& w : waiters) w.failWith(LockDropped());
}

LockGuard& lockGuard() {
  static LockGuard* g = new LockGuard([] {
    const LockState& s = lockState();
    if (!s.loaded) return true;
    if (s.enabled || s.unreadable) return s.locked;
    return false;
  });
  static const bool wired = [] {
    lockState().lifts = g;
    return true;
  }();
  (void)wired;
  return *g;
}

// --- The layer ----------------------------------------------------------------------------------

LockLayerModel::LockLayerModel(std::shared_ptr<LockCoverHost> host) : host_(std::move(host)) {}
LockLayerModel::~LockLayerModel() = default;

void LockLayerModel::start() {
  const bool ready = host_->ready();
  covered = ready ? host_->lockedNow() : true;
  showScreen = ready ? host_->lockedNow() : false;
  if (showScreen) ++screenKey;
  fading = false;
  backLocked = covered;
}

double LockLayerModel::fade() const {
  if (covered) return 1.0;
  if (!fading) return 0.0;
  const double t = static_cast<double>(rt::appClock().monoMs() - fadeStart_) / static_cast<double>(kFadeMs);
  return std::clamp(1.0 - t, 0.0, 1.0);
}

void LockLayerModel::changed() {
  const bool ready = host_->ready();
  const bool locked = host_->lockedNow();
  const bool coverWanted = !ready || locked;
  const bool screenWanted = ready && locked;
  if (coverWanted && !covered) {
    goUp();
    if (screenWanted) ++screenKey;
  } else if (screenWanted && !showScreen) {
    ++screenKey;
  }
  if (coverWanted) showScreen = screenWanted;
  if (!coverWanted && covered) lift();
}

void LockLayerModel::goUp() {
  covered = true;
  for (int id : pointers) {
    host_->cancelPointer(id);
  }
  pointers.clear();
  host_->dropFocus();
  host_->onCover();
  backLocked = true;
  lockBack().locked = true;
  fadeEnd_.cancel();
  fading = false;
  host_->askFrame();
}

void LockLayerModel::lift() {
  covered = false;
  if (host_->reducedMotion()) {
    showScreen = false;
    fading = false;
  } else {
    fading = true;
    fadeStart_ = rt::appClock().monoMs();
    fadeEnd_ = rt::Timer::once(kFadeMs, [this] {
      if (covered) return;
      fading = false;
      showScreen = false;
    });
  }
  backLocked = false;
  lockBack().locked = false;
  host_->onLift();
}

// --- The gate -----------------------------------------------------------------------------------

void LockGateModel::start(bool listenToWindow) {
  if (listenToWindow) {
    listening_ = true;
    rt::messenger().setMessageHandler("velmo/window", [this](rt::Bytes message) -> Task<rt::Reply> {
      message_(std::string(message.begin(), message.end()));
      return rt::ready(rt::Reply(rt::Bytes{}));
    });
  }
  if (!host_->ready() || host_->lockedNow()) {
    host_->shutPictures();
  }
  host_->load();
  if (appLifecycle() == Lifecycle::resumed) host_->inFront(true);
}

void LockGateModel::dispose() {
  if (listening_) rt::messenger().setMessageHandler("velmo/window", nullptr);
  listening_ = false;
}

void LockGateModel::message(const std::string& text) { message_(text); }

void LockGateModel::message_(const std::string& text) {
  if (text == "away") {
    away = true;
    host_->leaving();
    host_->inFront(false);
  } else if (text == "left") {
    host_->left();
  } else if (text == "attached") {
    host_->attached();
  }
}

void LockGateModel::lifecycle(Lifecycle state) {
  appLifecycle() = state;
  if (state == Lifecycle::paused || state == Lifecycle::hidden) {
    host_->leaving();
    host_->inFront(false);
  } else if (state == Lifecycle::resumed) {
    away = false;
    host_->returned();
    if (host_->ready() && !host_->lockedNow()) {
      host_->openPictures();
      if (liftPending) finishLift();
    }
    host_->inFront(true);
  }
}

void LockGateModel::onLayerCover() {
  if (guard_) guard_->locking();
  host_->clearToasts();
  host_->evictWallpapers();
  host_->shutPictures();
  host_->onCover();
}

void LockGateModel::onLayerLift() {
  const Lifecycle l = appLifecycle();
  if (away || l == Lifecycle::paused || l == Lifecycle::hidden) {
    liftPending = true;
    host_->leaving();
    return;
  }
  host_->openPictures();
  finishLift();
}

void LockGateModel::finishLift() {
  liftPending = false;
  host_->entered();
  if (!guard_) return;
  if (host_->quietSession()) {
    guard_->dropHeld();
  } else {
    guard_->lifted();
  }
}

LockBack& lockBack() {
  static LockBack b;
  return b;
}

}  // namespace velmo::vault
