// Older text backups. The payload is a prefix ("velmo-backup:" or the older
// "wrem-backup:") followed by standard base64 of
//   version (1 byte, 1) || salt (16) || nonce (12) || ciphertext || tag (16),
// sealed with AES-256-GCM under the key Argon2id13(passphrase, salt) with
// libsodium's interactive limits (ops 2, 64 MiB); the plaintext is the backup's
// JSON in UTF-8. Nothing here keeps state, so calls may run on many threads.
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "native/common/native_text.h"
#include "native/common/utf8.h"
#include "native/wrem/identity_keys.h"
#include "native/wrem/wrem.h"
#include "native/wrem/wrem_backup.h"

namespace {

constexpr std::size_t kSalt = 16;
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
constexpr std::uint8_t kVersion = 1;
// A text backup holds one database; anything far larger is not one.
constexpr std::size_t kMaxPayload = std::size_t{1} << 30;

bool openGcm(const std::array<std::uint8_t, 32>& key, const std::uint8_t* nonce, const std::uint8_t* ct,
             std::size_t ctLen, const std::uint8_t* tag, std::string& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  plain.assign(ctLen, '\0');
  int len = 0;
  int fin = 0;
  bool good = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1;
  // OpenSSL takes lengths as int: open in slices so that any size fits.
  std::size_t done = 0;
  while (good && done < ctLen) {
    const int step = static_cast<int>(std::min<std::size_t>(ctLen - done, 1 << 20));
    good = EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()) + done, &len, ct + done, step) == 1;
    done += static_cast<std::size_t>(step);
  }
  good = good && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), const_cast<std::uint8_t*>(tag)) == 1 &&
         EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + done, &fin) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!good) velmo::native::wipe(plain);
  return good;
}

}  // namespace

extern "C" char* WremDecryptBackup(const char* payload, const char* passphrase) {
  return velmo::native::guarded([&]() -> char* {
    velmo::wrem::sodiumReady();
    std::string_view text = velmo::native::arg(payload);
    if (text.starts_with("velmo-backup:")) {
      text.remove_prefix(13);
    } else if (text.starts_with("wrem-backup:")) {
      text.remove_prefix(12);
    } else {
      return velmo::native::error("not a wrem backup");
    }
    if (text.size() > kMaxPayload) return velmo::native::error("damaged backup");
    std::vector<std::uint8_t> raw(text.size() / 4 * 3 + 3);
    std::size_t n = 0;
    if (sodium_base642bin(raw.data(), raw.size(), text.data(), text.size(), "\r\n", &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        n < 1 + kSalt + kNonce + kTag) {
      return velmo::native::error("damaged backup");
    }
    if (raw[0] != kVersion) return velmo::native::error("damaged backup (unknown version)");
    const std::uint8_t* salt = raw.data() + 1;
    const std::uint8_t* nonce = salt + kSalt;
    const std::uint8_t* ct = nonce + kNonce;
    const std::size_t ctLen = n - 1 - kSalt - kNonce - kTag;
    const std::uint8_t* tag = ct + ctLen;
    const std::string_view pass = velmo::native::arg(passphrase);
    std::array<std::uint8_t, 32> key{};
    if (crypto_pwhash(key.data(), key.size(), pass.data(), pass.size(), salt, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                      crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
      return velmo::native::error("out of memory");
    }
    std::string plain;
    const bool opened = openGcm(key, nonce, ct, ctLen, tag, plain);
    sodium_memzero(key.data(), key.size());
    if (!opened) return velmo::native::error("wrong passphrase (gcm tag mismatch)");
    if (!velmo::native::validUtf8(plain) || plain.find('\0') != std::string::npos) {
      velmo::native::wipe(plain);
      return velmo::native::error("damaged backup");
    }
    return velmo::native::secretOut(plain);
  });
}
