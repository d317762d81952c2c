// Older text backups: a payload sealed here the way such backups were written
// opens through WremDecryptBackup, and the failures read as the restore expects.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "native/testkit/native_kit.h"

namespace {

// Seals a JSON text as an older text backup with the given prefix.
std::string sealBackup(const std::string& json, const std::string& passphrase, const std::string& prefix) {
  std::vector<std::uint8_t> raw(1 + 16 + 12);
  raw[0] = 1;
  randombytes_buf(raw.data() + 1, 28);
  std::array<std::uint8_t, 32> key{};
  EXPECT_EQ(crypto_pwhash(key.data(), key.size(), passphrase.data(), passphrase.size(), raw.data() + 1,
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                          crypto_pwhash_ALG_ARGON2ID13),
            0);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<std::uint8_t> ct(json.size() + 16);
  int len = 0, fin = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), raw.data() + 17);
  EVP_EncryptUpdate(ctx, ct.data(), &len, reinterpret_cast<const unsigned char*>(json.data()),
                    static_cast<int>(json.size()));
  EVP_EncryptFinal_ex(ctx, ct.data() + len, &fin);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, ct.data() + json.size());
  EVP_CIPHER_CTX_free(ctx);
  raw.insert(raw.end(), ct.begin(), ct.end());
  std::string b64(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), raw.data(), raw.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);
  return prefix + b64;
}

}  // namespace

class WremBackupText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    lib_ = new velmo::testkit::NativeLibrary(velmo::testkit::libDir() + "/libwrem.so");
  }
  static void TearDownTestSuite() { delete lib_; }
  static std::string open(const std::string& payload, const std::string& pass) {
    return lib_->wremText("WremDecryptBackup", payload.c_str(), pass.c_str());
  }
  static velmo::testkit::NativeLibrary* lib_;
};
velmo::testkit::NativeLibrary* WremBackupText::lib_ = nullptr;

TEST_F(WremBackupText, OpensWithTheRightPassphraseUnderEitherPrefix) {
  const std::string json = R"({"v":1,"db":"AAAA","dbPassphrase":"grüße","edPriv":"e","xPriv":"x"})";
  EXPECT_EQ(open(sealBackup(json, "correct horse", "velmo-backup:"), "correct horse"), json);
  EXPECT_EQ(open(sealBackup(json, "", "wrem-backup:"), ""), json);
}

TEST_F(WremBackupText, FailuresNameTheirCause) {
  const std::string sealed = sealBackup(R"({"v":1})", "pass", "velmo-backup:");
  EXPECT_EQ(open(sealed, "Pass"), "error: wrong passphrase (gcm tag mismatch)");
  std::string bent = sealed;
  bent[40] = bent[40] == 'A' ? 'B' : 'A';
  EXPECT_EQ(open(bent, "pass"), "error: wrong passphrase (gcm tag mismatch)");
  EXPECT_EQ(open("VELMOBK2" + sealed.substr(13), "pass"), "error: not a wrem backup");
  EXPECT_EQ(open("", "pass"), "error: not a wrem backup");
  EXPECT_EQ(open("velmo-backup:", "pass"), "error: damaged backup");
  EXPECT_EQ(open("velmo-backup:!!!!", "pass"), "error: damaged backup");
  EXPECT_EQ(open(sealed.substr(0, 50), "pass"), "error: damaged backup");
  EXPECT_EQ(lib_->wremText("WremDecryptBackup", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)),
            "error: not a wrem backup");
}
