// The PIN engine. A table holds seven slots; a set slot keeps the PIN's kind,
// the container id it opens, a 16-byte salt and a verifier, and for a vault PIN
// (kind 4) the vault key wrapped under a key made from the PIN:
//
//   master   = Argon2id(pin, salt, 2 passes, 2^n KiB)            (32 bytes)
//   verifier = BLAKE2b-256(key = master, "wrem/pin/verify/v1")
//   wrapKey  = BLAKE2b-256(key = master, "wrem/pin/wrap/v1")
//   wrapped  = nonce(24) || XChaCha20-Poly1305(wrapKey, nonce, vault key text,
//              ad = "wrem/pin/vault-key/v1|" slot "|" container)
//
// The table text: {"v": version, "n": work setting, "e": [7 × (null or
// {"k": kind, "c": container, "s": salt, "h": verifier, "w": wrapped})]}, the
// byte fields in standard base64. This core makes version 2 tables (a version 3
// table would bind every check to a platform key store, which it cannot check).
//
// Every check and every setup derives the PIN for all seven slots in turn, set
// or not (an empty slot is derived with a fresh random salt), so the time a
// check takes says nothing about which slot, if any, matched. Begun PINs wait in
// a small table of their own, in zeroed-on-release memory, until their finish
// call or WremPinDrop; they are forgotten after ten minutes, and at most 64 wait.
//
// The older salted hashes that earlier versions of the application kept beside
// the table (the "legacy" text) are not known to this core: they never match.
#include <sodium.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/common/native_text.h"
#include "native/common/utf8.h"
#include "native/wrem/identity_keys.h"
#include "native/wrem/wrem.h"

namespace {

using velmo::native::arg;
using velmo::native::error;
using velmo::native::guarded;
using velmo::wrem::Key32;

constexpr int kSlots = 7;
constexpr int kPinVersion = 2;
constexpr int kMinWork = 8;
constexpr int kMaxWork = 18;
constexpr int kCalibrateFrom = 10;
constexpr unsigned long long kPasses = 2;
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kNonceLen = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagLen = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kVaultKeyLen = 64;  // hex digits
constexpr std::size_t kWrappedLen = kNonceLen + kVaultKeyLen + kTagLen;
constexpr std::size_t kMaxPinBytes = 1024;
constexpr std::size_t kMaxPending = 64;
constexpr auto kPendingLife = std::chrono::minutes(10);
constexpr double kTargetMs = 500.0;

constexpr std::string_view kVerifyLabel = "wrem/pin/verify/v1";
constexpr std::string_view kWrapLabel = "wrem/pin/wrap/v1";
constexpr std::string_view kWrapAd = "wrem/pin/vault-key/v1|";

// A secret text in memory that is zeroed when it goes; never copied or moved.
struct Secret {
  std::string s;
  explicit Secret(std::string_view v) : s(v) {}
  ~Secret() { sodium_memzero(s.data(), s.size()); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
};

// A PIN the engine takes: non-empty UTF-8, bounded, without control characters.
bool pinFits(std::string_view pin) {
  if (pin.empty() || pin.size() > kMaxPinBytes || !velmo::native::validUtf8(pin)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(pin.data());
  for (std::size_t i = 0; i < pin.size(); ++i) {
    const unsigned c = p[i];
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < pin.size() && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F) return false;
  }
  return true;
}

std::string b64(const std::uint8_t* p, std::size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::vector<std::uint8_t>> unb64(std::string_view s, std::size_t maxLen) {
  std::vector<std::uint8_t> out(maxLen);
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), s.data(), s.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

struct Slot {
  bool set = false;
  int kind = 0;
  std::string container;
  std::array<std::uint8_t, kSaltLen> salt{};
  Key32 verifier;
  std::vector<std::uint8_t> wrapped;  // vault PINs only
};

struct PinTable {
  int version = kPinVersion;
  int work = 14;
  std::array<Slot, kSlots> slots;
};

bool goodContainer(std::string_view c) {
  if (c.empty() || c.size() > 64) return false;
  for (char ch : c) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

std::optional<PinTable> parseTable(std::string_view text) {
  const auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  PinTable t;
  const auto v = j.find("v");
  const auto n = j.find("n");
  const auto e = j.find("e");
  if (v == j.end() || !v->is_number_integer() || n == j.end() || !n->is_number_integer()) return std::nullopt;
  if (e == j.end() || !e->is_array() || e->size() != kSlots) return std::nullopt;
  const auto version = v->get<std::int64_t>();
  const auto work = n->get<std::int64_t>();
  if (version < 1 || version > 3 || work < kMinWork || work > kMaxWork) return std::nullopt;
  t.version = static_cast<int>(version);
  t.work = static_cast<int>(work);
  for (int i = 0; i < kSlots; ++i) {
    const auto& s = (*e)[i];
    if (s.is_null()) continue;
    if (!s.is_object()) return std::nullopt;
    const auto k = s.find("k");
    const auto c = s.find("c");
    const auto salt = s.find("s");
    const auto h = s.find("h");
    if (k == s.end() || !k->is_number_integer() || c == s.end() || !c->is_string() || salt == s.end() ||
        !salt->is_string() || h == s.end() || !h->is_string()) {
      return std::nullopt;
    }
    Slot& out = t.slots[i];
    const auto kind = k->get<std::int64_t>();
    if (kind < 1 || kind > 4) return std::nullopt;
    out.kind = static_cast<int>(kind);
    out.container = c->get<std::string>();
    if (!goodContainer(out.container)) return std::nullopt;
    auto sb = unb64(salt->get_ref<const std::string&>(), kSaltLen + 3);
    auto hb = unb64(h->get_ref<const std::string&>(), 32 + 3);
    if (!sb || sb->size() != kSaltLen || !hb || hb->size() != 32) return std::nullopt;
    std::memcpy(out.salt.data(), sb->data(), kSaltLen);
    std::memcpy(out.verifier.data(), hb->data(), 32);
    const auto w = s.find("w");
    if (w != s.end()) {
      if (!w->is_string()) return std::nullopt;
      auto wb = unb64(w->get_ref<const std::string&>(), kWrappedLen + 3);
      if (!wb || wb->size() != kWrappedLen) return std::nullopt;
      out.wrapped = std::move(*wb);
    }
    if (out.kind == 4 && out.wrapped.empty()) return std::nullopt;
    out.set = true;
  }
  return t;
}

std::string dumpTable(const PinTable& t) {
  nlohmann::json e = nlohmann::json::array();
  for (const Slot& s : t.slots) {
    if (!s.set) {
      e.push_back(nullptr);
      continue;
    }
    nlohmann::json o = nlohmann::json::object();
    o["k"] = s.kind;
    o["c"] = s.container;
    o["s"] = b64(s.salt.data(), s.salt.size());
    o["h"] = b64(s.verifier.data(), 32);
    if (!s.wrapped.empty()) o["w"] = b64(s.wrapped.data(), s.wrapped.size());
    e.push_back(std::move(o));
  }
  nlohmann::json j = nlohmann::json::object();
  j["v"] = t.version;
  j["n"] = t.work;
  j["e"] = std::move(e);
  return j.dump();
}

// The verifier and the wrap key of a PIN for one salt.
struct Derived {
  Key32 verifier;
  Key32 wrap;
};

bool derive(std::string_view pin, const std::uint8_t* salt, int work, Derived& out) {
  Key32 master;
  const std::size_t mem = std::size_t{1024} << work;
  if (crypto_pwhash(master.data(), 32, pin.data(), pin.size(), salt, kPasses, mem, crypto_pwhash_ALG_ARGON2ID13) !=
      0) {
    return false;
  }
  crypto_generichash(out.verifier.data(), 32, reinterpret_cast<const unsigned char*>(kVerifyLabel.data()),
                     kVerifyLabel.size(), master.data(), 32);
  crypto_generichash(out.wrap.data(), 32, reinterpret_cast<const unsigned char*>(kWrapLabel.data()), kWrapLabel.size(),
                     master.data(), 32);
  return true;
}

std::string wrapAd(int slot, const std::string& container) {
  return std::string(kWrapAd) + std::to_string(slot) + "|" + container;
}

std::vector<std::uint8_t> wrapKey(const Key32& wrap, std::string_view vaultKey, int slot, const std::string& container) {
  std::vector<std::uint8_t> out(kWrappedLen);
  randombytes_buf(out.data(), kNonceLen);
  const std::string ad = wrapAd(slot, container);
  unsigned long long clen = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonceLen, &clen,
                                             reinterpret_cast<const unsigned char*>(vaultKey.data()), vaultKey.size(),
                                             reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                                             out.data(), wrap.data());
  out.resize(kNonceLen + clen);
  return out;
}

// The vault key text, or none when it does not open.
std::unique_ptr<Secret> unwrapKey(const Key32& wrap, const Slot& s, int slot) {
  if (s.wrapped.size() != kWrappedLen) return nullptr;
  std::array<unsigned char, kVaultKeyLen> plain{};
  unsigned long long plen = 0;
  const std::string ad = wrapAd(slot, s.container);
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      plain.data(), &plen, nullptr, s.wrapped.data() + kNonceLen, s.wrapped.size() - kNonceLen,
      reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), s.wrapped.data(), wrap.data());
  std::unique_ptr<Secret> out;
  if (rc == 0 && plen == kVaultKeyLen) {
    out = std::make_unique<Secret>(std::string_view(reinterpret_cast<const char*>(plain.data()), plen));
  }
  sodium_memzero(plain.data(), plain.size());
  return out;
}

// Derives the PIN against every slot with the same work each; the matches.
struct Matches {
  std::array<bool, kSlots> hit{};
  std::array<Derived, kSlots> derived;
  bool ok = true;
};

std::unique_ptr<Matches> matchAll(std::string_view pin, const PinTable& t) {
  auto m = std::make_unique<Matches>();
  for (int i = 0; i < kSlots; ++i) {
    const Slot& s = t.slots[i];
    std::array<std::uint8_t, kSaltLen> salt{};
    if (s.set) {
      salt = s.salt;
    } else {
      randombytes_buf(salt.data(), salt.size());
    }
    if (!derive(pin, salt.data(), t.work, m->derived[i])) {
      m->ok = false;
      continue;
    }
    Key32 against;
    if (s.set) {
      against = s.verifier;
    } else {
      randombytes_buf(against.data(), 32);
    }
    const bool same = sodium_memcmp(m->derived[i].verifier.data(), against.data(), 32) == 0;
    m->hit[i] = s.set && same;
  }
  return m;
}

bool isHex64(std::string_view s) {
  if (s.size() != kVaultKeyLen) return false;
  for (char c : s) {
    const bool d = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!d) return false;
  }
  return true;
}

// --- Begun PINs ---------------------------------------------------------------

using Digest = std::array<std::uint8_t, 32>;

Digest digestOf(std::string_view text) {
  Digest d{};
  crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  return d;
}

struct Pending {
  std::unique_ptr<Secret> pin;
  Digest table{};
  std::chrono::steady_clock::time_point made;
};

struct PendingTable {
  std::mutex mu;
  std::map<std::string, Pending> items;
};

PendingTable& pending() {
  static PendingTable* p = new PendingTable();  // lives as long as the process
  return *p;
}

void dropExpired(PendingTable& p, std::chrono::steady_clock::time_point now) {
  for (auto it = p.items.begin(); it != p.items.end();) {
    if (now - it->second.made > kPendingLife) {
      it = p.items.erase(it);
    } else {
      ++it;
    }
  }
  while (p.items.size() >= kMaxPending) {
    auto oldest = p.items.begin();
    for (auto it = p.items.begin(); it != p.items.end(); ++it) {
      if (it->second.made < oldest->second.made) oldest = it;
    }
    p.items.erase(oldest);
  }
}

std::string randomHex(std::size_t bytes) {
  std::vector<std::uint8_t> b(bytes);
  randombytes_buf(b.data(), b.size());
  return velmo::wrem::toHex(b);
}

std::optional<Pending> takePending(std::string_view handle) {
  auto& p = pending();
  std::lock_guard<std::mutex> l(p.mu);
  dropExpired(p, std::chrono::steady_clock::now());
  auto it = p.items.find(std::string(handle));
  if (it == p.items.end()) return std::nullopt;
  Pending out = std::move(it->second);
  p.items.erase(it);
  return out;
}

char* jsonOut(const nlohmann::json& j) {
  std::string s = j.dump();
  return velmo::native::secretOut(s);
}

std::atomic<bool> decoyInUse{false};

}  // namespace

extern "C" {

char* WremPinCalibrate(void) {
  return guarded([]() -> char* {
    velmo::wrem::sodiumReady();
    const Secret probe("calibrate");
    std::array<std::uint8_t, kSaltLen> salt{};
    randombytes_buf(salt.data(), salt.size());
    auto timeOf = [&](int work) {
      Derived d;
      const auto start = std::chrono::steady_clock::now();
      if (!derive(probe.s, salt.data(), work, d)) throw std::runtime_error("out of memory");
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // The time of a whole check at a setting: the seven derivations of an
    // empty table, after one that warms the work memory up.
    auto checkOf = [&](int work) {
      (void)timeOf(work);
      PinTable t;
      t.work = work;
      const auto start = std::chrono::steady_clock::now();
      if (!matchAll(probe.s, t)->ok) throw std::runtime_error("out of memory");
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // Nearer the target on a doubling scale.
    auto nearer = [](double a, double b) { return std::abs(std::log(a / kTargetMs)) < std::abs(std::log(b / kTargetMs)); };
    // The ramp picks the setting from single derivations. A lone
    // one runs slower than those of a check, which follow each other (fresh work
    // memory costs more than memory of the size just given back), so the ramp's
    // figure overstates a check's time; the figure told is a whole check's.
    int chosen = kCalibrateFrom;
    double rampMs = kSlots * timeOf(kCalibrateFrom);
    for (int work = kCalibrateFrom + 1; work <= kMaxWork && rampMs < kTargetMs; ++work) {
      const double ms = kSlots * timeOf(work);
      if (ms >= kTargetMs && !nearer(ms, rampMs)) break;
      chosen = work;
      rampMs = ms;
    }
    const double chosenMs = checkOf(chosen);
    nlohmann::json j = {{"n", chosen}, {"ms", static_cast<std::int64_t>(std::llround(chosenMs))}};
    return velmo::native::textOut(j.dump());
  });
}

char* WremPinNewTable(int32_t n) {
  return guarded([&]() -> char* {
    if (n < kMinWork || n > kMaxWork) return error("bad setting");
    PinTable t;
    t.work = n;
    return velmo::native::textOut(dumpTable(t));
  });
}

char* WremPinBegin(const char* pin, const char* table, const char* legacy) {
  return guarded([&]() -> char* {
    (void)legacy;
    velmo::wrem::sodiumReady();
    const std::string_view p = arg(pin);
    if (!pinFits(p)) return error("bad pin");
    Pending item;
    item.pin = std::make_unique<Secret>(p);
    item.table = digestOf(arg(table));
    item.made = std::chrono::steady_clock::now();
    const std::string handle = randomHex(16);
    const std::string challenge = randomHex(32);
    {
      auto& pt = pending();
      std::lock_guard<std::mutex> l(pt.mu);
      dropExpired(pt, item.made);
      pt.items.emplace(handle, std::move(item));
    }
    return velmo::native::textOut(nlohmann::json{{"h", handle}, {"x", challenge}}.dump());
  });
}

char* WremPinFinish(const char* handle, const char* signedAnswer, const char* table, const char* legacy,
                    const char* extra) {
  return guarded([&]() -> char* {
    (void)signedAnswer;
    (void)legacy;
    (void)extra;
    auto begun = takePending(arg(handle));
    if (!begun) return error("no such check");
    const std::string_view tableText = arg(table);
    if (digestOf(tableText) != begun->table) return error("stale check");
    auto t = parseTable(tableText);
    if (!t) return error("bad table");
    if (t->version >= 3) return error("keystore");
    auto m = matchAll(begun->pin->s, *t);
    if (!m->ok) return error("out of memory");
    int found = -1;
    for (int i = 0; i < kSlots; ++i) {
      if (m->hit[i] && found < 0) found = i;
    }
    nlohmann::json out = nlohmann::json::object();
    if (found < 0) {
      out["k"] = 0;
      out["i"] = -1;
      return jsonOut(out);
    }
    const Slot& s = t->slots[found];
    out["k"] = s.kind;
    out["i"] = found;
    out["c"] = s.container;
    if (s.kind == 4) {
      auto key = unwrapKey(m->derived[found].wrap, s, found);
      out["u"] = key ? key->s : std::string();
      char* answer = jsonOut(out);
      // The key's copy inside the JSON object goes with it.
      auto& u = out["u"].get_ref<std::string&>();
      sodium_memzero(u.data(), u.size());
      return answer;
    }
    return jsonOut(out);
  });
}

char* WremPinSetupFinish(const char* handle, const char* signedAnswer, const char* table, const char* extra,
                         int32_t slot, int32_t kind, const char* container, const char* wrapPlain) {
  return guarded([&]() -> char* {
    (void)signedAnswer;
    (void)extra;
    auto begun = takePending(arg(handle));
    if (!begun) return error("no such check");
    const std::string_view tableText = arg(table);
    if (digestOf(tableText) != begun->table) return error("stale check");
    auto t = parseTable(tableText);
    if (!t) return error("bad table");
    if (t->version >= 3) return error("keystore");
    if (slot < 0 || slot >= kSlots || kind < 1 || kind > 4) return error("bad slot");
    const std::string box(arg(container));
    if (!goodContainer(box)) return error("bad slot");
    const std::string_view plain = arg(wrapPlain);
    if (kind == 4 && !isHex64(plain)) return error("bad key");
    auto m = matchAll(begun->pin->s, *t);
    if (!m->ok) return error("out of memory");
    for (int i = 0; i < kSlots; ++i) {
      if (i != slot && m->hit[i]) return error("collision");
    }
    Slot fresh;
    fresh.set = true;
    fresh.kind = kind;
    fresh.container = box;
    randombytes_buf(fresh.salt.data(), fresh.salt.size());
    Derived d;
    if (!derive(begun->pin->s, fresh.salt.data(), t->work, d)) return error("out of memory");
    fresh.verifier = d.verifier;
    if (kind == 4) {
      std::string lower(plain);
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
      fresh.wrapped = wrapKey(d.wrap, lower, slot, box);
      sodium_memzero(lower.data(), lower.size());
    }
    t->slots[slot] = std::move(fresh);
    if (t->version < kPinVersion) t->version = kPinVersion;
    return velmo::native::textOut(nlohmann::json{{"t", nlohmann::json::parse(dumpTable(*t))}}.dump());
  });
}

char* WremPinRewrapFinish(const char* handle, const char* signedAnswer, const char* newHandle,
                          const char* newSignedAnswer, const char* table, const char* extra, int32_t slot) {
  return guarded([&]() -> char* {
    (void)signedAnswer;
    (void)newSignedAnswer;
    (void)extra;
    auto current = takePending(arg(handle));
    auto next = takePending(arg(newHandle));
    if (!current || !next) return error("no such check");
    const std::string_view tableText = arg(table);
    const Digest d = digestOf(tableText);
    if (d != current->table || d != next->table) return error("stale check");
    auto t = parseTable(tableText);
    if (!t) return error("bad table");
    if (t->version >= 3) return error("keystore");
    if (slot < 0 || slot >= kSlots || !t->slots[slot].set || t->slots[slot].kind != 4) return error("bad slot");
    Slot& s = t->slots[slot];
    Derived now;
    if (!derive(current->pin->s, s.salt.data(), t->work, now)) return error("out of memory");
    if (sodium_memcmp(now.verifier.data(), s.verifier.data(), 32) != 0) return error("not this pin");
    auto key = unwrapKey(now.wrap, s, slot);
    if (!key) return error("bad table");
    auto m = matchAll(next->pin->s, *t);
    if (!m->ok) return error("out of memory");
    for (int i = 0; i < kSlots; ++i) {
      if (i != slot && m->hit[i]) return error("collision");
    }
    randombytes_buf(s.salt.data(), s.salt.size());
    Derived fresh;
    if (!derive(next->pin->s, s.salt.data(), t->work, fresh)) return error("out of memory");
    s.verifier = fresh.verifier;
    s.wrapped = wrapKey(fresh.wrap, key->s, slot, s.container);
    if (t->version < kPinVersion) t->version = kPinVersion;
    return velmo::native::textOut(nlohmann::json{{"t", nlohmann::json::parse(dumpTable(*t))}}.dump());
  });
}

char* WremPinClear(const char* table, int32_t slot) {
  return guarded([&]() -> char* {
    auto t = parseTable(arg(table));
    if (!t) return error("bad table");
    if (slot < 0 || slot >= kSlots) return error("bad slot");
    t->slots[slot] = Slot();
    return velmo::native::textOut(dumpTable(*t));
  });
}

char* WremPinUpgrade(const char* table) {
  return guarded([&]() -> char* {
    auto t = parseTable(arg(table));
    if (!t) return error("bad table");
    if (t->version < kPinVersion) t->version = kPinVersion;
    return velmo::native::textOut(dumpTable(*t));
  });
}

void WremPinDrop(const char* handle) {
  try {
    (void)takePending(arg(handle));
  } catch (...) {
    // No exception may cross the C boundary, and a drop has no answer to carry a failure.
  }
}

int32_t WremPinFits(const char* pin) {
  try {
    return pinFits(arg(pin)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

char* WremSetDecoy(int32_t on) {
  return guarded([&]() -> char* {
    decoyInUse.store(on != 0);
    return velmo::native::ok();
  });
}

}  // extern "C"
