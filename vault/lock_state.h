#pragma once
// LockState: whether the app lock is on, whether the cover is up, which side is
// open (everyday, decoy, vault); the PIN checks with their try throttle, the PIN
// set-up and removal, the platform PIN key, biometric unlock, the older PIN
// forms and the PIN card. Every change tells the listeners (it is a Notifier).
//
// The secure-storage items are all named "wrem.lock." and a dotted name; their
// booleans are "true" or "false".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "app/db/common.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "vault/lock_platform.h"
#include "vault/pin_engine.h"

namespace velmo::vault {

enum class PinResult { normal, vault, decoy, panic, throttled, invalid, unavailable };
std::string pinResultText(PinResult r);

// A hold or an unlock wait whose result no longer belongs to the open side.
class LockDropped : public std::runtime_error {
 public:
  LockDropped() : std::runtime_error("LockDropped") {}
};

enum class KeyNote { busy, locked, waiting, lost };
enum class FingerNote { tryAgain, lockedOut, refused };
enum class CardAnswer { taken, held, unavailable };

inline constexpr const char* kEverydayId = "00000000000000000000000000000001";
inline constexpr const char* kDecoyId = "00000000000000000000000000000002";
inline constexpr const char* kVaultId = "00000000000000000000000000000003";
inline constexpr const char* kDecoyVaultId = "00000000000000000000000000000004";

// The try counters, stored as JSON in "wrem.lock.state".
struct LockCounters {
  std::int64_t run = 0;
  std::int64_t budget = 0;
  std::int64_t holdStart = 0;
  std::int64_t holdLen = 0;
  std::int64_t holdBoot = -1;
  bool quiet = false;
  std::int64_t unavail = 0;

  static LockCounters zero() { return {}; }
  static LockCounters damaged() { return {0, 20, 0, 300'000, -1, false, 0}; }
  static LockCounters parse(const std::optional<std::string>& text);
  std::string encode() const;
  std::int64_t remaining(std::int64_t uptime, std::int64_t boot) const;
  LockCounters miss(std::int64_t uptime, std::int64_t boot) const;
  LockCounters unanswered(std::int64_t uptime, std::int64_t boot) const;
  LockCounters answered() const;
  LockCounters rebased(std::int64_t uptime, std::int64_t boot) const;
  bool operator==(const LockCounters&) const = default;
};

// The hold text for a remaining hold: seconds up to 90, else "m:ss" or "h:mm:ss".
std::string tooManyTriesLine(std::int64_t leftMs);

// What a hold waits on: the lock guard's lifts.
class LiftWaits {
 public:
  virtual ~LiftWaits() = default;
  virtual Task<void> unlocked() = 0;
  virtual Task<void> anyUnlock() = 0;
};

struct LockParts {
  std::shared_ptr<LockStore> store;
  std::shared_ptr<PinEngine> engine;
  std::shared_ptr<LockClock> clock;
  std::shared_ptr<LockBio> bio;
  std::shared_ptr<PinKeystore> keystore;
  // The program's parts: the secure store, the core's engine, the platform.
  static LockParts program();
};

class LockState : public rt::Notifier {
 public:
  using OpenSession = std::function<Task<void>(PinResult, std::optional<rt::SecureString> vaultKey)>;

  explicit LockState(LockParts parts);
  ~LockState() override;

  // --- Wiring from the application entry ---
  OpenSession openSession;
  std::optional<Task<void>> containersReady;
  std::function<void()> sweepPicked;
  LiftWaits* lifts = nullptr;
  // Turns the notification content hiding on for the everyday container.
  std::function<Task<void>()> hideNotifContent;
  // Whether the program runs on the desktop (no biometrics there).
  bool desktop = true;

  // --- Load, lock and hold (lock state) ---
  Task<void> load();
  template <class T>
  Task<T> hold(std::function<Task<T>()> action);
  bool holding() const;
  void lock();
  void leaving();
  void left();
  void returned();
  void setInVault(bool on);
  void setInDecoy(bool on);
  Task<PinResult> open(PinResult result, std::optional<rt::SecureString> vaultKey);

  // --- Checking (verification and throttle) ---
  Task<PinResult> verifyPin(rt::SecureString pin);
  std::int64_t throttleLeftMs() const;
  Task<bool> setTry();

  // --- Setting up and removing PINs ---
  Task<PinResult> confirmPin(rt::SecureString pin, bool changesVault = false);
  Task<bool> setupPin(rt::SecureString pin);
  Task<bool> setupPanicPin(rt::SecureString pin);
  Task<bool> setupDecoyPin(rt::SecureString pin);
  Task<bool> setupVaultPin(rt::SecureString pin, rt::SecureString vaultKey, const std::string* of = nullptr);
  Task<bool> rewrapVaultPin(rt::SecureString current, rt::SecureString next);
  Task<void> clearVault(const std::string* of = nullptr);
  Task<void> clearDecoyPins();
  Task<void> clearInnerDecoyPin();
  Task<void> disablePanicPin();
  // Turns the lock off. Refuses (db::StateError "remove the vault first") while
  // a vault exists: the table holds the only wrapped copy of its key.
  Task<void> disable();
  // The line the set-up screens show when a set-up answered false.
  std::string pinNotTakenLine() const;
  // Whether a vault exists (its database is on disk) while the lock is turned off.
  std::function<Task<bool>()> vaultExists;

  // --- The PIN key ---
  Task<bool> recheckLost();
  Task<void> recheckKey();
  std::string keyNoteLine() const;
  MacFn macFn();

  // --- Biometric unlock ---
  bool biometric() const;
  bool fingerOffered() const;
  Task<bool> tryBiometric();
  Task<bool> setBiometric(bool on);
  Task<void> parkFingerForDecoy();
  Task<void> unparkFinger();
  Task<void> fingerOff(bool forget = false);
  Task<void> reseal();
  Task<void> probeBio();
  Task<void> probeBioAgain();

  // --- Old PIN forms and the PIN card ---
  std::string legacyFor() const;
  std::string legacyJson() const;
  bool legacyWipe() const { return !legacy_.at("ws").empty(); }
  bool updateCard() const;
  Task<CardAnswer> cardTry(rt::SecureString pin);
  Task<void> cardFinished();

  // --- Fields (read by the screens and the rest of the application) ---
  bool enabled = false;
  bool loaded = false;
  bool unreadable = false;
  bool panicOn = false;
  bool locked = true;
  bool fingerOn = false;
  bool fingerHere = false;
  bool fingerBroken = false;
  std::optional<FingerNote> fingerNote;
  std::optional<std::string> table;
  std::optional<std::string> blankTable;
  LockCounters counters;
  std::int64_t heldUntilMs = 0;  // wall clock
  bool decoyMade = false;
  bool inDecoy() const { return inDecoy_; }
  bool inVault() const { return inVault_; }
  bool decoyLockOff = false;
  bool decoyWipe = false;
  bool innerDecoy = false;
  bool decoyWipeStale = false;
  std::optional<std::string> cardMark;
  bool cardDone = false;
  bool decoyCardDone = false;
  bool reprobing = false;
  bool reprobeWanted = false;
  std::optional<PinKeyInfo> keyInfo;
  std::optional<std::string> keyCheckValue;
  bool keyConfirmed = false;
  std::optional<KeyNote> keyNote;
  std::int64_t keyMadeAtMs = 0;
  std::int64_t lostAtMs = 0;
  bool lostAgain = false;
  std::int64_t checkCostMs = 0;
  bool appSlotSet = false;
  bool wipeSlotSet = false;
  bool fingerParked = false;
  int fingerMisses = 0;
  std::int64_t fingerSerial = 0;
  std::optional<std::int64_t> holdUntilMs;  // monotonic
  std::int64_t holdSerial = 0;
  std::int64_t holdBreaks = 0;
  bool lockOnReturn = false;
  const std::map<std::string, std::string>& legacy() const { return legacy_; }

  // Tests: the parts.
  LockParts& parts() { return parts_; }

  // Table and check steps (used by the set-up and card code).
  struct Checked {
    CheckAnswer answer;
    std::optional<KeyFail> fail;
    bool needsKey = false;
    bool answered = false;
  };
  Task<Checked> check(rt::SecureString pin, std::string tableText, std::string legacy);
  static int tableVersion(const std::optional<std::string>& table);
  bool v3() const { return table && tableVersion(table) >= 3; }
  template <class T>
  Task<T> tableOp(std::function<Task<T>()> op);
  Task<void> upgradeTable();

 private:
  friend class LockTestAccess;
  struct Clock2 {
    std::int64_t uptime = 0;
    std::int64_t boot = -1;
  };
  Task<Clock2> readClock();
  Task<void> writeCounters();
  Task<void> refreshHoldForScreen();
  Task<bool> setup(rt::SecureString pin, int slot, int kind, std::optional<std::string> container = std::nullopt,
                   bool tried = false, rt::SecureString wrapPlain = rt::SecureString());
  Task<std::string> ensureTable();
  Task<void> clearSlots(std::vector<int> slots);
  Task<void> markSlot(int slot);
  Task<void> dropDecoyWipe();
  int slotOf(const std::string& containerId) const;
  bool clash() const { return inDecoy_; }

  // PIN key steps.
  Task<std::optional<PinKeyInfo>> keyCall(Task<std::optional<PinKeyInfo>> call, std::int64_t limitMs);
  Task<void> readKey();
  Task<void> readKcv();
  Task<void> keyReady(bool making = false);
  Task<KeyAnswer> sign(std::string challenge);
  void setNote(std::optional<KeyNote> note);
  void lost(bool fresh = false);
  bool keyUsable() const;

  // Biometric steps.
  std::string fingerOpens() const;
  Task<bool> openByFinger(std::string id);
  Task<void> keepSeal(std::int64_t serial, std::string used, std::string renewed);
  Task<std::optional<std::string>> sealOrNull(std::string id);
  Task<void> refused();
  Task<bool> fingerThere();
  bool sideHasDecoyPin() const { return inDecoy_ ? innerDecoy : decoyMade; }

  // Old PIN forms.
  Task<void> dropLegacyApp();
  Task<void> appMoved();
  void appStillThere();
  Task<void> wipeMoved();
  Task<void> dropLeftLegacy();
  void migrateApp(rt::SecureString pin);
  Task<void> migrateAppTask(rt::SecureString pin);
  Task<bool> moveTable(std::string usedTable, const CheckAnswer& answer);
  static bool keyless(const CheckAnswer& a);
  Task<void> markCard();
  Task<void> cardWrite(std::string usedTable, const CheckAnswer& answer);

  bool keyIsReady() const;
  std::int64_t mono() const { return rt::appClock().monoMs(); }
  std::int64_t wall() const { return rt::appClock().nowMs(); }

  LockParts parts_;
  bool inDecoy_ = false;
  bool inVault_ = false;
  std::map<std::string, std::string> legacy_;
  Task<void> tableChain_ = rt::ready();
  rt::Timer retry_;
  rt::Timer lostTimer_;
  std::vector<std::shared_ptr<rt::Timer>> holdReleases_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The process-wide lock state (made at first use with the program's parts).
LockState& lockState();

// Reads whether the last unlock was by a decoy PIN ("q" of "wrem.lock.state");
// none when the read fails.
Task<std::optional<bool>> quietRead(LockStore& store);
// quietRead with none counting as true.
Task<bool> quietNow(LockStore* store = nullptr);
// The quiet flag as this process last read it from the stored lock state or
// wrote it there; none before the first read and after a failed one. The
// callers that cannot wait (the notifications) count none as quiet.
std::optional<bool> knownQuiet();
// Whether "wrem.lock.table" is present (a failing read counts as yes).
Task<bool> pinTableKept();

// --- Templates ------------------------------------------------------------------

template <class T>
Task<T> LockState::tableOp(std::function<Task<T>()> op) {
  auto before = tableChain_;
  auto job = [](Task<void> prior, std::function<Task<T>()> f) -> Task<T> {
    try {
      co_await prior;
    } catch (...) {
      // The previous table operation reports its own failure to its caller; this one runs after it either way.
    }
    if constexpr (std::is_void_v<T>) {
      co_await f();
    } else {
      co_return co_await f();
    }
  }(std::move(before), std::move(op));
  rt::Completer<void> ended;
  job.onDone([ended] { ended.complete(); });
  tableChain_ = ended.task();
  return job;
}

namespace lockdetail {
Task<void> holdStart(LockState& s);
void holdRelease(LockState& s, std::int64_t serial);
}  // namespace lockdetail

template <class T>
Task<T> LockState::hold(std::function<Task<T>()> action) {
  if (lifts) {
    auto waiting = lifts->unlocked();
    co_await waiting;
  }
  holdUntilMs = mono() + 300'000;
  const std::int64_t serial = ++holdSerial;
  const std::int64_t breaks = holdBreaks;
  const bool decoy = inDecoy_;
  const bool vaultOpen = inVault_;
  std::exception_ptr err;
  std::optional<rt::detail::Stored<T>> result;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await action();
      result.emplace();
    } else {
      result.emplace(co_await action());
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (!err && (holdBreaks != breaks || inDecoy_ != decoy || inVault_ != vaultOpen)) {
    try {
      if (lifts) {
        auto any = lifts->anyUnlock();
        co_await any;
      }
      if (inDecoy_ != decoy || inVault_ != vaultOpen) {
        if (sweepPicked) {
          try {
            sweepPicked();
          } catch (...) {
            db::note("lock: picker copies not swept (" + db::errorType(std::current_exception()) + ")");
          }
        }
        throw LockDropped();
      }
    } catch (...) {
      err = std::current_exception();
    }
  }
  lockdetail::holdRelease(*this, serial);
  if (err) std::rethrow_exception(err);
  if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

}  // namespace velmo::vault
