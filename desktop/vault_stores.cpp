#include "desktop/vault_stores.h"

#include <nlohmann/json.hpp>

namespace velmo::desktop {

namespace {
constexpr const char* kPrefsEntry = "velmo.prefs";

bool fits(const std::string& key) { return key.rfind(rt::Preferences::kPrefix, 0) == 0; }

class PrefsFormatError : public std::runtime_error {
 public:
  PrefsFormatError() : std::runtime_error("FormatException: the preferences entry is malformed") {}
};
}  // namespace

rt::PrefMap VaultPrefs::all() const {
  rt::PrefMap out;
  auto text = vault_.read(kPrefsEntry);
  if (!text) return out;
  auto doc = nlohmann::json::parse(text->view(), nullptr, false);
  if (!doc.is_object()) throw PrefsFormatError();
  for (auto& [key, v] : doc.items()) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_string()) throw PrefsFormatError();
    const std::string letter = v[0].get<std::string>();
    const auto& value = v[1];
    if (letter == "b") {
      if (!value.is_boolean()) throw PrefsFormatError();
      out[key] = value.get<bool>();
    } else if (letter == "i") {
      if (!value.is_number_integer()) throw PrefsFormatError();
      out[key] = value.get<std::int64_t>();
    } else if (letter == "d") {
      if (!value.is_number()) throw PrefsFormatError();
      out[key] = value.get<double>();
    } else if (letter == "l") {
      if (!value.is_array()) throw PrefsFormatError();
      std::vector<std::string> list;
      for (const auto& item : value) {
        if (!item.is_string()) throw PrefsFormatError();
        list.push_back(item.get<std::string>());
      }
      out[key] = std::move(list);
    } else {
      if (!value.is_string()) throw PrefsFormatError();
      out[key] = value.get<std::string>();
    }
  }
  return out;
}

rt::Task<void> VaultPrefs::save(const rt::PrefMap& values) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, v] : values) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, bool>) {
            doc[key] = nlohmann::json::array({"b", x});
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            doc[key] = nlohmann::json::array({"i", x});
          } else if constexpr (std::is_same_v<T, double>) {
            doc[key] = nlohmann::json::array({"d", x});
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            doc[key] = nlohmann::json::array({"l", x});
          } else {
            doc[key] = nlohmann::json::array({"s", x});
          }
        },
        v);
  }
  std::string text = doc.dump();
  return vault_.write(kPrefsEntry, rt::SecureString::takeFrom(text));
}

rt::Task<rt::PrefMap> VaultPrefs::getAll() {
  rt::PrefMap out;
  for (auto& [k, v] : all()) {
    if (fits(k)) out.emplace(k, v);
  }
  co_return out;
}

rt::Task<bool> VaultPrefs::setValue(std::string key, rt::PrefValue v) {
  auto values = all();
  values[key] = std::move(v);
  auto saving = save(values);
  co_await saving;
  co_return true;
}

rt::Task<bool> VaultPrefs::remove(std::string key) {
  auto values = all();
  if (values.erase(key) != 0) {
    auto saving = save(values);
    co_await saving;
  }
  co_return true;
}

rt::Task<bool> VaultPrefs::clear() {
  auto values = all();
  std::erase_if(values, [](const auto& kv) { return fits(kv.first); });
  auto saving = save(values);
  co_await saving;
  co_return true;
}

rt::Task<std::optional<rt::SecureString>> VaultStorage::read(std::string key) { co_return vault_.read(key); }

rt::Task<void> VaultStorage::write(std::string key, std::optional<rt::SecureString> value) {
  if (!value) return vault_.remove(std::move(key));
  return vault_.write(std::move(key), std::move(*value));
}

rt::Task<void> VaultStorage::remove(std::string key) { return vault_.remove(std::move(key)); }

rt::Task<void> VaultStorage::deleteAll() { return vault_.deleteAllExcept("velmo."); }

}  // namespace velmo::desktop
