#pragma once
// The application's binding to the core's PIN engine: each call runs its native
// export on a worker of its own, secret arguments (PINs, signed answers, vault
// keys) are zero-filled before their copies are freed, every answer is taken as
// a secret, and the engine's error texts become typed errors. The platform PIN
// key store (inert on the desktop) and the check of its answers live here too.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::vault {

using rt::Task;
using Json = nlohmann::json;

// The PIN being set is already one of the table's PINs.
class PinCollision : public std::runtime_error {
 public:
  PinCollision() : std::runtime_error("PinCollision") {}
};
// The engine cannot complete a check that needs the platform key.
class PinKeyBusy : public std::runtime_error {
 public:
  PinKeyBusy() : std::runtime_error("PinKeyBusy") {}
};
// An engine answer that is not a JSON object.
class PinAnswerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class KeyFail { gone, locked, busy };

struct PinKeyInfo {
  bool present = false;
  bool supported = false;
  bool makeable = false;
  bool operator==(const PinKeyInfo&) const = default;
};

struct KeyAnswer {
  std::string text;
  std::optional<KeyFail> fail;
};

// Signs an engine challenge with the platform key.
using MacFn = std::function<Task<std::string>(std::string challenge)>;

// What a check answered.
struct CheckAnswer {
  int kind = 0;   // "k": 0 none, 1 app, 2 wipe, 3 decoy, 4 vault
  int slot = -1;  // "i"
  std::string container;                   // "c"
  std::optional<rt::SecureString> key;     // "u", for a vault PIN
  bool legacyApp = false;                  // "la"
  bool legacyWipe = false;                 // "lw"
  std::optional<Json> rewrite;             // "r", when it is an object
  std::optional<std::string> moved;        // "mv"
  static CheckAnswer placeholder() { return CheckAnswer{}; }
};

// The PIN engine as the lock state uses it (FfiPinEngine in the program, fakes in tests).
class PinEngine {
 public:
  virtual ~PinEngine() = default;
  virtual Task<Json> calibrate() = 0;
  virtual Task<std::string> newTable(int n) = 0;
  // The new table (the answer's "t" as JSON text).
  virtual Task<std::string> setup(rt::SecureString pin, std::string table, std::string legacy, int slot, int kind,
                                  std::string container, rt::SecureString wrapPlain, std::string extra,
                                  MacFn mac) = 0;
  virtual Task<CheckAnswer> check(rt::SecureString pin, std::string table, std::string legacy, std::string extra,
                                  MacFn mac) = 0;
  // The new table.
  virtual Task<std::string> rewrap(rt::SecureString current, rt::SecureString next, std::string table,
                                   std::string legacy, int slot, std::string extra, MacFn mac) = 0;
  virtual Task<std::string> clear(std::string table, int slot) = 0;
  virtual Task<std::string> upgrade(std::string table) = 0;
};

class FfiPinEngine final : public PinEngine {
 public:
  Task<Json> calibrate() override;
  Task<std::string> newTable(int n) override;
  Task<std::string> setup(rt::SecureString pin, std::string table, std::string legacy, int slot, int kind,
                          std::string container, rt::SecureString wrapPlain, std::string extra, MacFn mac) override;
  Task<CheckAnswer> check(rt::SecureString pin, std::string table, std::string legacy, std::string extra,
                          MacFn mac) override;
  Task<std::string> rewrap(rt::SecureString current, rt::SecureString next, std::string table, std::string legacy,
                           int slot, std::string extra, MacFn mac) override;
  Task<std::string> clear(std::string table, int slot) override;
  Task<std::string> upgrade(std::string table) override;
};

// Whether the engine accepts the text as a PIN; none when the export is missing.
std::optional<bool> enginePinFits(std::string_view pin);
// Tells the engine whether the decoy is in use (a missing export is ignored).
void tellEngineDecoy(bool on);
// A platform key answer is usable: 64 lower-case hex digits, not all zeros, not
// the challenge itself.
bool keyAnswerFits(std::string_view answer, std::string_view challenge);
// Reads a check answer text (after the error mapping); exposed for tests.
CheckAnswer checkAnswerOf(const rt::SecureString& text);

// The platform's PIN key store.
class PinKeystore {
 public:
  virtual ~PinKeystore() = default;
  virtual Task<std::optional<PinKeyInfo>> info() = 0;
  virtual Task<std::optional<PinKeyInfo>> make() = 0;
  virtual Task<KeyAnswer> mac(std::string challenge) = 0;
  virtual Task<KeyAnswer> kcv() = 0;
  virtual Task<void> drop() = 0;
};
// The desktop has no key store: nothing present, nothing made, every answer gone.
class PlatformPinKeystore final : public PinKeystore {
 public:
  Task<std::optional<PinKeyInfo>> info() override { return rt::ready(std::optional<PinKeyInfo>(PinKeyInfo{})); }
  Task<std::optional<PinKeyInfo>> make() override { return rt::ready(std::optional<PinKeyInfo>()); }
  Task<KeyAnswer> mac(std::string) override { return rt::ready(KeyAnswer{"", KeyFail::gone}); }
  Task<KeyAnswer> kcv() override { return rt::ready(KeyAnswer{"", KeyFail::gone}); }
  Task<void> drop() override { return rt::ready(); }
};

}  // namespace velmo::vault
