#include "runtime/stores.h"

#include <stdexcept>

namespace velmo::rt {
namespace {
std::shared_ptr<SecureStorage>& secureSlot() {
  static auto* s = new std::shared_ptr<SecureStorage>();
  return *s;
}
std::shared_ptr<PreferencesStore>& prefsStoreSlot() {
  static auto* s = new std::shared_ptr<PreferencesStore>();
  return *s;
}
std::unique_ptr<Preferences>& prefsSlot() {
  static auto* s = new std::unique_ptr<Preferences>();
  return *s;
}
std::shared_ptr<Task<Preferences*>>& prefsLoading() {
  static auto* s = new std::shared_ptr<Task<Preferences*>>();
  return *s;
}
std::string full(const std::string& key) { return std::string(Preferences::kPrefix) + key; }

template <class T>
std::optional<T> typed(const PrefMap& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return std::nullopt;
}
}  // namespace

SecureStorage& secureStorage() {
  auto& s = secureSlot();
  if (!s) throw std::logic_error("no secure storage");
  return *s;
}
void installSecureStorage(std::shared_ptr<SecureStorage> store) { secureSlot() = std::move(store); }
bool hasSecureStorage() { return secureSlot() != nullptr; }

Task<std::optional<SecureString>> MemorySecureStorage::read(std::string key) {
  auto it = items_.find(key);
  if (it == items_.end()) co_return std::nullopt;
  co_return it->second;
}
Task<void> MemorySecureStorage::write(std::string key, std::optional<SecureString> value) {
  if (value) {
    items_[key] = std::move(*value);
  } else {
    items_.erase(key);
  }
  co_return;
}
Task<void> MemorySecureStorage::remove(std::string key) {
  items_.erase(key);
  co_return;
}
Task<void> MemorySecureStorage::deleteAll() {
  items_.clear();
  co_return;
}

Task<PrefMap> MemoryPreferencesStore::getAll() {
  PrefMap out;
  for (auto& [k, v] : values_) {
    if (k.rfind(Preferences::kPrefix, 0) == 0) out[k] = v;
  }
  co_return out;
}
Task<bool> MemoryPreferencesStore::setValue(std::string key, PrefValue v) {
  values_[key] = std::move(v);
  co_return true;
}
Task<bool> MemoryPreferencesStore::remove(std::string key) {
  values_.erase(key);
  co_return true;
}
Task<bool> MemoryPreferencesStore::clear() {
  for (auto it = values_.begin(); it != values_.end();) {
    it = it->first.rfind(Preferences::kPrefix, 0) == 0 ? values_.erase(it) : std::next(it);
  }
  co_return true;
}

void Preferences::installStore(std::shared_ptr<PreferencesStore> store) {
  prefsStoreSlot() = std::move(store);
  prefsSlot().reset();
  prefsLoading().reset();
}

PreferencesStore* Preferences::installedStore() { return prefsStoreSlot().get(); }

Task<Preferences*> Preferences::instance() {
  if (auto& p = prefsSlot()) co_return p.get();
  if (auto loading = prefsLoading()) co_return co_await *loading;
  auto store = prefsStoreSlot();
  if (!store) throw std::logic_error("no preferences store");
  auto load = [](std::shared_ptr<PreferencesStore> s) -> Task<Preferences*> {
    auto p = std::make_unique<Preferences>();
    p->store_ = s;
    co_await p->reload();
    prefsSlot() = std::move(p);
    prefsLoading().reset();
    co_return prefsSlot().get();
  }(store);
  prefsLoading() = std::make_shared<Task<Preferences*>>(load);
  try {
    co_return co_await load;
  } catch (...) {
    prefsLoading().reset();
    throw;
  }
}

Task<void> Preferences::reload() {
  PrefMap all = co_await store_->getAll();
  PrefMap stripped;
  const std::size_t n = std::string(kPrefix).size();
  for (auto& [k, v] : all) {
    if (k.rfind(kPrefix, 0) == 0) stripped[k.substr(n)] = v;
  }
  cache_ = std::move(stripped);
}

std::optional<bool> Preferences::getBool(const std::string& k) const { return typed<bool>(cache_, k); }
std::optional<std::int64_t> Preferences::getInt(const std::string& k) const { return typed<std::int64_t>(cache_, k); }
std::optional<double> Preferences::getDouble(const std::string& k) const { return typed<double>(cache_, k); }
std::optional<std::string> Preferences::getString(const std::string& k) const { return typed<std::string>(cache_, k); }
std::optional<std::vector<std::string>> Preferences::getStringList(const std::string& k) const {
  return typed<std::vector<std::string>>(cache_, k);
}
bool Preferences::containsKey(const std::string& k) const { return cache_.count(k) != 0; }

std::vector<std::string> Preferences::keys() const {
  std::vector<std::string> out;
  out.reserve(cache_.size());
  for (auto& [k, v] : cache_) out.push_back(k);
  return out;
}

Task<bool> Preferences::set(const std::string& key, PrefValue v) {
  cache_[key] = v;
  std::string fk = full(key);
  co_return co_await store_->setValue(std::move(fk), std::move(v));
}
Task<bool> Preferences::setBool(const std::string& k, bool v) { return set(k, v); }
Task<bool> Preferences::setInt(const std::string& k, std::int64_t v) { return set(k, v); }
Task<bool> Preferences::setDouble(const std::string& k, double v) { return set(k, v); }
Task<bool> Preferences::setString(const std::string& k, std::string v) { return set(k, std::move(v)); }
Task<bool> Preferences::setStringList(const std::string& k, std::vector<std::string> v) { return set(k, std::move(v)); }

Task<bool> Preferences::remove(const std::string& key) {
  cache_.erase(key);
  std::string fk = full(key);
  co_return co_await store_->remove(std::move(fk));
}

Task<bool> Preferences::clear() {
  cache_.clear();
  co_return co_await store_->clear();
}

}  // namespace velmo::rt
