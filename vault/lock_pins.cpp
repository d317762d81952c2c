// Setting up, changing and removing PINs, confirming the current PIN, the older
// PIN forms with the table moves, and the PIN card.
#include <algorithm>

#include "l10n/l10n.h"
#include "vault/lock_items.h"
#include "vault/lock_state.h"
#include "vault/notes.h"

namespace velmo::vault {

Task<std::optional<std::string>> lockText(LockStore& store, std::string name);
Task<bool> lockFlag(LockStore& store, std::string name);
Task<void> lockPut(LockStore& store, std::string name, std::string value);

namespace {

bool isHex64AnyCase(std::string_view s) {
  if (s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Waits for a task at most limitMs; none when the limit passes or it fails.
template <class T>
Task<bool> within(Task<T> t, std::int64_t limitMs) {
  rt::Completer<bool> gate;
  t.onDone([gate, t] { gate.complete(!t.failed()); });
  rt::Timer limit = rt::Timer::once(limitMs, [gate] { gate.complete(false); });
  auto g = gate.task();
  co_return co_await g;
}

}  // namespace

// --- The old PIN forms ------------------------------------------------------------------------

std::string LockState::legacyJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const char* k : {"as", "ah", "ws", "wh"}) j[k] = legacy_.at(k);
  return j.dump();
}

std::string LockState::legacyFor() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const char* k : {"as", "ah", "ws", "wh"}) j[k] = legacy_.at(k);
  if (!appSlotSet) j["am"] = {{"i", 0}, {"k", 1}, {"c", kEverydayId}};
  if (!wipeSlotSet && panicOn) j["wm"] = {{"i", 1}, {"k", 2}, {"c", kEverydayId}};
  return j.dump();
}

Task<void> LockState::dropLegacyApp() {
  co_await parts_.store->remove(items::kPinHash);
  co_await parts_.store->remove(items::kPinSalt);
  legacy_["as"] = "";
  legacy_["ah"] = "";
}

Task<void> LockState::appMoved() {
  co_await markSlot(0);
  co_await dropLegacyApp();
}

void LockState::appStillThere() {
  rt::detach([](LockState* s) -> Task<void> {
    std::exception_ptr err;
    try {
      co_await s->appMoved();
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("lock: old app hash left (" + errType(err) + ")");
  }(this), "lock old hash");
}

Task<void> LockState::wipeMoved() {
  co_await markSlot(1);
  co_await parts_.store->remove(items::kPanicHash);
  co_await parts_.store->remove(items::kPanicSalt);
  legacy_["ws"] = "";
  legacy_["wh"] = "";
}

Task<void> LockState::dropLeftLegacy() {
  std::exception_ptr err;
  try {
    if (appSlotSet && !legacy_["ah"].empty()) co_await dropLegacyApp();
    if ((wipeSlotSet || !panicOn) && legacyWipe()) {
      co_await parts_.store->remove(items::kPanicHash);
      co_await parts_.store->remove(items::kPanicSalt);
      legacy_["ws"] = "";
      legacy_["wh"] = "";
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: old hashes left (" + errType(err) + ")");
}

void LockState::migrateApp(rt::SecureString pin) { rt::detach(migrateAppTask(std::move(pin)), "lock migrate"); }

Task<void> LockState::migrateAppTask(rt::SecureString pin) {
  std::exception_ptr err;
  try {
    co_await keyReady(true);
    auto op = tableOp<void>([this, pin]() -> Task<void> {
      return [](LockState* s, rt::SecureString p) -> Task<void> {
        const std::string before = co_await s->ensureTable();
        nlohmann::ordered_json legacyCopy = nlohmann::ordered_json::object();
        for (const char* k : {"as", "ah", "ws", "wh"}) legacyCopy[k] = s->legacy_.at(k);
        legacyCopy["as"] = legacyCopy["ah"] = "";
        auto setting = s->parts_.engine->setup(p, before, legacyCopy.dump(), 0, 1, std::string(kEverydayId),
                                               rt::SecureString(), "", s->macFn());
        std::string fresh = co_await setting;
        co_await lockPut(*s->parts_.store, items::kTable, fresh);
        s->table = fresh;
        co_await s->appMoved();
      }(this, pin);
    });
    co_await op;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: migrate failed: " + errorText(err));
}

bool LockState::keyless(const CheckAnswer& a) { return a.kind == 4 && (!a.key || a.key->empty()); }

Task<bool> LockState::moveTable(std::string usedTable, const CheckAnswer& answer) {
  if (!answer.rewrite || !table || usedTable != *table) co_return false;
  const std::string mv = answer.moved.value_or("");
  if (inDecoy_ && mv != "e") co_return false;
  if (mv == "e" && keyless(answer)) co_return false;
  const std::string rewritten = answer.rewrite->dump();
  std::exception_ptr err;
  bool stored = false;
  try {
    auto op = tableOp<bool>([this, usedTable, rewritten, mv]() -> Task<bool> {
      return [](LockState* s, std::string used, std::string r, std::string word) -> Task<bool> {
        if (!s->table || *s->table != used) co_return false;
        co_await lockPut(*s->parts_.store, items::kTable, r);
        s->table = r;
        if (word == "a") co_await s->appMoved();
        if (word == "w") co_await s->wipeMoved();
        co_return true;
      }(this, usedTable, rewritten, mv);
    });
    stored = co_await op;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    note("lock: pin not moved (" + errType(err) + ")");
    co_return false;
  }
  co_return stored;
}

Task<void> LockState::markCard() {
  if (cardMark) co_return;
  std::exception_ptr err;
  try {
    if ((table && tableVersion(table) < 3) || !legacy_["ah"].empty() || legacyWipe()) {
      co_await lockPut(*parts_.store, items::kCard, "1");
      cardMark = "1";
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("lock: card not marked (" + errType(err) + ")");
}

bool LockState::keyIsReady() const {
  return keyInfo && keyInfo->present && keyUsable() && keyConfirmed && !keyNote;
}

bool LockState::updateCard() const {
  const bool done = inDecoy_ ? decoyCardDone : cardDone;
  return cardMark == std::optional<std::string>("1") && !done && enabled && !decoyLockOff && keyIsReady();
}

Task<void> LockState::cardWrite(std::string usedTable, const CheckAnswer& answer) {
  const bool rewrite = answer.rewrite.has_value();
  const std::string r = rewrite ? answer.rewrite->dump() : std::string();
  const std::string mv = answer.moved.value_or("");
  const bool isKeyless = keyless(answer);
  auto op = tableOp<void>([this, usedTable, rewrite, r, mv, isKeyless]() -> Task<void> {
    return [](LockState* s, std::string used, bool hasR, std::string text, std::string word,
              bool noKey) -> Task<void> {
      if (!s->table) co_return;
      const bool taken = hasR && !s->inDecoy_ && used == *s->table && !(word == "e" && noKey);
      const std::string written = taken ? text : *s->table;
      co_await lockPut(*s->parts_.store, items::kTable, written);
      s->table = written;
      if (taken && word == "a") co_await s->appMoved();
      if (taken && word == "w") co_await s->wipeMoved();
    }(this, usedTable, rewrite, r, mv, isKeyless);
  });
  co_await op;
}

Task<CardAnswer> LockState::cardTry(rt::SecureString pin) {
  const std::int64_t start = mono();
  CardAnswer answer = CardAnswer::unavailable;
  const bool allowed = co_await setTry();
  if (!allowed) {
    answer = CardAnswer::held;
  } else {
    std::exception_ptr err;
    try {
      co_await keyReady();
      if (table && keyInfo && keyUsable() && keyConfirmed && keyNote != KeyNote::lost) {
        const std::string used = *table;
        Checked c = co_await check(pin, used, legacyFor());
        if (!c.fail) {
          co_await cardWrite(used, c.answer);
          answer = CardAnswer::taken;
        }
      }
    } catch (...) {
      err = std::current_exception();
    }
    if (err) {
      note("lock: card check failed (" + errType(err) + ")");
      answer = CardAnswer::unavailable;
    }
  }
  const std::int64_t spent = mono() - start;
  if (spent < 1200) co_await rt::sleepMs(1200 - spent);
  notifyListeners();
  co_return answer;
}

Task<void> LockState::cardFinished() {
  if (inDecoy_) {
    co_await lockPut(*parts_.store, items::kDecoyCardDone, "true");
    decoyCardDone = true;
  } else {
    co_await lockPut(*parts_.store, items::kCardDone, "true");
    cardDone = true;
  }
  notifyListeners();
}

// --- Setting up ---------------------------------------------------------------------------------

Task<std::string> LockState::ensureTable() {
  if (table) co_return *table;
  Json c = co_await parts_.engine->calibrate();
  const int n = c.contains("n") && c["n"].is_number() ? static_cast<int>(c["n"].get<double>()) : 14;
  std::string t = co_await parts_.engine->newTable(n);
  if (!cardMark) {
    co_await lockPut(*parts_.store, items::kCard, "0");
    cardMark = "0";
  }
  co_await lockPut(*parts_.store, items::kTable, t);
  table = t;
  co_return t;
}

Task<void> LockState::markSlot(int slot) {
  if (slot == 0 && !appSlotSet) {
    co_await lockPut(*parts_.store, items::kSetApp, "true");
    appSlotSet = true;
  } else if (slot == 1 && !wipeSlotSet) {
    co_await lockPut(*parts_.store, items::kSetWipe, "true");
    wipeSlotSet = true;
  }
}

Task<void> LockState::clearSlots(std::vector<int> slots) {
  auto op = tableOp<void>([this, slots]() -> Task<void> {
    return [](LockState* s, std::vector<int> list) -> Task<void> {
      if (!s->table) co_return;
      std::string t = *s->table;
      for (int slot : list) t = co_await s->parts_.engine->clear(t, slot);
      co_await lockPut(*s->parts_.store, items::kTable, t);
      s->table = t;
    }(this, slots);
  });
  co_await op;
}

Task<bool> LockState::setup(rt::SecureString pin, int slot, int kind, std::optional<std::string> container, bool tried,
                            rt::SecureString wrapPlain) {
  if (!tried && (inDecoy_ || table)) {
    const bool allowed = co_await setTry();
    if (!allowed) co_return false;
  }
  const bool wasEnabled = enabled;
  nlohmann::ordered_json legacyCopy = nlohmann::ordered_json::object();
  for (const char* k : {"as", "ah", "ws", "wh"}) legacyCopy[k] = legacy_.at(k);
  if (slot == 0) legacyCopy["as"] = legacyCopy["ah"] = "";
  if (slot == 1) legacyCopy["ws"] = legacyCopy["wh"] = "";
  const std::string legacyText = legacyCopy.dump();
  co_await keyReady(true);
  const std::string box = container.value_or(kEverydayId);
  auto op = tableOp<bool>([this, pin, legacyText, slot, kind, box, wrapPlain]() -> Task<bool> {
    return [](LockState* s, rt::SecureString p, std::string legacy, int sl, int k, std::string c,
              rt::SecureString wrap) -> Task<bool> {
      const std::string before = co_await s->ensureTable();
      bool collided = false;
      try {
        auto setting = s->parts_.engine->setup(p, before, legacy, sl, k, c, wrap, "", s->macFn());
        std::string fresh = co_await setting;
        co_await lockPut(*s->parts_.store, items::kTable, fresh);
        s->table = fresh;
      } catch (const PinCollision&) {
        collided = true;
      }
      if (!collided) co_return true;
      if (s->inDecoy_) co_await lockPut(*s->parts_.store, items::kTable, before);
      co_return false;
    }(this, pin, legacyText, slot, kind, box, wrapPlain);
  });
  const bool ok = co_await op;
  if (!ok) co_return clash();
  if (!inDecoy_ && (slot == 0 || slot == 1)) co_await markSlot(slot);
  if (slot == 0) {
    co_await parts_.store->remove(items::kPinHash);
    co_await parts_.store->remove(items::kPinSalt);
    legacy_["as"] = "";
    legacy_["ah"] = "";
    co_await lockPut(*parts_.store, items::kEnabled, "true");
    enabled = true;
    if (!wasEnabled && hideNotifContent) {
      auto hiding = hideNotifContent();
      co_await hiding;
    }
    locked = false;
  }
  notifyListeners();
  co_return true;
}

Task<bool> LockState::setupPin(rt::SecureString pin) {
  if (!inDecoy_) co_return co_await setup(std::move(pin), 0, 1);
  const bool allowed = co_await setTry();
  if (!allowed) co_return false;
  if (decoyWipeStale) co_await dropDecoyWipe();
  co_await setup(std::move(pin), 2, 3, kDecoyId, true);
  decoyLockOff = false;
  notifyListeners();
  co_return true;
}

Task<bool> LockState::setupPanicPin(rt::SecureString pin) {
  if (inDecoy_) {
    const bool ok = co_await setup(std::move(pin), 4, 2);
    if (ok) {
      co_await lockPut(*parts_.store, items::kDecoyWipe, "true");
      decoyWipe = true;
      decoyWipeStale = false;
      notifyListeners();
    }
    co_return ok;
  }
  const bool ok = co_await setup(std::move(pin), 1, 2);
  if (ok) {
    co_await lockPut(*parts_.store, items::kPanicEnabled, "true");
    co_await parts_.store->remove(items::kPanicHash);
    co_await parts_.store->remove(items::kPanicSalt);
    legacy_["ws"] = "";
    legacy_["wh"] = "";
    panicOn = true;
    notifyListeners();
  }
  co_return ok;
}

Task<bool> LockState::setupDecoyPin(rt::SecureString pin) {
  if (!inDecoy_) co_await parkFingerForDecoy();
  const bool hadInner = innerDecoy;
  bool ok = false;
  std::exception_ptr err;
  try {
    ok = co_await setup(std::move(pin), inDecoy_ ? 5 : 2, 3, kDecoyId);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    if (!inDecoy_) co_await unparkFinger();
    std::rethrow_exception(err);
  }
  if (inDecoy_) {
    if (ok) {
      co_await lockPut(*parts_.store, items::kDecoyDecoy, "true");
      innerDecoy = true;
      if (!hadInner) co_await fingerOff();
      notifyListeners();
    }
  } else {
    if (ok) {
      fingerParked = false;
      decoyMade = true;
    } else {
      co_await unparkFinger();
    }
    notifyListeners();
  }
  co_return ok;
}

int LockState::slotOf(const std::string& containerId) const {
  if (containerId == kVaultId) return 3;
  if (containerId == kDecoyVaultId) return 6;
  throw db::ArgumentError(containerId + " is not a vault");
}

Task<bool> LockState::setupVaultPin(rt::SecureString pin, rt::SecureString vaultKey, const std::string* of) {
  if (!isHex64AnyCase(vaultKey.view())) throw db::ArgumentError("a vault key is 64 hex characters");
  if (!enabled) throw db::StateError("no app lock");
  const int slot = of ? slotOf(*of) : inDecoy_ ? 6 : 3;
  const std::string box = of ? *of : inDecoy_ ? kDecoyVaultId : kVaultId;
  co_return co_await setup(std::move(pin), slot, 4, box, false, std::move(vaultKey));
}

Task<bool> LockState::rewrapVaultPin(rt::SecureString current, rt::SecureString next) {
  if (!table) throw db::StateError("no table");
  const bool allowed = co_await setTry();
  if (!allowed) co_return false;
  co_await keyReady();
  const int slot = inDecoy_ ? 6 : 3;
  const std::string legacy = legacyJson();
  auto op = tableOp<bool>([this, current, next, legacy, slot]() -> Task<bool> {
    return [](LockState* s, rt::SecureString cur, rt::SecureString nxt, std::string leg, int sl) -> Task<bool> {
      if (!s->table) throw db::StateError("no table");
      const std::string before = *s->table;
      bool collided = false;
      try {
        auto rewrapping = s->parts_.engine->rewrap(cur, nxt, before, leg, sl, "", s->macFn());
        std::string fresh = co_await rewrapping;
        co_await lockPut(*s->parts_.store, items::kTable, fresh);
        s->table = fresh;
      } catch (const PinCollision&) {
        collided = true;
      }
      if (!collided) co_return true;
      if (s->inDecoy_) co_await lockPut(*s->parts_.store, items::kTable, before);
      co_return false;
    }(this, current, next, legacy, slot);
  });
  const bool ok = co_await op;
  if (!ok) co_return clash();
  notifyListeners();
  co_return true;
}

Task<void> LockState::clearVault(const std::string* of) {
  const int slot = of ? slotOf(*of) : inDecoy_ ? 6 : 3;
  std::vector<int> slots{slot};
  co_await clearSlots(std::move(slots));
}

Task<void> LockState::clearDecoyPins() {
  std::vector<int> slots{2, 4, 5, 6};
  co_await clearSlots(std::move(slots));
  co_await parts_.store->remove(items::kDecoyWipe);
  co_await parts_.store->remove(items::kDecoyDecoy);
  co_await parts_.store->remove(items::kDecoyBio);
  if (decoyMade) co_await fingerOff();
  decoyWipe = false;
  innerDecoy = false;
  decoyWipeStale = false;
  decoyMade = false;
  notifyListeners();
}

Task<void> LockState::clearInnerDecoyPin() {
  std::vector<int> slots{5};
  co_await clearSlots(std::move(slots));
  co_await parts_.store->remove(items::kDecoyDecoy);
  innerDecoy = false;
  notifyListeners();
}

Task<void> LockState::dropDecoyWipe() {
  std::vector<int> slots{4};
  co_await clearSlots(std::move(slots));
  co_await parts_.store->remove(items::kDecoyWipe);
  decoyWipe = false;
  decoyWipeStale = false;
}

Task<void> LockState::disablePanicPin() {
  if (inDecoy_) {
    co_await dropDecoyWipe();
  } else {
    std::vector<int> slots{1};
  co_await clearSlots(std::move(slots));
    co_await parts_.store->remove(items::kPanicHash);
    co_await parts_.store->remove(items::kPanicSalt);
    co_await parts_.store->remove(items::kPanicEnabled);
    legacy_["ws"] = "";
    legacy_["wh"] = "";
    panicOn = false;
  }
  notifyListeners();
}

Task<void> LockState::disable() {
  if (inDecoy_) {
    decoyLockOff = true;
    decoyWipeStale = true;
    auto bio = co_await parts_.store->read(items::kBiometric);
    if (fingerOn || bio) co_await fingerOff(true);
    notifyListeners();
    co_return;
  }
  // The table holds the only wrapped copies of the vault keys: while a vault
  // exists, turning the lock off would lose it at the next start.
  if (vaultExists) {
    auto asking = vaultExists();
    const bool exists = co_await asking;
    if (exists) throw db::StateError("remove the vault first");
  }
  co_await fingerOff();
  auto dropping = tableOp<void>([this]() -> Task<void> {
    return [](LockState* s) -> Task<void> {
      co_await s->parts_.store->remove(items::kTable);
      s->table.reset();
    }(this);
  });
  co_await dropping;
  for (const char* name : {items::kEnabled, items::kState, items::kBiometric, items::kBiometricSeal,
                           items::kPanicEnabled, items::kDecoyWipe, items::kDecoyDecoy, items::kDecoyBio,
                           items::kPinHash, items::kPinSalt, items::kPanicHash, items::kPanicSalt, items::kMisses,
                           items::kUntil, items::kCard, items::kCardDone, items::kDecoyCardDone, items::kSetApp,
                           items::kSetWipe}) {
    co_await parts_.store->remove(name);
  }
  auto drop = parts_.keystore->drop();
  const bool dropped = co_await within(drop, 5000);
  if (!dropped) {
    note("lock: pin key not dropped (" + (drop.failed() ? errType(drop.error()) : std::string("TimeoutException")) + ")");
  }
  keyInfo.reset();
  keyCheckValue.reset();
  keyConfirmed = false;
  keyNote.reset();
  keyMadeAtMs = 0;
  cardMark.reset();
  cardDone = decoyCardDone = appSlotSet = wipeSlotSet = false;
  for (auto& [k, v] : legacy_) v.clear();
  counters = LockCounters::zero();
  enabled = locked = fingerOn = panicOn = decoyWipe = innerDecoy = false;
  notifyListeners();
}

std::string LockState::pinNotTakenLine() const {
  const std::int64_t left = throttleLeftMs();
  if (left <= 0) return loc::l10n().pinPickDifferent();
  return tooManyTriesLine(left);
}

Task<PinResult> LockState::confirmPin(rt::SecureString pin, bool changesVault) {
  Clock2 c = co_await readClock();
  counters = counters.rebased(c.uptime, c.boot);
  const bool held = counters.remaining(c.uptime, c.boot) > 0;
  if (!blankTable) blankTable = co_await parts_.engine->newTable(14);
  co_await keyReady();
  const std::string used = table ? *table : *blankTable;
  const std::int64_t unavailBefore = counters.unavail;
  Checked checked = co_await check(pin, used, legacyFor());
  if (checked.answered) counters = counters.answered();
  const CheckAnswer& a = checked.answer;
  const int k = a.kind;
  if (k == 2 || a.legacyWipe) co_return PinResult::panic;
  if (held) co_return PinResult::throttled;
  const bool appCounts = inDecoy_ ? k == 3 : (k == 1 || a.legacyApp);
  const bool vaultCounts =
      k == 4 && a.container == (inDecoy_ ? kDecoyVaultId : kVaultId) && a.key && !a.key->empty();
  const bool counts = inVault_ ? (vaultCounts || (appCounts && !changesVault)) : appCounts;
  if (counts) {
    if (counters.unavail != unavailBefore) co_await writeCounters();
    const bool moved = co_await moveTable(used, a);
    if (!inDecoy_) {
      if (k != 1 && a.legacyApp && !moved) {
        co_await migrateAppTask(pin);
      } else if (k == 1 && a.legacyApp) {
        std::exception_ptr err;
        try {
          co_await appMoved();
        } catch (...) {
          err = std::current_exception();
        }
        if (err) note("lock: old app hash left (" + errType(err) + ")");
      }
    }
    co_return PinResult::normal;
  }
  PinResult result;
  if (!checked.fail || !checked.needsKey) {
    counters = counters.miss(c.uptime, c.boot);
    result = PinResult::invalid;
  } else {
    counters = counters.unanswered(c.uptime, c.boot);
    result = PinResult::unavailable;
  }
  co_await writeCounters();
  co_await refreshHoldForScreen();
  notifyListeners();
  co_return result;
}


}  // namespace velmo::vault
