// Chunk keys and chunk sealing: ChaCha20-Poly1305 (IETF) from libsodium. The
// nonce is the domain byte, three zero bytes and the chunk index (big-endian);
// the same twelve bytes are bound again as associated data. A changed key,
// index, domain byte or sealed byte fails the tag.
#include <sodium.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "native/wrem/wrem.h"

namespace {

constexpr std::size_t kKeyLen = crypto_aead_chacha20poly1305_ietf_KEYBYTES;
static_assert(kKeyLen == 32);
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == 16);
// The largest input a 32-bit length allows once the tag is added.
constexpr int32_t kMaxIn = 0x7fffffff - 16;

// Keys are held in the table itself (one handle is opened per chunk write, so
// the table must stay cheap); every dropped key is wiped.
struct KeySlot {
  unsigned char key[kKeyLen];
};

struct Table {
  std::mutex mu;
  std::unordered_map<int64_t, KeySlot> keys;
  int64_t next = 1;
};

Table& table() {
  static Table* t = new Table();
  return *t;
}

bool ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

void nonceOf(uint64_t index, uint8_t domain, unsigned char out[12]) {
  out[0] = domain;
  out[1] = out[2] = out[3] = 0;
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<unsigned char>(index >> (56 - 8 * i));
}

// Copies the key of a handle out under the lock, so that a concurrent drop never
// frees it mid-call.
bool keyOf(int64_t handle, unsigned char out[kKeyLen]) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.keys.find(handle);
  if (it == t.keys.end()) return false;
  std::memcpy(out, it->second.key, kKeyLen);
  return true;
}

}  // namespace

extern "C" {

int64_t WremChunkKeyOpen(const uint8_t* key, int32_t keyLen) {
  if (!key || keyLen != static_cast<int32_t>(kKeyLen) || !ready()) return 0;
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  const int64_t h = t.next++;
  std::memcpy(t.keys[h].key, key, kKeyLen);
  return h;
}

void WremChunkKeyDrop(int64_t handle) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.keys.find(handle);
  if (it == t.keys.end()) return;
  sodium_memzero(it->second.key, kKeyLen);
  t.keys.erase(it);
}

int32_t WremSealChunk(int64_t handle, uint64_t index, uint8_t domain, const uint8_t* in, int32_t inLen,
                      uint8_t* out) {
  if (inLen < 0 || inLen > kMaxIn || !out || (inLen > 0 && !in)) return -1;
  unsigned char key[kKeyLen];
  if (!keyOf(handle, key)) return -2;
  unsigned char nonce[12];
  nonceOf(index, domain, nonce);
  unsigned long long outLen = 0;
  const int rc = crypto_aead_chacha20poly1305_ietf_encrypt(out, &outLen, in, static_cast<unsigned long long>(inLen),
                                                           nonce, sizeof nonce, nullptr, nonce, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return -3;
  return static_cast<int32_t>(outLen);
}

int32_t WremOpenChunk(int64_t handle, uint64_t index, uint8_t domain, const uint8_t* in, int32_t inLen,
                      uint8_t* out) {
  if (inLen < 16 || !in || !out) return -1;
  unsigned char key[kKeyLen];
  if (!keyOf(handle, key)) return -2;
  unsigned char nonce[12];
  nonceOf(index, domain, nonce);
  unsigned long long outLen = 0;
  const int rc = crypto_aead_chacha20poly1305_ietf_decrypt(out, &outLen, nullptr, in,
                                                           static_cast<unsigned long long>(inLen), nonce,
                                                           sizeof nonce, nonce, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) {
    sodium_memzero(out, static_cast<std::size_t>(inLen - 16));
    return -3;
  }
  return static_cast<int32_t>(outLen);
}

}  // extern "C"
