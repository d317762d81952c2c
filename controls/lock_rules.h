#pragma once
// The lock layer's rules as the secret-entry controls use them (LockRules):
// what a typed text keeps, whether it may be used, whether the PIN engine
// takes it, and a passphrase's strength. The vault layer serves the real
// rules; the composition root installs them once. Until then the stand-in
// traces once and refuses: nothing it is asked about fits, every strength is
// weak.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::controls {

class LockRules {
 public:
  virtual ~LockRules() = default;
  // The text without control characters.
  virtual std::string typed(std::string_view text) const = 0;
  // Not empty, no control character, at most 256 bytes once folded.
  virtual bool usable(std::string_view text) const = 0;
  // Whether the engine takes the text; none when it cannot say.
  virtual std::optional<bool> pinFits(std::string_view text) const = 0;
  // 0 weak, 1 fair, 2 strong.
  virtual int strength(std::string_view text) const = 0;
};

// The rules in force (the stand-in until some are installed).
const LockRules& lockRules();
// Installs the rules (null puts the stand-in back).
void installLockRules(std::shared_ptr<const LockRules> rules);

}  // namespace velmo::controls
