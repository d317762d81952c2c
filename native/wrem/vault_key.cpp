// The vault key derivation: Argon2id (libsodium) over the passphrase and a
// 16-byte salt. The cost sets the memory, 2^cost * 512 bytes (cost 17: 64 MiB),
// with two passes; a cost outside 10..20 is refused, so no caller can ask for
// more than 512 MiB.
#include <sodium.h>

#include <cstring>
#include <string>

#include "native/common/native_text.h"
#include "native/wrem/wrem.h"

namespace {
constexpr int32_t kMinCost = 10;
constexpr int32_t kMaxCost = 20;
constexpr unsigned long long kVaultKeyPasses = 2;
}  // namespace

extern "C" {

char* WremVaultKey(const char* passphrase, const uint8_t* salt, int32_t cost) {
  return velmo::native::guarded([&]() -> char* {
    if (!passphrase || !salt) return velmo::native::error("missing argument");
    if (cost < kMinCost || cost > kMaxCost) return velmo::native::error("cost out of range");
    if (sodium_init() < 0) return velmo::native::error("no crypto");
    static_assert(crypto_pwhash_SALTBYTES == 16);
    const std::size_t memlimit = std::size_t{512} << cost;
    unsigned char key[32];
    const int rc = crypto_pwhash(key, sizeof key, passphrase, std::strlen(passphrase), salt, kVaultKeyPasses, memlimit,
                                 crypto_pwhash_ALG_ARGON2ID13);
    if (rc != 0) {
      sodium_memzero(key, sizeof key);
      return velmo::native::error("out of memory");
    }
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, key, sizeof key);
    sodium_memzero(key, sizeof key);
    std::string out(hex, 64);
    sodium_memzero(hex, sizeof hex);
    return velmo::native::secretOut(out);
  });
}

}  // extern "C"
