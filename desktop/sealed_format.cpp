#include "desktop/sealed_format.h"

#include <dlfcn.h>
#include <sodium.h>

#include <cstring>

#include "runtime/encoding.h"
#include "runtime/native_text.h"

namespace velmo::desktop {

SealedDamaged::SealedDamaged(std::string path, std::string reason)
    : std::runtime_error("SealedDamaged: " + reason + ": " + path), path_(std::move(path)), reason_(std::move(reason)) {}

rt::SecureBytes ChunkCrypto::seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain) const {
  rt::SecureBytes out(plain.size() + kTagLen);
  sealInto(key, plain, out.data());
  return out;
}

std::optional<rt::SecureBytes> ChunkCrypto::open(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> sealed) const {
  if (sealed.size() < kTagLen) return std::nullopt;
  rt::SecureBytes out(sealed.size() - kTagLen);
  if (!openInto(key, sealed, out.data())) return std::nullopt;
  return out;
}

// --- The core library binding ---------------------------------------------------

ChunkKeys& ChunkKeys::forThisThread() {
  thread_local ChunkKeys keys;
  if (keys.library_ != wremLibrary()) keys.bind();
  return keys;
}

void ChunkKeys::bind() {
  library_ = wremLibrary();
  auto sym = [&](const char* name) { return library_ ? dlsym(library_, name) : nullptr; };
  open_ = reinterpret_cast<decltype(open_)>(sym("WremChunkKeyOpen"));
  drop_ = reinterpret_cast<decltype(drop_)>(sym("WremChunkKeyDrop"));
  seal_ = reinterpret_cast<decltype(seal_)>(sym("WremSealChunk"));
  openChunk_ = reinterpret_cast<decltype(openChunk_)>(sym("WremOpenChunk"));
}

std::int64_t ChunkKeys::take(std::span<const std::uint8_t> key) const {
  if (!open_ || key.size() > 4096) return 0;
  // The core gets a copy of its own; the copy is zeroed whatever happens.
  std::uint8_t copy[4096];
  if (!key.empty()) std::memcpy(copy, key.data(), key.size());
  const std::int64_t h = open_(copy, static_cast<std::int32_t>(key.size()));
  rt::secureZero(copy, key.size());
  return h;
}

void ChunkKeys::drop(std::int64_t handle) const {
  if (drop_ && handle >= 1) drop_(handle);
}

std::int32_t ChunkKeys::sealChunk(std::int64_t h, std::uint64_t index, std::uint8_t domain, const std::uint8_t* in,
                                  std::int32_t n, std::uint8_t* out) const {
  return seal_ ? seal_(h, index, domain, in, n, out) : -1;
}

std::int32_t ChunkKeys::openChunk(std::int64_t h, std::uint64_t index, std::uint8_t domain, const std::uint8_t* in,
                                  std::int32_t n, std::uint8_t* out) const {
  return openChunk_ ? openChunk_(h, index, domain, in, n, out) : -1;
}

namespace {
constexpr std::size_t kMaxCall = 0x7fffffff - 64;
}

void EngineChunkCrypto::sealInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain,
                                 std::uint8_t* out) const {
  if (key.size() != kKeyLen || plain.size() > kMaxCall) throw SealFailed();
  auto& keys = ChunkKeys::forThisThread();
  const std::int64_t h = keys.take(key);
  if (h < 1) throw SealFailed();
  const auto n = static_cast<std::int32_t>(plain.size());
  const std::int32_t got = keys.sealChunk(h, 0, domain_, plain.data(), n, out);
  keys.drop(h);
  if (got != n + static_cast<std::int32_t>(kTagLen)) {
    rt::secureZero(out, plain.size() + kTagLen);
    throw SealFailed();
  }
}

bool EngineChunkCrypto::openInto(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed,
                                 std::uint8_t* out) const {
  if (sealed.size() < kTagLen || sealed.size() > kMaxCall || key.size() != kKeyLen) return false;
  auto& keys = ChunkKeys::forThisThread();
  const std::int64_t h = keys.take(key);
  if (h < 1) return false;
  const auto n = static_cast<std::int32_t>(sealed.size());
  const std::int32_t got = keys.openChunk(h, 0, domain_, sealed.data(), n, out);
  keys.drop(h);
  if (got != n - static_cast<std::int32_t>(kTagLen)) {
    rt::secureZero(out, sealed.size() - kTagLen);
    return false;
  }
  return true;
}

std::shared_ptr<const ChunkCrypto> engineChunkCrypto() {
  static auto* c = new std::shared_ptr<const ChunkCrypto>(std::make_shared<EngineChunkCrypto>(kFileDomain));
  return *c;
}

// --- Format -------------------------------------------------------------------------

void hmacSha256(std::span<const std::uint8_t> key, std::initializer_list<std::span<const std::uint8_t>> parts,
                std::uint8_t out[32]) {
  rt::sodiumReady();
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  for (auto p : parts) crypto_auth_hmacsha256_update(&st, p.data(), p.size());
  crypto_auth_hmacsha256_final(&st, out);
  sodium_memzero(&st, sizeof st);
}

std::array<std::uint8_t, kSealedHeader> newHeader() {
  std::array<std::uint8_t, kSealedHeader> h{};
  h[0] = 'V';
  h[1] = 'E';
  h[2] = 'L';
  h[3] = 'M';
  h[4] = 1;
  rt::randomFill(h.data() + 8, kSaltLen);
  return h;
}

bool isSealedHead(std::span<const std::uint8_t> b) {
  return b.size() >= static_cast<std::size_t>(kSealedHeader) && b[0] == 'V' && b[1] == 'E' && b[2] == 'L' &&
         b[3] == 'M' && b[4] == 1;
}

Key32 fileKey(std::span<const std::uint8_t> areaKey, std::span<const std::uint8_t> header) {
  if (header.size() < static_cast<std::size_t>(kSealedHeader)) throw std::invalid_argument("short header");
  Key32 k{};
  hmacSha256(areaKey, {header.subspan(8, kSaltLen)}, k.data());
  return k;
}

void chunkKey(std::span<const std::uint8_t> fk, std::span<const std::uint8_t> salt, std::uint64_t index, bool final,
              std::uint8_t out[32]) {
  std::uint8_t tail[9];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(index >> (56 - 8 * i));
  tail[8] = final ? 1 : 0;
  hmacSha256(fk, {salt.first(kSaltLen), std::span<const std::uint8_t>(tail, 9)}, out);
}

void sealChunk(const ChunkCrypto& crypto, std::span<const std::uint8_t> fk, std::uint64_t index, bool final,
               std::span<const std::uint8_t> plain, std::uint8_t* out) {
  rt::randomFill(out, kSaltLen);
  std::uint8_t ck[32];
  chunkKey(fk, {out, kSaltLen}, index, final, ck);
  try {
    crypto.sealInto({ck, 32}, plain, out + kSaltLen);
  } catch (...) {
    rt::secureZero(ck, sizeof ck);
    throw;
  }
  rt::secureZero(ck, sizeof ck);
}

bool openChunk(const ChunkCrypto& crypto, std::span<const std::uint8_t> fk, std::uint64_t index, bool final,
               std::span<const std::uint8_t> stored, std::uint8_t* out) {
  if (stored.size() < 32) return false;
  std::uint8_t ck[32];
  chunkKey(fk, stored.first(kSaltLen), index, final, ck);
  bool ok = false;
  try {
    ok = crypto.openInto({ck, 32}, stored.subspan(kSaltLen), out);
  } catch (...) {
    rt::secureZero(ck, sizeof ck);
    throw;
  }
  rt::secureZero(ck, sizeof ck);
  return ok;
}

std::optional<std::int64_t> plainLengthOf(std::int64_t s) {
  const std::int64_t body = s - kSealedHeader;
  if (body < 32) return std::nullopt;
  const std::int64_t q = (body - 1) / kChunkStored;
  const std::int64_t r = body - q * kChunkStored;
  if (r < 32) return std::nullopt;
  return q * kChunkPlain + r - 32;
}

std::int64_t storedLengthOf(std::int64_t plain) {
  const std::int64_t last = plain == 0 ? 0 : (plain - 1) / kChunkPlain;
  return kSealedHeader + last * kChunkStored + (plain - last * kChunkPlain) + 32;
}

rt::SecureBytes keyOfText(std::string_view text) {
  auto bytes = rt::fromBase64(text, rt::Base64::standard);
  if (!bytes) throw std::invalid_argument("FormatException: invalid base64");
  return rt::SecureBytes::takeFrom(*bytes);
}

}  // namespace velmo::desktop
