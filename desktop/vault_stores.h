#pragma once
// The preferences and secure-storage stores of the desktop, kept in the vault:
// every preference in the one entry "velmo.prefs" (JSON: key -> [type letter,
// value]), every secure-storage item in an entry of its own name. While the
// vault is shut every call fails with VaultLocked.
#include <memory>

#include "desktop/vault.h"
#include "runtime/stores.h"

namespace velmo::desktop {

class VaultPrefs final : public rt::PreferencesStore {
 public:
  explicit VaultPrefs(DesktopVault& vault) : vault_(vault) {}
  rt::Task<rt::PrefMap> getAll() override;
  rt::Task<bool> setValue(std::string key, rt::PrefValue v) override;
  rt::Task<bool> remove(std::string key) override;
  rt::Task<bool> clear() override;

  // Every stored preference (with or without the prefix); throws on a malformed entry.
  rt::PrefMap all() const;

 private:
  rt::Task<void> save(const rt::PrefMap& values);
  DesktopVault& vault_;
};

class VaultStorage final : public rt::SecureStorage {
 public:
  explicit VaultStorage(DesktopVault& vault) : vault_(vault) {}
  rt::Task<std::optional<rt::SecureString>> read(std::string key) override;
  rt::Task<void> write(std::string key, std::optional<rt::SecureString> value) override;
  rt::Task<void> remove(std::string key) override;
  // Removes every secure-storage item. The desktop layer's own entries (the
  // preferences, the sealed folders' key and the marks, all named "velmo.")
  // stay: only the full wipe (DesktopVault::deleteAll) empties them.
  rt::Task<void> deleteAll() override;

 private:
  DesktopVault& vault_;
};

}  // namespace velmo::desktop
