// The platform PIN key as the lock sees it, and biometric unlock. On the
// desktop both are inert: the key store reports no key and the biometric calls
// answer nothing, so nothing here is offered or asked there.
#include "l10n/l10n.h"
#include "vault/lock_items.h"
#include "vault/lock_state.h"
#include "vault/notes.h"

namespace velmo::vault {

Task<std::optional<std::string>> lockText(LockStore& store, std::string name);
Task<bool> lockFlag(LockStore& store, std::string name);
Task<void> lockPut(LockStore& store, std::string name, std::string value);

namespace {

// The value of a call, or none when it fails or the limit passes first; a
// failure or a time-out is noted with the given line.
template <class T>
Task<std::optional<T>> bounded(Task<T> call, std::int64_t limitMs, const char* line) {
  rt::Completer<std::optional<T>> gate;
  call.onDone([gate, call, line] {
    if (call.failed()) {
      note(std::string(line) + errType(call.error()) + ")");
      gate.complete(std::nullopt);
    } else {
      gate.complete(std::optional<T>(call.get()));
    }
  });
  rt::Timer limit = rt::Timer::once(limitMs, [gate, line] {
    if (gate.complete(std::nullopt)) note(std::string(line) + "TimeoutException)");
  });
  auto g = gate.task();
  co_return co_await g;
}

constexpr const char* kKeyCallFailed = "lock: pin key call failed (";

}  // namespace

// --- The PIN key ----------------------------------------------------------------------------

bool LockState::keyUsable() const {
  return keyInfo && keyInfo->present && keyConfirmed && keyNote != KeyNote::lost;
}

void LockState::setNote(std::optional<KeyNote> n) {
  if (keyNote == KeyNote::lost || keyNote == n) return;
  keyNote = n;
  notifyListeners();
}

void LockState::lost(bool fresh) {
  if (keyNote != KeyNote::lost) {
    keyNote = KeyNote::lost;
    lostAtMs = mono();
    lostTimer_ = rt::Timer::once(1200, [this] {
      if (keyNote == KeyNote::lost && !lostAgain) rt::detach(recheckLost().then([](bool) {}), "lock recheck");
    });
  } else if (fresh && mono() - lostAtMs >= 1000) {
    lostAgain = true;
  }
  notifyListeners();
}

Task<std::optional<PinKeyInfo>> LockState::keyCall(Task<std::optional<PinKeyInfo>> call, std::int64_t limitMs) {
  auto r = co_await bounded(std::move(call), limitMs, kKeyCallFailed);
  if (!r) co_return std::nullopt;
  co_return *r;
}

Task<void> LockState::readKey() {
  auto asking = parts_.keystore->info();
  auto info = co_await keyCall(std::move(asking), 5000);
  if (!info) co_return;
  keyInfo = info;
  if (info->supported && table) {
    if (info->present) {
      co_await readKcv();
    } else if (tableVersion(table) > 2) {
      lost(true);
    }
  }
}

Task<void> LockState::readKcv() {
  auto asking = parts_.keystore->kcv();
  auto a = co_await bounded(std::move(asking), 10'000, kKeyCallFailed);
  const KeyAnswer answer = a ? *a : KeyAnswer{"", KeyFail::busy};
  if (answer.fail == KeyFail::gone && tableVersion(table) > 2) lost(true);
}

Task<void> LockState::keyReady(bool making) {
  if (keyNote == KeyNote::lost) co_return;
  if (!keyInfo) co_await readKey();
  if (!keyInfo) co_return;
  if (!keyInfo->supported) co_return;
  if (!keyInfo->present) {
    if (table && tableVersion(table) > 2) {
      lost();
    } else if (keyInfo->makeable && (table || making) && mono() - keyMadeAtMs >= 600'000) {
      keyMadeAtMs = mono();
      auto making2 = parts_.keystore->make();
      auto made = co_await keyCall(std::move(making2), 30'000);
      if (made && !made->makeable) keyInfo = made;
    }
  } else if (!keyConfirmed) {
    co_await readKcv();
  }
}

Task<KeyAnswer> LockState::sign(std::string challenge) {
  auto asking = parts_.keystore->mac(std::move(challenge));
  auto a = co_await bounded(std::move(asking), 10'000, kKeyCallFailed);
  KeyAnswer answer = a ? *a : KeyAnswer{"", KeyFail::busy};
  if (answer.fail == KeyFail::gone) {
    if (!table || tableVersion(table) < 3) {
      keyInfo = PinKeyInfo{false, true, true};
      keyConfirmed = false;
      keyCheckValue.reset();
    } else {
      lost(true);
    }
  } else if (answer.fail == KeyFail::locked) {
    setNote(KeyNote::locked);
  } else if (answer.fail == KeyFail::busy) {
    setNote(KeyNote::busy);
  }
  co_return answer;
}

MacFn LockState::macFn() {
  if (!keyUsable()) return nullptr;
  return [this](std::string challenge) -> Task<std::string> {
    return [](LockState* s, std::string ch) -> Task<std::string> {
      KeyAnswer a = co_await s->sign(std::move(ch));
      co_return a.text;
    }(this, std::move(challenge));
  };
}

Task<bool> LockState::recheckLost() {
  if (keyNote != KeyNote::lost) co_return false;
  auto asking = parts_.keystore->info();
  auto info = co_await keyCall(std::move(asking), 5000);
  if (!info) co_return false;
  if (!info->present) {
    if (v3()) lost(true);
    co_return keyNote == KeyNote::lost ? lostAgain : false;
  }
  auto kcv = parts_.keystore->kcv();
  co_await bounded(std::move(kcv), 10'000, kKeyCallFailed);
  co_return false;
}

Task<void> LockState::recheckKey() {
  if (!keyInfo || !keyInfo->present) co_return;
  auto asking = parts_.keystore->info();
  auto info = co_await keyCall(std::move(asking), 5000);
  if (info && info->present) {
    keyInfo = PinKeyInfo{true, true, true};
    notifyListeners();
  }
}

std::string LockState::keyNoteLine() const {
  const auto& l = loc::l10n();
  if (keyNote == KeyNote::locked) return l.lockKeyLocked();
  if (keyNote == KeyNote::lost) return l.lockKeyLost();
  return l.lockKeyBusy();
}

// --- Biometric unlock -------------------------------------------------------------------------

bool LockState::biometric() const { return fingerOn && fingerHere && !sideHasDecoyPin(); }
bool LockState::fingerOffered() const { return fingerHere && !sideHasDecoyPin(); }

std::string LockState::fingerOpens() const { return decoyMade || inDecoy_ ? kDecoyId : kEverydayId; }

Task<bool> LockState::tryBiometric() {
  if (!enabled || !locked || throttleLeftMs() > 0 || !fingerOn || !fingerHere || fingerBroken) co_return false;
  auto stored = co_await parts_.store->read(items::kBiometricSeal);
  if (!stored) {
    fingerBroken = true;
    notifyListeners();
    co_return false;
  }
  const std::string seal(stored->view());
  if (fingerNote == FingerNote::tryAgain || fingerNote == FingerNote::lockedOut) {
    fingerNote.reset();
    notifyListeners();
  }
  const std::int64_t serial = fingerSerial;
  const auto& l = loc::l10n();
  const std::string title = ownFaceHook() && ownFaceHook()() ? l.lockStateUnlockVelmo() : l.lockStateUnlockPlain();
  auto asking = parts_.bio->unlock(title, l.commonCancel(), seal);
  BioOpened opened = co_await asking;
  const std::string& word = opened.answer;
  if (word == "error") {
    if (++fingerMisses < 3) {
      fingerNote = FingerNote::tryAgain;
    } else {
      fingerMisses = 0;
      fingerNote.reset();
      fingerBroken = true;
    }
    notifyListeners();
    co_return false;
  }
  if (word != "cancel") fingerMisses = 0;
  if (word == "invalidated" || word == "none") {
    fingerBroken = true;
    notifyListeners();
    co_return false;
  }
  if (word == "refused") {
    co_await refused();
    co_return false;
  }
  if (word == "lockout") {
    fingerNote = FingerNote::lockedOut;
    notifyListeners();
    co_return false;
  }
  if (word != "ok") co_return false;
  const std::int64_t start = mono();
  const bool ok = co_await openByFinger(opened.opens.value_or(""));
  const std::int64_t spent = mono() - start;
  if (spent < 450) co_await rt::sleepMs(450 - spent);
  if (!ok) co_return false;
  locked = false;
  notifyListeners();
  if (opened.renewedSeal) rt::detach(keepSeal(serial, seal, *opened.renewedSeal), "lock keep seal");
  co_return true;
}

Task<bool> LockState::openByFinger(std::string id) {
  if (containersReady) {
    auto ready = *containersReady;
    auto limit = rt::sleepMs(8000);
    rt::Completer<void> first;
    ready.onDone([first] { first.complete(); });
    limit.onDone([first] { first.complete(); });
    auto gate = first.task();
    co_await gate;
  }
  if (id != fingerOpens()) {
    co_await fingerOff();
    notifyListeners();
    co_return false;
  }
  const bool decoy = id == kDecoyId;
  if (decoy && !decoyReady()) co_return false;
  const LockCounters before = counters;
  if (decoy) {
    LockCounters d;
    d.budget = counters.budget;
    d.quiet = true;
    counters = d;
  } else {
    counters = LockCounters::zero();
  }
  co_await writeCounters();
  std::exception_ptr err;
  try {
    if (openSession) {
      auto opening = openSession(decoy ? PinResult::decoy : PinResult::normal, std::nullopt);
      co_await opening;
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: session not opened: " + errorText(err));
  if (!decoy || inDecoy_) co_return true;
  counters = before;
  co_await writeCounters();
  co_return false;
}

Task<void> LockState::keepSeal(std::int64_t serial, std::string used, std::string renewed) {
  std::exception_ptr err;
  try {
    if (fingerSerial != serial || !fingerOn) co_return;
    auto now = co_await parts_.store->read(items::kBiometricSeal);
    if (now && now->view() == used && fingerSerial == serial && fingerOn) {
      co_await lockPut(*parts_.store, items::kBiometricSeal, renewed);
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: finger seal not kept (" + errType(err) + ")");
}

Task<std::optional<std::string>> LockState::sealOrNull(std::string id) {
  auto asking = parts_.bio->seal(std::move(id));
  auto r = co_await bounded(std::move(asking), 30'000, "lock: finger not sealed (");
  if (!r) co_return std::nullopt;
  co_return *r;
}

Task<bool> LockState::setBiometric(bool on) {
  if (sideHasDecoyPin()) co_return false;
  if (on) {
    const std::int64_t serial = ++fingerSerial;
    auto seal = co_await sealOrNull(fingerOpens());
    if (fingerSerial != serial || !seal) co_return false;
    co_await lockPut(*parts_.store, items::kBiometricSeal, *seal);
    co_await lockPut(*parts_.store, items::kBiometric, "true");
    fingerOn = true;
    fingerBroken = false;
    fingerNote.reset();
  } else {
    co_await fingerOff();
  }
  notifyListeners();
  co_return true;
}

Task<void> LockState::fingerOff(bool forget) {
  ++fingerSerial;
  fingerOn = false;
  fingerBroken = false;
  if (forget) {
    co_await parts_.store->remove(items::kBiometric);
  } else {
    co_await lockPut(*parts_.store, items::kBiometric, "false");
  }
  co_await parts_.store->remove(items::kBiometricSeal);
  auto disabling = parts_.bio->disable();
  co_await bounded(std::move(disabling), 5000, "lock: finger key not dropped (");
}

Task<void> LockState::refused() {
  fingerNote = FingerNote::refused;
  std::exception_ptr err;
  try {
    co_await fingerOff();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: finger not turned off (" + errType(err) + ")");
  notifyListeners();
}

Task<bool> LockState::fingerThere() {
  auto s = parts_.bio->supported();
  auto supported = co_await bounded(std::move(s), 3000, "lock: finger state unread (");
  auto e = parts_.bio->enrolled();
  auto enrolled = co_await bounded(std::move(e), 3000, "lock: finger state unread (");
  co_return supported && *supported && *supported == true && enrolled && *enrolled && *enrolled == true;
}

Task<void> LockState::reseal() {
  const std::int64_t serial = ++fingerSerial;
  const std::string target = fingerOpens();
  auto moved = [&] { return fingerSerial != serial || fingerOpens() != target || !fingerOn; };
  auto seal = co_await sealOrNull(target);
  if (!seal && !moved()) {
    co_await rt::sleepMs(2000);
    if (!moved()) seal = co_await sealOrNull(target);
  }
  if (moved()) co_return;
  if (!seal) {
    const bool there = co_await fingerThere();
    if (there && !moved()) co_await refused();
    co_return;
  }
  std::exception_ptr err;
  try {
    co_await lockPut(*parts_.store, items::kBiometricSeal, *seal);
    fingerBroken = false;
    notifyListeners();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: finger not sealed (" + errType(err) + ")");
}

Task<void> LockState::probeBio() {
  bool here = false;
  {
    auto r = parts_.bio->ready();
    auto ready = co_await bounded(std::move(r), 3000, "lock: finger state unread (");
    if (ready && *ready && **ready) {
      auto c = parts_.bio->canCheck();
      auto can = co_await bounded(std::move(c), 3000, "lock: finger state unread (");
      auto e = parts_.bio->enrolled();
      auto enrolled = co_await bounded(std::move(e), 3000, "lock: finger state unread (");
      here = can && *can && **can && enrolled && *enrolled && **enrolled;
    }
  }
  fingerHere = here;
  if (!fingerOn) co_return;
  std::exception_ptr err;
  try {
    auto s = parts_.bio->state();
    auto state = co_await bounded(std::move(s), 3000, "lock: finger state unread (");
    auto seal = co_await parts_.store->read(items::kBiometricSeal);
    const std::string word = state && *state ? **state : std::string("error");
    if (word == "error" && seal) {
      // keeps its value
    } else if (word == "ok") {
      fingerBroken = !seal;
    } else {
      fingerBroken = true;
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: finger state unread (" + errType(err) + ")");
}

Task<void> LockState::probeBioAgain() {
  if (!loaded) {
    reprobeWanted = true;
    co_return;
  }
  if (fingerHere) co_return;
  if (reprobing) {
    reprobeWanted = true;
    co_return;
  }
  reprobeWanted = false;
  reprobing = true;
  auto inFront = [] { return appLifecycle() == Lifecycle::resumed; };
  std::exception_ptr err;
  try {
    co_await probeBio();
    for (std::int64_t wait : {1000, 2000}) {
      if (fingerHere || !inFront()) break;
      co_await rt::sleepMs(wait);
      if (!inFront()) break;
      co_await probeBio();
    }
  } catch (...) {
    err = std::current_exception();
  }
  reprobing = false;
  if (fingerHere) {
    notifyListeners();
  } else if (reprobeWanted && inFront()) {
    rt::detach(probeBioAgain(), "lock reprobe");
  }
  if (err) std::rethrow_exception(err);
}

Task<void> LockState::parkFingerForDecoy() {
  if (!decoyMade && !inDecoy_ && fingerOn) {
    fingerParked = true;
    co_await fingerOff();
  }
}

Task<void> LockState::unparkFinger() {
  if (!fingerParked || decoyMade) co_return;
  fingerParked = false;
  std::exception_ptr err;
  try {
    co_await setBiometric(true);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: finger not back (" + errType(err) + ")");
}

}  // namespace velmo::vault
