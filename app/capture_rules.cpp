// Screen-capture rules: whether the window is kept from capture and whether
// the application's picture is hidden in the recent-applications list, told to
// the platform through "wrem/platform". The desktop answers both calls in
// process with no effect; the decisions are still made and tracked.
#include "app/app_state.h"
#include "runtime/channels.h"
#include "runtime/stores.h"

namespace velmo::app {

namespace {
rt::Task<bool> oldAndroidNow() {
  try {
    rt::MethodChannel phone("velmo/phone");
    auto call = phone.invokeMethod("sdk");
    codec::Value v = co_await call;
    auto sdk = v.asInt();
    co_return sdk && *sdk >= 1 && *sdk <= 32;
  } catch (...) {
    co_return false;
  }
}

rt::Task<void> tellPlatform(std::string method, bool on) {
  rt::MethodChannel platform("wrem/platform");
  codec::Map args;
  args.push_back({codec::Value("on"), codec::Value(on)});
  codec::Value value(std::move(args));
  auto call = platform.invokeMethod(method, std::move(value));
  co_await call;
}

// Sends a value unless a newer apply changed the applied field meanwhile; two
// attempts at most. A value that never went out is forgotten, so that the next
// apply sends it again.
rt::Task<void> sendApplied(std::optional<bool>& applied, bool value, std::string method,
                           std::weak_ptr<bool> alive) {
  applied = value;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool sent = false;
    try {
      std::string m = method;
      auto telling = tellPlatform(std::move(m), value);
      co_await telling;
      sent = true;
    } catch (...) {
      // Not sent: one more try follows, and after it the value counts as not applied.
    }
    if (alive.expired()) co_return;
    if (sent) co_return;
    if (applied != value) co_return;  // a newer apply took over
  }
  if (applied == value) applied.reset();
}
}  // namespace

LockSnapshot AppState::_lockNow() const {
  const LockFacts f = ports().lock->lockFacts();
  LockSnapshot s;
  s.loaded = f.loaded;
  s.lockOn = f.enabled && !f.offInDecoy;
  s.lockedNow = (f.enabled || f.unreadable) && f.locked;
  s.inVault = f.inVault;
  return s;
}

bool AppState::pinBlocksShots() const { return oldAndroid && _lockNow().lockOn; }

bool AppState::windowSecure() const {
  const LockFacts f = ports().lock->lockFacts();
  const bool lockedNow = (f.enabled || f.unreadable) && f.locked;
  return secureForces >= 1 || lockedNow || f.inVault || pinBlocksShots() || blockScreenshots;
}

bool AppState::recentsHidden() const {
  const LockFacts f = ports().lock->lockFacts();
  if (f.enabled && !f.offInDecoy) return true;
  if (f.enabled || f.unreadable) return f.locked;
  return false;
}

rt::Task<void> AppState::_applyScreenSecure() {
  if (!ports().lock->lockFacts().loaded) co_return;
  std::weak_ptr<bool> alive = alive_;
  const bool secure = windowSecure();
  if (appliedSecure != secure) {
    auto sending = sendApplied(appliedSecure, secure, "setSecure", alive);
    co_await sending;
    if (alive.expired()) co_return;
  }
  const bool hidden = recentsHidden();
  if (appliedRecents != hidden) {
    auto sending = sendApplied(appliedRecents, hidden, "setRecentsHidden", alive);
    co_await sending;
  }
}

void AppState::forceSecure(bool on) {
  if (on) {
    ++secureForces;
  } else if (secureForces > 0) {
    --secureForces;
  }
  rt::detach(_applyScreenSecure(), "screen secure");
}

void AppState::_lockMoved() {
  const LockSnapshot now = _lockNow();
  if (lockSnapshot && *lockSnapshot == now) return;
  const bool lockOnChanged = !lockSnapshot || lockSnapshot->lockOn != now.lockOn;
  lockSnapshot = now;
  rt::detach(_applyScreenSecure(), "screen secure");
  if (lockOnChanged) notifyListeners();
}

rt::Task<void> AppState::loadScreenSecure() {
  const AppPorts& s = ports();
  auto android = oldAndroidNow();
  oldAndroid = co_await android;
  if (!lockSnapshot) {
    lockSnapshot = _lockNow();
    lockListen_ = s.lock->listenLock([this] { _lockMoved(); });
  }
  s.lock->setPinShieldHook([this](bool on) { forceSecure(on); });
  try {
    auto reading = rt::secureStorage().read("block_screenshots");
    std::optional<rt::SecureString> v = co_await reading;
    blockScreenshots = v && v->view() == "true";
    if (blockScreenshots) {
      auto card = s.capture->readShotsCard();
      co_await card;
    }
  } catch (...) {
    // An unreadable setting leaves the screenshot rule as it was; it is applied below all the same.
  }
  auto applying = _applyScreenSecure();
  co_await applying;
  notifyListeners();
}

rt::Task<void> AppState::windowAttached() {
  appliedSecure.reset();
  appliedRecents.reset();
  if (lockSnapshot) {
    auto applying = _applyScreenSecure();
    co_await applying;
  }
}

bool AppState::shotsCardDue() const {
  return blockScreenshots && !ports().containers->quietContainer() && !ports().containers->vaultOpen();
}

rt::Task<int> AppState::answerShotsCard(bool yes) {
  const AppPorts& s = ports();
  if (s.containers->quietContainer()) co_return 0;
  int turned = 0;
  if (yes) {
    auto listing = s.capture->shotsCanTurnOn();
    std::vector<std::string> chats = co_await listing;
    if (chats.empty()) {
      auto card = s.capture->readShotsCard();
      co_await card;
      co_return 0;
    }
    for (auto& chat : chats) {
      std::string id = chat;
      auto turning = s.capture->turnShots(std::move(id), true);
      co_await turning;
      ++turned;
    }
  }
  blockScreenshots = false;
  auto removing = rt::secureStorage().remove("block_screenshots");
  co_await removing;
  auto applying = _applyScreenSecure();
  co_await applying;
  notifyListeners();
  co_return turned;
}

rt::Task<bool> AppState::_shotsBlock(std::string db, std::string chat) {
  try {
    auto reading = ports().capture->chatShotsOf(std::move(db), std::move(chat));
    co_return co_await reading;
  } catch (...) {
    co_return false;
  }
}

}  // namespace velmo::app
