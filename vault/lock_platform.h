#pragma once
// What the app lock reaches outside itself: the store of its items, the
// platform's uptime and boot count, the platform's biometric calls, and the
// process-wide facts it reads (the lifecycle state, whether the decoy container
// is open, the program's face).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::vault {

using rt::Task;

// Where every lock item lives: read (none when absent), write, delete.
class LockStore {
 public:
  virtual ~LockStore() = default;
  virtual Task<std::optional<rt::SecureString>> read(std::string name) = 0;
  virtual Task<void> write(std::string name, rt::SecureString value) = 0;
  virtual Task<void> remove(std::string name) = 0;
};
// The platform's secure storage (on the desktop: the desktop vault).
class SecureLockStore final : public LockStore {
 public:
  Task<std::optional<rt::SecureString>> read(std::string name) override;
  Task<void> write(std::string name, rt::SecureString value) override;
  Task<void> remove(std::string name) override;
};

// Uptime and boot count of the platform.
class LockClock {
 public:
  virtual ~LockClock() = default;
  // -1 when unknown.
  virtual Task<std::int64_t> bootCount() = 0;
  // 0 when unknown.
  virtual Task<std::int64_t> uptimeMs() = 0;
};
// Methods "bootCount" and "uptimeMs" of "wrem/platform". Where the platform
// answers -1 (the desktop has no boot counter), the boot is told by the kernel's
// boot id (bootIdHook), so that a hold started before a restart is measured
// again from the restart instead of from an uptime the new boot only reaches
// much later.
class PlatformLockClock final : public LockClock {
 public:
  Task<std::int64_t> bootCount() override;
  Task<std::int64_t> uptimeMs() override;
};
// A number naming the running boot (from /proc/sys/kernel/random/boot_id), or none.
std::function<std::optional<std::int64_t>()>& bootIdHook();
std::optional<std::int64_t> kernelBootNumber();

// The answer of a biometric unlock.
struct BioOpened {
  std::string answer = "error";
  std::optional<std::string> opens;
  std::optional<std::string> renewedSeal;
};

// The platform's biometric key calls; every failure answers none.
class LockBio {
 public:
  virtual ~LockBio() = default;
  virtual Task<std::optional<bool>> ready() = 0;
  virtual Task<std::optional<std::string>> state() = 0;
  virtual Task<BioOpened> unlock(std::string title, std::string cancel, std::string seal) = 0;
  virtual Task<std::optional<std::string>> seal(std::string opens) = 0;
  virtual Task<std::optional<bool>> disable() = 0;
  // The platform's biometric facts (can check, enrolled, supported).
  virtual Task<std::optional<bool>> canCheck() = 0;
  virtual Task<std::optional<bool>> enrolled() = 0;
  virtual Task<std::optional<bool>> supported() = 0;
};
// Over "wrem/platform" ("bioReady", "bioState", "bioUnlock", "bioSeal", "bioDisable").
class PlatformLockBio final : public LockBio {
 public:
  Task<std::optional<bool>> ready() override;
  Task<std::optional<std::string>> state() override;
  Task<BioOpened> unlock(std::string title, std::string cancel, std::string seal) override;
  Task<std::optional<std::string>> seal(std::string opens) override;
  Task<std::optional<bool>> disable() override;
  Task<std::optional<bool>> canCheck() override;
  Task<std::optional<bool>> enrolled() override;
  Task<std::optional<bool>> supported() override;
};
// The desktop has no biometrics: every question answers none without a call.
class DesktopLockBio final : public LockBio {
 public:
  Task<std::optional<bool>> ready() override { return rt::ready(std::optional<bool>()); }
  Task<std::optional<std::string>> state() override { return rt::ready(std::optional<std::string>()); }
  Task<BioOpened> unlock(std::string, std::string, std::string) override { return rt::ready(BioOpened{}); }
  Task<std::optional<std::string>> seal(std::string) override { return rt::ready(std::optional<std::string>()); }
  Task<std::optional<bool>> disable() override { return rt::ready(std::optional<bool>()); }
  Task<std::optional<bool>> canCheck() override { return rt::ready(std::optional<bool>()); }
  Task<std::optional<bool>> enrolled() override { return rt::ready(std::optional<bool>()); }
  Task<std::optional<bool>> supported() override { return rt::ready(std::optional<bool>()); }
};

// The application's lifecycle state as the lock gate last heard it.
enum class Lifecycle { unknown, resumed, inactive, hidden, paused, detached };
Lifecycle& appLifecycle();
// True while a decoy container is open (set by the side switch).
bool& decoyReady();
// Whether the launcher shows the product's own face (for the biometric prompt).
std::function<bool()>& ownFaceHook();

}  // namespace velmo::vault
