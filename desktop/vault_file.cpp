#include "desktop/vault_file.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "desktop/paths.h"
#include "desktop/sealed_format.h"
#include "runtime/files.h"
#include "runtime/native_text.h"
#include "runtime/utf8.h"
#include "runtime/worker.h"

namespace velmo::desktop {

namespace {
// Two fixed labels of 16 ASCII bytes.
constexpr char kBodyLabel[] = "velmo vault body";
constexpr char kSlotLabel[] = "velmo vault slot";
static_assert(sizeof kBodyLabel == 17 && sizeof kSlotLabel == 17);

std::span<const std::uint8_t> label(const char (&l)[17]) { return {reinterpret_cast<const std::uint8_t*>(l), 16}; }

// A JSON string of the text, quotes included: written at p when p is given;
// answers its length either way.
std::size_t escaped(std::string_view s, std::uint8_t* p) {
  static const char* hex = "0123456789abcdef";
  std::size_t n = 0;
  auto put = [&](std::string_view t) {
    if (p) std::memcpy(p + n, t.data(), t.size());
    n += t.size();
  };
  put("\"");
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20) {
      put(s.substr(run, i - run));
      if (c == '"') {
        put("\\\"");
      } else if (c == '\\') {
        put("\\\\");
      } else {
        char esc[7] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], 0};
        put(std::string_view(esc, 6));
      }
      run = i + 1;
    }
  }
  put(s.substr(run));
  put("\"");
  return n;
}
}  // namespace

// --- Entries ------------------------------------------------------------------------

const rt::SecureString* VaultEntries::find(std::string_view key) const {
  for (const auto& [k, v] : items_) {
    if (k == key) return v.get();
  }
  return nullptr;
}

void VaultEntries::set(std::string key, rt::SecureString value) {
  set(std::move(key), std::make_shared<const rt::SecureString>(std::move(value)));
}

void VaultEntries::set(std::string key, Value value) {
  if (!value) throw std::invalid_argument("a vault entry needs a value");
  for (auto& [k, v] : items_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  items_.emplace_back(std::move(key), std::move(value));
}

bool VaultEntries::erase(std::string_view key) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->first == key) {
      items_.erase(it);
      return true;
    }
  }
  return false;
}

void VaultEntries::keepOnly(std::string_view prefix) {
  std::erase_if(items_, [&](const auto& kv) { return !std::string_view(kv.first).starts_with(prefix); });
}

bool VaultEntries::operator==(const VaultEntries& o) const {
  if (items_.size() != o.items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].first != o.items_[i].first || !(*items_[i].second == *o.items_[i].second)) return false;
  }
  return true;
}

rt::SecureBytes VaultEntries::toJson() const {
  // Measured first, so that the secret text is one allocation written once.
  std::size_t total = 2;
  for (const auto& [k, v] : items_) total += escaped(k, nullptr) + 1 + escaped(v->view(), nullptr);
  if (items_.size() > 1) total += items_.size() - 1;
  rt::SecureBytes out(total);
  std::uint8_t* p = out.data();
  *p++ = '{';
  bool first = true;
  for (const auto& [k, v] : items_) {
    if (!first) *p++ = ',';
    first = false;
    p += escaped(k, p);
    *p++ = ':';
    p += escaped(v->view(), p);
  }
  *p++ = '}';
  return out;
}

std::optional<VaultEntries> VaultEntries::fromJson(std::span<const std::uint8_t> text) {
  std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  if (!rt::isValidUtf8(view)) return std::nullopt;
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(view.begin(), view.end(), nullptr, false);
  std::optional<VaultEntries> out;
  if (doc.is_object()) {
    out.emplace();
    for (auto& [k, v] : doc.items()) {
      if (v.is_string()) out->set(k, rt::SecureString(v.get_ref<const std::string&>()));
    }
  }
  // The parsed copies held secrets too.
  for (auto& [k, v] : doc.items()) {
    if (v.is_string()) rt::secureZero(v.get_ref<std::string&>());
  }
  return out;
}

// --- Crypto over the core library ---------------------------------------------------

rt::SecureBytes EngineVaultCrypto::seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> bytes) const {
  if (key.size() != 32) throw std::invalid_argument("key length");
  EngineChunkCrypto c(kVaultDomain);
  try {
    return c.seal(key, bytes);
  } catch (const SealFailed&) {
    throw;
  }
}

std::optional<rt::SecureBytes> EngineVaultCrypto::open(std::span<const std::uint8_t> key,
                                                       std::span<const std::uint8_t> bytes) const {
  if (key.size() != 32) throw std::invalid_argument("key length");
  if (bytes.size() < 16) return std::nullopt;
  EngineChunkCrypto c(kVaultDomain);
  return c.open(key, bytes);
}

#ifdef VELMO_TEST_HOOKS
namespace {
std::atomic<int> g_test_cost{0};  // read on the derivation workers
}  // namespace

void setVaultKeyCostForTesting(int cost) { g_test_cost = cost; }
#endif

std::optional<rt::SecureBytes> EngineVaultCrypto::deriveNow(const rt::SecureString& passphrase,
                                                            const std::array<std::uint8_t, 16>& salt, int cost) {
#ifdef VELMO_TEST_HOOKS
  // A cost out of range goes on as asked, for the core to refuse.
  if (const int c = g_test_cost.load(); c > 0 && cost >= kMinVaultCost && cost <= kMaxVaultCost) cost = c;
#endif
  // A NUL would cut the passphrase where it crosses to the core: refuse it.
  if (passphrase.view().find('\0') != std::string_view::npos) return std::nullopt;
  using Fn = char* (*)(const char*, const std::uint8_t*, std::int32_t);
  void* lib = wremLibrary();
  auto fn = reinterpret_cast<Fn>(lib ? dlsym(lib, "WremVaultKey") : nullptr);
  if (!fn) throw std::runtime_error("the core library has no WremVaultKey");
  char* arg = secretArg(passphrase.view());
  auto* saltCopy = static_cast<std::uint8_t*>(std::malloc(16));
  if (!saltCopy) {
    freeSecret(arg);
    throw std::bad_alloc();
  }
  std::memcpy(saltCopy, salt.data(), 16);
  std::optional<rt::SecureBytes> key;
  try {
    key = engineTakeSecretKey(fn(arg, saltCopy, cost));
  } catch (...) {
    freeSecret(arg);
    std::free(saltCopy);
    throw;
  }
  freeSecret(arg);
  std::free(saltCopy);
  return key;
}

rt::Task<std::optional<rt::SecureBytes>> EngineVaultCrypto::keyOf(rt::SecureString passphrase,
                                                                  std::array<std::uint8_t, 16> salt, int cost) const {
  return rt::onWorker([pass = std::move(passphrase), salt, cost]() { return deriveNow(pass, salt, cost); });
}

// --- Disk ------------------------------------------------------------------------------

void RealVaultDisk::replace(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string tmp = path + ".new";
  auto dropTmp = [&] {
    try {
      auto f = rt::file(tmp);
      if (f->exists()) f->remove();
    } catch (...) {
      // Best-effort delete of a temporary file.
    }
  };
  try {
    auto out = rt::file(tmp)->open(rt::FileMode::writeOnly);
    std::exception_ptr err;
    try {
      out->write(bytes);
      out->flush();
    } catch (...) {
      err = std::current_exception();
    }
    try {
      out->close();
    } catch (...) {
      if (!err) err = std::current_exception();
    }
    if (err) std::rethrow_exception(err);
    rt::file(tmp)->rename(path);
  } catch (...) {
    dropTmp();
    throw;
  }
  syncFolder(rt::dirName(path));
}

// --- Format ------------------------------------------------------------------------------

namespace vaultfile {

rt::SecureBytes padded(std::span<const std::uint8_t> text, std::int64_t reserve) {
  const auto n = static_cast<std::int64_t>(text.size());
  const std::int64_t total = ((n + 4 + reserve + kVaultStep - 1) / kVaultStep) * kVaultStep;
  rt::SecureBytes out(static_cast<std::size_t>(total - reserve));
  out[0] = static_cast<std::uint8_t>(n >> 24);
  out[1] = static_cast<std::uint8_t>(n >> 16);
  out[2] = static_cast<std::uint8_t>(n >> 8);
  out[3] = static_cast<std::uint8_t>(n);
  if (n) std::memcpy(out.data() + 4, text.data(), text.size());
  return out;
}

rt::SecureBytes unpadded(std::span<const std::uint8_t> b) {
  if (b.size() < 4) throw std::runtime_error("short");
  const std::uint64_t n = std::uint64_t{b[0]} << 24 | std::uint64_t{b[1]} << 16 | std::uint64_t{b[2]} << 8 | b[3];
  if (4 + n > b.size()) throw std::runtime_error("length");
  return rt::SecureBytes(b.data() + 4, static_cast<std::size_t>(n));
}

std::optional<VaultHead> headOf(std::span<const std::uint8_t> f) {
  if (f.size() <= 4 || std::memcmp(f.data(), "VELV", 4) != 0 || f[4] != kVaultVersion) return std::nullopt;
  VaultHead h;
  const std::uint64_t size = f.size();
  std::uint64_t at = 5;
  if (at + 16 > size) return h;
  std::memcpy(h.vaultId.data(), f.data() + at, 16);
  at += 16;
  if (at + 1 > size) return h;
  const int count = f[at];
  at += 1;
  for (int i = 0; i < count; ++i) {
    if (at + 3 > size) return VaultHead{h.vaultId, {}, -1};
    VaultSlot s;
    s.kind = f[at];
    const std::uint64_t len = std::uint64_t{f[at + 1]} << 8 | f[at + 2];
    at += 3;
    if (at + len > size) return VaultHead{h.vaultId, {}, -1};
    s.bytes.assign(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
    h.slots.push_back(std::move(s));
  }
  if (at + 32 > size) return VaultHead{h.vaultId, {}, -1};
  h.end = static_cast<std::int64_t>(at + 32);
  return h;
}

bool isOlder(std::span<const std::uint8_t> f) {
  return f.size() > 4 && std::memcmp(f.data(), "VELV", 4) == 0 && f[4] >= 1 && f[4] <= 3;
}

void bodyKey(std::span<const std::uint8_t> masterKey, std::span<const std::uint8_t> header, std::uint8_t out[32]) {
  hmacSha256(masterKey, {label(kBodyLabel), header}, out);
}

void wrapKey(std::span<const std::uint8_t> kek, std::span<const std::uint8_t> nonce, std::uint8_t out[32]) {
  hmacSha256(kek, {label(kSlotLabel), nonce}, out);
}

std::vector<std::uint8_t> wrapped(const VaultCrypto& c, std::span<const std::uint8_t> kek,
                                  std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> masterKey) {
  std::uint8_t wk[32];
  wrapKey(kek, nonce, wk);
  rt::SecureBytes sealed;
  try {
    sealed = c.seal({wk, 32}, masterKey);
  } catch (...) {
    rt::secureZero(wk, 32);
    throw;
  }
  rt::secureZero(wk, 32);
  return std::vector<std::uint8_t>(sealed.data(), sealed.data() + sealed.size());
}

std::optional<rt::SecureBytes> unwrap(const VaultCrypto& c, std::span<const std::uint8_t> kek,
                                      std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> wrappedKey) {
  std::uint8_t wk[32];
  wrapKey(kek, nonce, wk);
  std::optional<rt::SecureBytes> mk;
  try {
    mk = c.open({wk, 32}, wrappedKey);
  } catch (...) {
    rt::secureZero(wk, 32);
    throw;
  }
  rt::secureZero(wk, 32);
  if (mk && mk->size() != 32) mk.reset();
  return mk;
}

VaultSlot passSlot(const VaultCrypto& c, std::span<const std::uint8_t> kek, const std::array<std::uint8_t, 16>& salt,
                   std::span<const std::uint8_t> masterKey) {
  std::array<std::uint8_t, 16> nonce{};
  rt::randomFill(nonce.data(), nonce.size());
  VaultSlot s;
  s.kind = 1;
  s.bytes.push_back(static_cast<std::uint8_t>(kVaultCost));
  s.bytes.insert(s.bytes.end(), salt.begin(), salt.end());
  s.bytes.insert(s.bytes.end(), nonce.begin(), nonce.end());
  auto w = wrapped(c, kek, nonce, masterKey);
  s.bytes.insert(s.bytes.end(), w.begin(), w.end());
  return s;
}

VaultSlot systemSlot(const VaultCrypto& c, const SealedSecret& secret, std::span<const std::uint8_t> kek,
                     std::span<const std::uint8_t> masterKey) {
  std::array<std::uint8_t, 16> nonce{};
  rt::randomFill(nonce.data(), nonce.size());
  VaultSlot s;
  s.kind = 2;
  s.bytes.push_back(static_cast<std::uint8_t>(secret.kind));
  s.bytes.insert(s.bytes.end(), nonce.begin(), nonce.end());
  auto w = wrapped(c, kek, nonce, masterKey);
  s.bytes.insert(s.bytes.end(), w.begin(), w.end());
  s.bytes.insert(s.bytes.end(), secret.extra.begin(), secret.extra.end());
  return s;
}

std::vector<std::uint8_t> fileOf(const VaultCrypto& c, const VaultId& id, const VaultEntries& entries,
                                 const std::vector<VaultSlot>& slots, std::span<const std::uint8_t> masterKey) {
  if (slots.size() > 255) throw std::invalid_argument("too many slots");
  std::vector<std::uint8_t> out{'V', 'E', 'L', 'V', kVaultVersion};
  out.insert(out.end(), id.begin(), id.end());
  out.push_back(static_cast<std::uint8_t>(slots.size()));
  for (const auto& s : slots) {
    if (s.bytes.size() > 0xffff) throw std::invalid_argument("slot too long");
    out.push_back(static_cast<std::uint8_t>(s.kind));
    out.push_back(static_cast<std::uint8_t>(s.bytes.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(s.bytes.size()));
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  const std::size_t mixAt = out.size();
  out.resize(mixAt + 32);
  rt::randomFill(out.data() + mixAt, 32);
  const auto h = static_cast<std::int64_t>(out.size());
  rt::SecureBytes text = entries.toJson();
  rt::SecureBytes body = padded(text.span(), h + 16);
  text.clear();
  std::uint8_t bk[32];
  bodyKey(masterKey, out, bk);
  rt::SecureBytes sealed;
  try {
    sealed = c.seal({bk, 32}, body.span());
  } catch (...) {
    rt::secureZero(bk, 32);
    throw;
  }
  rt::secureZero(bk, 32);
  body.clear();
  out.insert(out.end(), sealed.data(), sealed.data() + sealed.size());
  return out;
}

std::optional<VaultEntries> openBody(const VaultCrypto& c, std::span<const std::uint8_t> file, const VaultHead& head,
                                     std::span<const std::uint8_t> masterKey) {
  if (head.end < 0 || static_cast<std::size_t>(head.end) > file.size()) return std::nullopt;
  std::uint8_t bk[32];
  bodyKey(masterKey, file.first(static_cast<std::size_t>(head.end)), bk);
  std::optional<rt::SecureBytes> body;
  try {
    body = c.open({bk, 32}, file.subspan(static_cast<std::size_t>(head.end)));
  } catch (...) {
    rt::secureZero(bk, 32);
    throw;
  }
  rt::secureZero(bk, 32);
  if (!body) return std::nullopt;
  try {
    rt::SecureBytes text = unpadded(body->span());
    return VaultEntries::fromJson(text.span());
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

std::optional<PassSlotParts> passSlotParts(std::span<const std::uint8_t> slot) {
  if (slot.size() != kPassSlotLen) return std::nullopt;
  PassSlotParts p;
  p.cost = slot[0];
  std::memcpy(p.salt.data(), slot.data() + 1, 16);
  p.nonce = slot.subspan(17, 16);
  p.wrappedKey = slot.subspan(33, 48);
  return p;
}

}  // namespace vaultfile
}  // namespace velmo::desktop
