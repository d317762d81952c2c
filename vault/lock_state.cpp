// The lock state's load, its locking and holds, the opening of a side, the try
// counters and the PIN check at the lock screen.
#include "vault/lock_state.h"

#include <algorithm>

#include "app/db/container.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "runtime/files.h"
#include "runtime/worker.h"
#include "vault/containers.h"
#include "vault/lock_items.h"
#include "vault/notes.h"

namespace velmo::vault {

std::string pinResultText(PinResult r) {
  switch (r) {
    case PinResult::normal: return "normal";
    case PinResult::vault: return "vault";
    case PinResult::decoy: return "decoy";
    case PinResult::panic: return "panic";
    case PinResult::throttled: return "throttled";
    case PinResult::invalid: return "invalid";
    case PinResult::unavailable: return "unavailable";
  }
  return "invalid";
}

// --- Counters ---------------------------------------------------------------------------

LockCounters LockCounters::parse(const std::optional<std::string>& text) {
  if (!text) return zero();
  const Json j = Json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return damaged();
  auto whole = [&](const char* k, std::int64_t absent) -> std::int64_t {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number()) return absent;
    return static_cast<std::int64_t>(it->get<double>());
  };
  LockCounters c;
  c.run = whole("r", 0);
  c.budget = whole("b", 0);
  c.holdStart = whole("hs", 0);
  c.holdLen = whole("hl", 0);
  c.holdBoot = whole("hb", -1);
  auto q = j.find("q");
  c.quiet = q != j.end() && q->is_boolean() && q->get<bool>();
  c.unavail = whole("u", 0);
  return c;
}

std::string LockCounters::encode() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["r"] = run;
  j["b"] = budget;
  j["hs"] = holdStart;
  j["hl"] = holdLen;
  j["hb"] = holdBoot;
  j["q"] = quiet;
  if (unavail > 0) j["u"] = unavail;
  return j.dump();
}

std::int64_t LockCounters::remaining(std::int64_t uptime, std::int64_t boot) const {
  if (holdLen <= 0) return 0;
  if (boot == holdBoot && uptime >= holdStart) return std::max<std::int64_t>(0, holdLen - (uptime - holdStart));
  return holdLen;
}

LockCounters LockCounters::rebased(std::int64_t uptime, std::int64_t boot) const {
  LockCounters c = *this;
  if (holdLen > 0 && boot != holdBoot) {
    c.holdStart = uptime;
    c.holdBoot = boot;
  }
  return c;
}

namespace {
// The quiet flag last read or written (see knownQuiet).
std::optional<bool>& lastQuiet() {
  static std::optional<bool> q;
  return q;
}
}  // namespace

namespace {
std::int64_t stepHold(std::int64_t base, std::int64_t power, std::int64_t maxPower) {
  return base << std::clamp<std::int64_t>(power, 0, maxPower);
}
}  // namespace

LockCounters LockCounters::miss(std::int64_t uptime, std::int64_t boot) const {
  LockCounters c = *this;
  c.run += 1;
  c.budget += 1;
  const std::int64_t runHold = c.run % 5 == 0 ? stepHold(30'000, c.run / 5 - 1, 6) : 0;
  const std::int64_t budgetHold =
      c.budget >= 20 && c.budget % 5 == 0 ? std::min<std::int64_t>(stepHold(300'000, (c.budget - 20) / 5, 7), 28'800'000)
                                           : 0;
  const std::int64_t h = std::max(runHold, budgetHold);
  if (h > 0) {
    c.holdStart = uptime;
    c.holdLen = h;
    c.holdBoot = boot;
  }
  return c;
}

LockCounters LockCounters::unanswered(std::int64_t uptime, std::int64_t boot) const {
  LockCounters c = *this;
  c.unavail += 1;
  if (c.unavail % 5 == 0) {
    c.holdStart = uptime;
    c.holdLen = stepHold(30'000, c.unavail / 5 - 1, 6);
    c.holdBoot = boot;
  }
  return c;
}

LockCounters LockCounters::answered() const {
  if (unavail == 0) return *this;
  LockCounters c = *this;
  c.unavail = 0;
  return c;
}

std::string tooManyTriesLine(std::int64_t leftMs) {
  const std::int64_t s = leftMs / 1000 + 1;
  const auto& l = loc::l10n();
  if (s <= 90) return l.lockTooManyTriesS(loc::whole(s));
  std::string clock;
  if (s < 3600) {
    clock = loc::whole(s / 60) + ":" + loc::twoDigits(s % 60);
  } else {
    clock = loc::whole(s / 3600) + ":" + loc::twoDigits(s / 60 % 60) + ":" + loc::twoDigits(s % 60);
  }
  return l.lockTooManyTriesFor(clock);
}

// --- Parts and construction ---------------------------------------------------------------

LockParts LockParts::program() {
  LockParts p;
  p.store = std::make_shared<SecureLockStore>();
  p.engine = std::make_shared<FfiPinEngine>();
  p.clock = std::make_shared<PlatformLockClock>();
  if (db::desktopNaming()) {
    p.bio = std::make_shared<DesktopLockBio>();
  } else {
    p.bio = std::make_shared<PlatformLockBio>();
  }
  p.keystore = std::make_shared<PlatformPinKeystore>();
  return p;
}

LockState::LockState(LockParts parts) : parts_(std::move(parts)) {
  legacy_ = {{"as", ""}, {"ah", ""}, {"ws", ""}, {"wh", ""}};
  vaultExists = [] {
    const bool any = rt::file(db::WremContainer::vault().dbPath())->exists() ||
                     rt::file(db::WremContainer::decoyVault().dbPath())->exists();
    return rt::ready(any);
  };
}

LockState::~LockState() { *alive_ = false; }

LockState& lockState() {
  static LockState* s = new LockState(LockParts::program());  // lives for the process
  return *s;
}

// --- Items -----------------------------------------------------------------------------------

Task<std::optional<std::string>> lockText(LockStore& store, std::string name) {
  auto v = co_await store.read(std::move(name));
  if (!v) co_return std::nullopt;
  co_return std::string(v->view());
}

Task<bool> lockFlag(LockStore& store, std::string name) {
  auto v = co_await store.read(std::move(name));
  co_return v && v->view() == "true";
}

Task<void> lockPut(LockStore& store, std::string name, std::string value) {
  auto writing = store.write(std::move(name), rt::SecureString::takeFrom(value));
  co_await writing;
}

Task<LockState::Clock2> LockState::readClock() {
  Clock2 c;
  try {
    c.boot = co_await parts_.clock->bootCount();
  } catch (...) {
    c.boot = -1;
  }
  try {
    c.uptime = co_await parts_.clock->uptimeMs();
  } catch (...) {
    c.uptime = 0;
  }
  co_return c;
}

Task<void> LockState::writeCounters() {
  std::string text = counters.encode();
  const bool quiet = counters.quiet;
  co_await lockPut(*parts_.store, items::kState, std::move(text));
  lastQuiet() = quiet;
}

Task<void> LockState::refreshHoldForScreen() {
  Clock2 c = co_await readClock();
  heldUntilMs = wall() + counters.remaining(c.uptime, c.boot);
}

std::int64_t LockState::throttleLeftMs() const { return std::max<std::int64_t>(0, heldUntilMs - wall()); }

// --- Load ------------------------------------------------------------------------------------

Task<void> LockState::load() {
  auto& store = *parts_.store;
  std::exception_ptr err;
  try {
    enabled = co_await lockFlag(store, items::kEnabled);
    fingerOn = co_await lockFlag(store, items::kBiometric);
    panicOn = co_await lockFlag(store, items::kPanicEnabled);
    decoyWipe = co_await lockFlag(store, items::kDecoyWipe);
    innerDecoy = co_await lockFlag(store, items::kDecoyDecoy);
    auto containers = co_await lockText(store, kContainersItem);
    decoyMade = false;
    if (containers) {
      std::size_t start = 0;
      const std::string& t = *containers;
      for (;;) {
        const auto comma = t.find(',', start);
        if (t.substr(start, comma == std::string::npos ? std::string::npos : comma - start) == kDecoyId) {
          decoyMade = true;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    table = co_await lockText(store, items::kTable);
    const char* const legacyItems[][2] = {{"as", items::kPinSalt}, {"ah", items::kPinHash},
                                          {"ws", items::kPanicSalt}, {"wh", items::kPanicHash}};
    for (const auto& [member, name] : legacyItems) {
      auto v = co_await lockText(store, name);
      legacy_[member] = v.value_or("");
    }
    auto stateText = co_await lockText(store, items::kState);
    counters = LockCounters::parse(stateText);
    auto misses = co_await lockText(store, items::kMisses);
    if (misses) {
      std::optional<std::int64_t> count;
      try {
        std::size_t used = 0;
        const std::int64_t n = std::stoll(*misses, &used);
        if (used == misses->size()) count = n;
      } catch (...) {
        // A stored count that does not parse counts as none.
      }
      if (count) {
        auto untilText = co_await lockText(store, items::kUntil);
        std::int64_t until = 0;
        if (untilText) {
          try {
            until = std::stoll(*untilText);
          } catch (...) {
            until = 0;
          }
        }
        Clock2 c = co_await readClock();
        LockCounters old;
        old.run = *count;
        old.budget = *count;
        old.holdStart = c.uptime;
        old.holdLen = std::max<std::int64_t>(0, until - wall());
        old.holdBoot = c.boot;
        counters = old;
        co_await writeCounters();
        co_await store.remove(items::kMisses);
        co_await store.remove(items::kUntil);
      }
    }
    cardMark = co_await lockText(store, items::kCard);
    cardDone = co_await lockFlag(store, items::kCardDone);
    decoyCardDone = co_await lockFlag(store, items::kDecoyCardDone);
    appSlotSet = co_await lockFlag(store, items::kSetApp);
    wipeSlotSet = co_await lockFlag(store, items::kSetWipe);
    unreadable = false;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    note("lock: storage read failed: " + errorText(err));
    unreadable = true;
    locked = true;
    loaded = true;
    notifyListeners();
    std::weak_ptr<bool> alive = alive_;
    retry_ = rt::Timer::once(2000, [this, alive] {
      if (alive.lock() && *alive.lock()) rt::detach(load(), "lock load");
    });
    co_return;
  }
  std::exception_ptr tidy;
  try {
    auto oldBio = co_await store.read(items::kDecoyBio);
    if (oldBio) co_await store.remove(items::kDecoyBio);
    auto seal = co_await store.read(items::kBiometricSeal);
    const bool sealStored = seal.has_value();
    if (sealStored && !fingerOn) co_await store.remove(items::kBiometricSeal);
    if (fingerOn && decoyMade && !sealStored) co_await fingerOff();
  } catch (...) {
    tidy = std::current_exception();
  }
  if (tidy) note("lock: decoy finger left (" + errType(tidy) + ")");
  co_await upgradeTable();
  co_await dropLeftLegacy();
  co_await markCard();
  co_await readKey();
  if (!blankTable) {
    std::exception_ptr blank;
    try {
      blankTable = co_await parts_.engine->newTable(14);
    } catch (...) {
      blank = std::current_exception();
    }
    if (blank) note("lock: blank table not made (" + errType(blank) + ")");
  }
  co_await refreshHoldForScreen();
  co_await probeBio();
  locked = enabled;
  loaded = true;
  notifyListeners();
  if (reprobeWanted) rt::detach(probeBioAgain(), "lock reprobe");
}

// --- Locking ---------------------------------------------------------------------------------

bool LockState::holding() const { return holdUntilMs && mono() < *holdUntilMs; }

void LockState::lock() {
  if (!enabled || holding() || decoyLockOff || locked) return;
  locked = true;
  if (fingerNote == FingerNote::lockedOut || fingerNote == FingerNote::tryAgain) fingerNote.reset();
  notifyListeners();
}

void LockState::leaving() {
  if (!enabled) return;
  lockOnReturn = holding();
  lock();
}

void LockState::left() {
  if (!enabled || !holding()) return;
  holdUntilMs.reset();
  ++holdBreaks;
  lock();
}

void LockState::returned() {
  rt::detach(probeBioAgain(), "lock reprobe");
  if (keyNote == KeyNote::lost) rt::detach([](LockState* s) -> Task<void> { co_await s->recheckLost(); }(this), "lock recheck");
  if (lockOnReturn) {
    lockOnReturn = false;
    lock();
  }
}

void LockState::setInVault(bool on) {
  inVault_ = on;
  notifyListeners();
}

void LockState::setInDecoy(bool on) {
  inDecoy_ = on;
  tellEngineDecoy(on);
  notifyListeners();
}

namespace lockdetail {
void holdRelease(LockState& s, std::int64_t serial) {
  auto timer = std::make_shared<rt::Timer>();
  LockState* self = &s;
  *timer = rt::Timer::once(2000, [self, serial, timer]() mutable {
    if (self->holdSerial == serial) self->holdUntilMs.reset();
    timer.reset();
  });
}
}  // namespace lockdetail

// --- Opening a side ------------------------------------------------------------------------------

Task<PinResult> LockState::open(PinResult result, std::optional<rt::SecureString> vaultKey) {
  if (result != PinResult::normal && result != PinResult::decoy && result != PinResult::vault) co_return result;
  if (vaultKey) {
    std::exception_ptr err;
    try {
      if (vaultKey->empty()) throw db::StateError("no key");
      if (!openSession) throw db::StateError("no session opener");
      auto opening = openSession(result, *vaultKey);
      co_await opening;
    } catch (...) {
      err = std::current_exception();
    }
    if (!err) co_return result;
    note("lock: vault not opened: " + errType(err));
    if (result == PinResult::vault) result = PinResult::normal;
  }
  std::exception_ptr err;
  try {
    if (openSession) {
      auto opening = openSession(result, std::nullopt);
      co_await opening;
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: session not opened: " + errorText(err));
  co_return result;
}

// --- The table -----------------------------------------------------------------------------------

int LockState::tableVersion(const std::optional<std::string>& t) {
  if (!t) return 0;
  const Json j = Json::parse(*t, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return 0;
  auto v = j.find("v");
  if (v == j.end() || !v->is_number()) return 0;
  return static_cast<int>(v->get<double>());
}

Task<void> LockState::upgradeTable() {
  if (!table || tableVersion(table) >= 2) co_return;
  std::exception_ptr err;
  try {
    auto op = tableOp<void>([this]() -> Task<void> { return [](LockState* s) -> Task<void> {
      if (!s->table || tableVersion(s->table) >= 2) co_return;
      std::string t = *s->table;
      std::string up = co_await s->parts_.engine->upgrade(std::move(t));
      co_await lockPut(*s->parts_.store, items::kTable, up);
      s->table = up;
    }(this); });
    co_await op;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: table upgrade failed: " + errorText(err));
}

Task<bool> pinTableKept() {
  SecureLockStore store;
  std::exception_ptr err;
  bool present = true;
  try {
    auto v = co_await store.read(items::kTable);
    present = v.has_value();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    note("lock: table unread (" + errType(err) + ")");
    co_return true;
  }
  co_return present;
}

std::optional<bool> knownQuiet() { return lastQuiet(); }

Task<std::optional<bool>> quietRead(LockStore& store) {
  std::optional<bool> q;
  try {
    auto v = co_await store.read(items::kState);
    if (!v) {
      q = false;
    } else {
      const Json j = Json::parse(v->view(), nullptr, false);
      auto it = j.is_object() ? j.find("q") : j.end();
      q = j.is_object() && it != j.end() && it->is_boolean() && it->get<bool>();
    }
  } catch (...) {
    q = std::nullopt;
    note("lock: quiet flag unread (" + errType(std::current_exception()) + ")");
  }
  lastQuiet() = q;
  co_return q;
}

Task<bool> quietNow(LockStore* store) {
  SecureLockStore fallback;
  auto q = co_await quietRead(store ? *store : fallback);
  co_return q.value_or(true);
}

// --- Checking ------------------------------------------------------------------------------------

Task<LockState::Checked> LockState::check(rt::SecureString pin, std::string tableText, std::string legacy) {
  const bool usable = keyUsable();
  Checked out;
  out.needsKey = tableVersion(tableText) > 2;
  std::optional<KeyFail> preset;
  if (!usable && out.needsKey) preset = keyNote == KeyNote::lost ? KeyFail::gone : KeyFail::busy;
  const std::int64_t start = mono();
  rt::Timer waiting;
  if (usable) waiting = rt::Timer::once(3000, [this] { setNote(KeyNote::waiting); });
  auto recorded = std::make_shared<std::optional<KeyFail>>();
  MacFn mac;
  if (usable) {
    mac = [this, recorded](std::string challenge) -> Task<std::string> {
      return [](LockState* s, std::shared_ptr<std::optional<KeyFail>> rec, std::string ch) -> Task<std::string> {
        KeyAnswer a = co_await s->sign(std::move(ch));
        if (a.fail) *rec = a.fail;
        co_return a.text;
      }(this, recorded, std::move(challenge));
    };
  }
  std::exception_ptr err;
  try {
    auto checking = parts_.engine->check(pin, tableText, legacy, "", mac);
    out.answer = co_await checking;
    out.fail = *recorded;
    out.answered = usable && !*recorded;
  } catch (const db::ArgumentError&) {
    out.answer = CheckAnswer::placeholder();
    out.fail = preset;
    out.answered = false;
  } catch (const PinKeyBusy&) {
    *recorded = KeyFail::busy;
    out.answer = CheckAnswer::placeholder();
    out.fail = KeyFail::busy;
    out.needsKey = true;
    out.answered = false;
  } catch (...) {
    err = std::current_exception();
  }
  waiting.cancel();
  if (keyNote == KeyNote::waiting) keyNote.reset();
  const std::int64_t took = mono() - start;
  if (!*recorded && took > checkCostMs) checkCostMs = std::min<std::int64_t>(took, 2000);
  if (err) std::rethrow_exception(err);
  co_return out;
}

Task<PinResult> LockState::verifyPin(rt::SecureString pin) {
  if (containersReady) {
    auto ready = *containersReady;
    auto limit = rt::sleepMs(8000);
    rt::Completer<void> first;
    ready.onDone([first] { first.complete(); });
    limit.onDone([first] { first.complete(); });
    auto gate = first.task();
    co_await gate;
  }
  const std::int64_t start = mono();
  Clock2 c = co_await readClock();
  counters = counters.rebased(c.uptime, c.boot);
  const bool held = counters.remaining(c.uptime, c.boot) > 0;
  if (!blankTable) blankTable = co_await parts_.engine->newTable(14);
  co_await keyReady();
  const std::string used = table ? *table : *blankTable;
  Checked checked = co_await check(pin, used, legacyFor());
  if (checked.answered) counters = counters.answered();
  const CheckAnswer& a = checked.answer;
  const int k = a.kind;
  const bool decoyVaultPin = k == 4 && a.container == kDecoyVaultId;
  PinResult result;
  if (k == 2 || a.legacyWipe) {
    result = PinResult::panic;
  } else if (held) {
    result = PinResult::throttled;
  } else if (k == 1 || a.legacyApp) {
    result = PinResult::normal;
    counters = LockCounters::zero();
  } else if (k == 4 && !decoyVaultPin) {
    result = PinResult::vault;
    counters = LockCounters::zero();
  } else if ((k == 3 || decoyVaultPin) && decoyReady()) {
    result = PinResult::decoy;
    LockCounters d;
    d.budget = counters.budget;
    d.quiet = true;
    counters = d;
  } else if (!checked.fail) {
    result = PinResult::invalid;
    counters = counters.miss(c.uptime, c.boot);
  } else if (checked.needsKey) {
    result = PinResult::unavailable;
    counters = counters.unanswered(c.uptime, c.boot);
  } else {
    result = PinResult::invalid;
    counters = counters.miss(c.uptime, c.boot);
  }
  co_await writeCounters();
  std::optional<rt::SecureString> key;
  if (result == PinResult::vault || (result == PinResult::decoy && decoyVaultPin)) {
    key = a.key ? *a.key : rt::SecureString();
  }
  const PinResult final = co_await open(result, std::move(key));
  const bool opened = final == PinResult::normal || final == PinResult::vault || final == PinResult::decoy;
  bool moved = false;
  if (opened) moved = co_await moveTable(used, a);
  const std::int64_t floor = std::max<std::int64_t>(450, checkCostMs + 225);
  const std::int64_t spent = mono() - start;
  if (spent < floor) co_await rt::sleepMs(floor - spent);
  if (opened) locked = false;
  if (final == PinResult::invalid || final == PinResult::throttled || final == PinResult::unavailable) {
    co_await refreshHoldForScreen();
  }
  notifyListeners();
  if (opened && fingerOn && fingerBroken) rt::detach(reseal(), "lock reseal");
  if (final == PinResult::normal && k != 1 && a.legacyApp && !moved) migrateApp(pin);
  if (final == PinResult::normal && k == 1 && a.legacyApp && !inDecoy_) appStillThere();
  co_return final;
}

Task<bool> LockState::setTry() {
  Clock2 c = co_await readClock();
  counters = counters.rebased(c.uptime, c.boot);
  const bool held = counters.remaining(c.uptime, c.boot) > 0;
  if (!held) counters = counters.miss(c.uptime, c.boot);
  co_await writeCounters();
  co_await refreshHoldForScreen();
  if (held) notifyListeners();
  co_return !held;
}

}  // namespace velmo::vault
