// Opening an older text backup: the prefix, the base64 body, the version, the
// salt, the nonce and the sealed JSON, with a passphrase, through the core
// library's export. The answer is the backup's JSON or an error text.
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_kit.h"
#include "native/common/native_text.h"
#include "native/wrem/wrem_backup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The payload, then a NUL and the passphrase.
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = all.find('\0');
  const std::string payload = all.substr(0, nul);
  const std::string pass = nul == std::string::npos ? std::string() : all.substr(nul + 1);
  char* out = WremDecryptBackup(payload.c_str(), pass.c_str());
  if (!out) std::abort();
  const std::string answer(out);
  velmo::native::releaseText(out);
  if (answer.rfind("error: ", 0) != 0 && answer.find('\0') != std::string::npos) std::abort();
  return 0;
}

namespace {
std::string sealBackup(const std::string& json, const std::string& pass) {
  unsigned char salt[16], nonce[12], key[32], tag[16];
  std::memset(salt, 5, sizeof salt);
  std::memset(nonce, 6, sizeof nonce);
  if (crypto_pwhash(key, 32, pass.data(), pass.size(), salt, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                    crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    std::abort();
  std::string ct(json.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(ct.data()), &len,
                    reinterpret_cast<const unsigned char*>(json.data()), static_cast<int>(json.size()));
  EVP_EncryptFinal_ex(ctx, nullptr, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
  EVP_CIPHER_CTX_free(ctx);
  std::string raw(1, '\x01');
  raw.append(reinterpret_cast<char*>(salt), 16).append(reinterpret_cast<char*>(nonce), 12).append(ct);
  raw.append(reinterpret_cast<char*>(tag), 16);
  std::string b64(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  return b64;
}
}  // namespace

void velmo::fuzz::writeSeeds(const std::string& dir) {
  const std::string body = sealBackup("{\"contacts\":[],\"v\":1}", "pass phrase");
  writeSeed(dir, "velmo_backup", "velmo-backup:" + body + std::string(1, '\0') + "pass phrase");
  writeSeed(dir, "wrem_backup_wrong_pass", "wrem-backup:" + body + std::string(1, '\0') + "wrong");
  writeSeed(dir, "not_a_backup", std::string("backup:AAAA") + std::string(1, '\0') + "x");
  writeSeed(dir, "short", "velmo-backup:AQID");
}
