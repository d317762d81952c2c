#pragma once
// The two stores the application keeps its settings and secrets in: the
// secure-storage component (named secret text items) and the preferences
// component (typed values under keys). Each is served by a store installed at
// start (on the desktop both live in the desktop vault); tests install the
// in-memory stores below.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::rt {

// --- Secure storage ---------------------------------------------------------

class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  virtual Task<std::optional<SecureString>> read(std::string key) = 0;
  // Writing none removes the item.
  virtual Task<void> write(std::string key, std::optional<SecureString> value) = 0;
  virtual Task<void> remove(std::string key) = 0;
  virtual Task<void> deleteAll() = 0;
};

// The installed store; fails with std::logic_error("no secure storage") when none is.
SecureStorage& secureStorage();
void installSecureStorage(std::shared_ptr<SecureStorage> store);
bool hasSecureStorage();

class MemorySecureStorage final : public SecureStorage {
 public:
  Task<std::optional<SecureString>> read(std::string key) override;
  Task<void> write(std::string key, std::optional<SecureString> value) override;
  Task<void> remove(std::string key) override;
  Task<void> deleteAll() override;
  std::size_t size() const { return items_.size(); }

 private:
  std::map<std::string, SecureString> items_;
};

// --- Preferences --------------------------------------------------------------

using PrefValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;
using PrefMap = std::map<std::string, PrefValue>;

// The store behind the preferences component; keys arrive with the prefix.
class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;
  virtual Task<PrefMap> getAll() = 0;                         // keys with the prefix only
  virtual Task<bool> setValue(std::string key, PrefValue v) = 0;
  virtual Task<bool> remove(std::string key) = 0;
  virtual Task<bool> clear() = 0;                             // keys with the prefix only
};

class MemoryPreferencesStore final : public PreferencesStore {
 public:
  Task<PrefMap> getAll() override;
  Task<bool> setValue(std::string key, PrefValue v) override;
  Task<bool> remove(std::string key) override;
  Task<bool> clear() override;
  PrefMap& raw() { return values_; }

 private:
  PrefMap values_;
};

// The preferences component: the prefix it stores keys under, a cache loaded
// once, and typed reads and writes. Writes update the cache at once and
// complete when the store has the value.
class Preferences {
 public:
  static constexpr const char* kPrefix = "options.";

  // Loads the cache from the installed store (at most once; later calls reuse it).
  static Task<Preferences*> instance();
  // Installs the store (drops any cache); nullptr uninstalls it.
  static void installStore(std::shared_ptr<PreferencesStore> store);
  // The installed store (nullptr when none is).
  static PreferencesStore* installedStore();

  std::optional<bool> getBool(const std::string& key) const;
  std::optional<std::int64_t> getInt(const std::string& key) const;
  std::optional<double> getDouble(const std::string& key) const;
  std::optional<std::string> getString(const std::string& key) const;
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const;
  bool containsKey(const std::string& key) const;
  // Every key held (without the prefix), in key order.
  std::vector<std::string> keys() const;

  Task<bool> setBool(const std::string& key, bool v);
  Task<bool> setInt(const std::string& key, std::int64_t v);
  Task<bool> setDouble(const std::string& key, double v);
  Task<bool> setString(const std::string& key, std::string v);
  Task<bool> setStringList(const std::string& key, std::vector<std::string> v);
  Task<bool> remove(const std::string& key);
  Task<bool> clear();
  // Reads the store again.
  Task<void> reload();

 private:
  Task<bool> set(const std::string& key, PrefValue v);
  std::shared_ptr<PreferencesStore> store_;
  PrefMap cache_;  // keys without the prefix
};

}  // namespace velmo::rt
