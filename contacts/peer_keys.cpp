#include "contacts/peer_keys.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "runtime/encoding.h"
#include "runtime/error_type.h"

namespace velmo::contacts {

namespace {
int keyHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::string keyLowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
KeyBytes keyTextBytes(const std::string& s) { return KeyBytes(s.begin(), s.end()); }
}  // namespace

std::string hexOf(const KeyBytes& bytes) { return rt::toHex(bytes); }

std::optional<KeyBytes> xIdentity(const std::string& hex) {
  if (hex.size() != 64) return std::nullopt;
  KeyBytes out;
  out.reserve(33);
  out.push_back(5);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int a = keyHexDigit(hex[i]), b = keyHexDigit(hex[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(a * 16 + b));
  }
  return out;
}

std::optional<KeyBytes> bundleIdentity(const std::string& card) {
  try {
    auto raw = rt::fromBase64(card);
    if (!raw) return std::nullopt;
    auto j = nlohmann::json::parse(std::string(raw->begin(), raw->end()));
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("identityKey");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    auto key = rt::fromBase64(it->get<std::string>());
    if (!key) return std::nullopt;
    return KeyBytes(key->begin(), key->end());
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<KeyBytes> rowIdentity(const std::optional<db::Row>& row) {
  if (!row) return std::nullopt;
  const std::string xpub = (*row)["xpub"].text();
  if (!xpub.empty()) {
    if (auto k = xIdentity(keyLowered(xpub))) return k;
    return keyTextBytes("x " + xpub);
  }
  const std::string card = (*row)["peer_bundle"].text();
  if (!card.empty()) {
    if (auto k = bundleIdentity(card)) return k;
    return keyTextBytes("b " + card);
  }
  return std::nullopt;
}

Task<std::optional<KeyBytes>> boundIdentity(std::string peer, std::optional<db::Row> row, KeyStore* store) {
  if (store) {
    try {
      auto reading = store->storedIdentity(peer);
      std::optional<KeyBytes> stored = co_await reading;
      if (stored) co_return stored;
    } catch (...) {
      db::note("bound identity: store not read (" + rt::errorText(std::current_exception()) + ")");
    }
  }
  co_return rowIdentity(row);
}

}  // namespace velmo::contacts
