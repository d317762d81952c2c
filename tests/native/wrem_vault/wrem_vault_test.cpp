// Vault sealing, the quiet identity and the wipe's hold of libwrem, called
// through the C ABI.
#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include <array>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "native/testkit/native_kit.h"

using velmo::testkit::NativeLibrary;
using json = nlohmann::json;

namespace {

std::string hexOf(const unsigned char* p, std::size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.resize(n * 2);
  return out;
}
bool isHex64(const std::string& s) { return std::regex_match(s, std::regex("^[0-9a-f]{64}$")); }

class WremVault : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    lib_ = new NativeLibrary(velmo::testkit::libDir() + "/libwrem.so");
  }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }
  template <class... Args>
  static std::string call(const char* name, Args... args) {
    return lib_->wremText(name, args...);
  }
  static json keys() {
    const json k = json::parse(call("WremVaultKeys"));
    EXPECT_TRUE(isHex64(k["pub"]));
    EXPECT_TRUE(isHex64(k["priv"]));
    return k;
  }
  static NativeLibrary* lib_;
};
NativeLibrary* WremVault::lib_ = nullptr;

TEST_F(WremVault, SealedTextsOpenOnlyWithTheirPrivateKey) {
  const json a = keys();
  const json b = keys();
  EXPECT_NE(a["pub"], b["pub"]);
  const std::string plain = "eyJmIjoicGVlciIsInciOiJ3cmVtLzE6In0=";
  const std::string sealed = call("WremVaultSeal", a["pub"].get<std::string>().c_str(), plain.c_str());
  std::vector<unsigned char> bin(sealed.size());
  std::size_t len = 0;
  ASSERT_EQ(sodium_base642bin(bin.data(), bin.size(), sealed.data(), sealed.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0)
      << "standard base64";
  EXPECT_EQ(len, plain.size() + crypto_box_SEALBYTES);
  // Sealing twice gives different texts (a fresh ephemeral key each time).
  EXPECT_NE(sealed, call("WremVaultSeal", a["pub"].get<std::string>().c_str(), plain.c_str()));

  const std::string other = call("WremVaultSeal", b["pub"].get<std::string>().c_str(), "for b");
  const std::string empty = call("WremVaultSeal", a["pub"].get<std::string>().c_str(), "");
  const json items = {sealed, other, "not base64!", 42, "", empty, sealed.substr(0, 20), nullptr};
  const json opened =
      json::parse(call("WremVaultOpenMany", a["priv"].get<std::string>().c_str(), items.dump().c_str()));
  ASSERT_TRUE(opened.is_array());
  ASSERT_EQ(opened.size(), items.size());
  EXPECT_EQ(opened[0], plain);
  for (int i : {1, 2, 3, 4, 6, 7}) EXPECT_TRUE(opened[i].is_null()) << i;
  EXPECT_EQ(opened[5], "");
  EXPECT_EQ(call("WremVaultOpenMany", a["priv"].get<std::string>().c_str(), "[]"), "[]");
}

TEST_F(WremVault, OpenedTextsKeepQuotesAndNonAsciiAndRefuseBytesThatAreNotText) {
  const json k = keys();
  const std::string pub = k["pub"];
  const std::string text = "a \"quoted\" \\ line\nwith \xc3\xa9 and \xf0\x9f\x99\x82";
  const std::string notText = "\xff\xfe";
  const json items = {call("WremVaultSeal", pub.c_str(), text.c_str()), call("WremVaultSeal", pub.c_str(), notText.c_str())};
  const json opened = json::parse(call("WremVaultOpenMany", k["priv"].get<std::string>().c_str(), items.dump().c_str()));
  EXPECT_EQ(opened[0], text);
  EXPECT_TRUE(opened[1].is_null());
}

TEST_F(WremVault, TextsThatGrowMostWhenEscapedOpenWhole) {
  // Control characters take six times their size in the answer: the answer
  // outgrows its first room several times over.
  const json k = keys();
  const std::string pub = k["pub"];
  std::string controls;
  for (int i = 0; i < 5000; ++i) controls += static_cast<char>(1 + i % 31);
  const std::string quotes(3000, '"');
  json items = json::array();
  for (int i = 0; i < 4; ++i) items.push_back(call("WremVaultSeal", pub.c_str(), (i % 2 ? quotes : controls).c_str()));
  const json opened = json::parse(call("WremVaultOpenMany", k["priv"].get<std::string>().c_str(), items.dump().c_str()));
  ASSERT_EQ(opened.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(opened[i], i % 2 ? quotes : controls) << i;
}

TEST_F(WremVault, BadKeysAndListsAreErrors) {
  EXPECT_EQ(call("WremVaultSeal", "abc", "x"), "error: bad key");
  EXPECT_EQ(call("WremVaultOpenMany", "abc", "[]"), "error: bad key");
  const json k = keys();
  EXPECT_EQ(call("WremVaultOpenMany", k["priv"].get<std::string>().c_str(), "{}"), "error: not a list");
  EXPECT_EQ(call("WremVaultOpenMany", k["priv"].get<std::string>().c_str(), "nope"), "error: not a list");
}

// The quiet identity ----------------------------------------------------------

TEST_F(WremVault, AQuietIdentityIsDescribedLikeTheInstalledOne) {
  const json q = json::parse(call("WremQuietIdentity"));
  for (const char* k : {"id", "ed_priv", "x_priv", "onion_key"}) ASSERT_TRUE(q[k].is_string()) << k;
  EXPECT_TRUE(isHex64(q["ed_priv"]));
  EXPECT_TRUE(isHex64(q["x_priv"]));
  const std::string ed = q["ed_priv"], x = q["x_priv"], onion = q["onion_key"];
  const json d = json::parse(call("WremQuietDescribe", ed.c_str(), x.c_str(), onion.c_str()));
  EXPECT_EQ(d["id"], q["id"]);
  EXPECT_TRUE(isHex64(d["ed_pub"]));
  EXPECT_TRUE(isHex64(d["x_pub"]));
  EXPECT_TRUE(std::regex_match(d["onion"].get<std::string>(), std::regex("^[a-z2-7]{56}\\.onion$")));
  EXPECT_EQ(call("WremIdFromEdPub", d["ed_pub"].get<std::string>().c_str()), q["id"]);

  // Installed as the identity, the same keys give the same id, keys and first-contact keys.
  EXPECT_EQ(call("WremRestoreIdentity", ed.c_str(), x.c_str()), q["id"]);
  EXPECT_EQ(call("WremMyEdPubkey"), d["ed_pub"]);
  EXPECT_EQ(call("WremMyXPubkey"), d["x_pub"]);
  for (int c : {0, 1, 77}) {
    EXPECT_EQ(call("WremQuietFirstContactPk", x.c_str(), c), call("WremFirstContactPk", 0, c)) << c;
  }
  EXPECT_NE(call("WremQuietFirstContactPk", x.c_str(), 0), call("WremQuietFirstContactPk", x.c_str(), 1));

  // The onion address belongs to the onion key (not to the identity key).
  EXPECT_NE(d["onion"], call("WremOnionOfKey", d["ed_pub"].get<std::string>().c_str()));
  // Two identities differ in everything.
  const json q2 = json::parse(call("WremQuietIdentity"));
  EXPECT_NE(q2["id"], q["id"]);
  EXPECT_NE(q2["onion_key"], q["onion_key"]);
}

TEST_F(WremVault, TheOnionKeyIsTheTorKeyTextOrASeed) {
  std::array<unsigned char, 32> seed{};
  randombytes_buf(seed.data(), seed.size());
  std::array<unsigned char, 32> pub{};
  std::array<unsigned char, 64> sk{};
  crypto_sign_seed_keypair(pub.data(), sk.data(), seed.data());
  const std::string wanted = call("WremOnionOfKey", hexOf(pub.data(), 32).c_str());

  // Tor's form: "ED25519-V3:" and the base64 of the expanded key (a trailing newline as in a key file).
  std::array<unsigned char, 64> expanded{};
  crypto_hash_sha512(expanded.data(), seed.data(), 32);
  expanded[0] &= 248;
  expanded[31] &= 63;
  expanded[31] |= 64;
  std::string b64(sodium_base64_encoded_len(64, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), expanded.data(), 64, sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  const std::string torText = "ED25519-V3:" + b64 + "\n";
  const std::string torHex = hexOf(reinterpret_cast<const unsigned char*>(torText.data()), torText.size());

  const json q = json::parse(call("WremQuietIdentity"));
  const std::string ed = q["ed_priv"], x = q["x_priv"];
  EXPECT_EQ(json::parse(call("WremQuietDescribe", ed.c_str(), x.c_str(), torHex.c_str()))["onion"], wanted);
  const std::string seedHex = hexOf(seed.data(), 32);
  EXPECT_EQ(json::parse(call("WremQuietDescribe", ed.c_str(), x.c_str(), seedHex.c_str()))["onion"], wanted);

  // The new identity's own onion key is of Tor's form.
  std::string made;
  const std::string mh = q["onion_key"];
  made.resize(mh.size() / 2);
  std::size_t len = 0;
  ASSERT_EQ(sodium_hex2bin(reinterpret_cast<unsigned char*>(made.data()), made.size(), mh.data(), mh.size(), nullptr,
                           &len, nullptr),
            0);
  EXPECT_EQ(made.rfind("ED25519-V3:", 0), 0u);

  EXPECT_EQ(call("WremQuietDescribe", ed.c_str(), x.c_str(), "zz"), "error: bad onion key");
  EXPECT_EQ(call("WremQuietDescribe", ed.c_str(), x.c_str(), "abcd"), "error: bad onion key");
  EXPECT_EQ(call("WremQuietDescribe", "12", x.c_str(), seedHex.c_str()), "error: bad ed key");
  EXPECT_EQ(call("WremQuietDescribe", ed.c_str(), "", seedHex.c_str()), "error: bad x key");
  EXPECT_EQ(call("WremQuietFirstContactPk", x.c_str(), -1), "error: bad counter");
  EXPECT_EQ(call("WremQuietFirstContactPk", "nothex", 0), "error: bad x key");
}

TEST_F(WremVault, DecoyLanesAreFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    const std::string lane = call("WremDecoyLaneNew");
    EXPECT_TRUE(std::regex_match(lane, std::regex("^[0-9a-f]{32}$"))) << lane;
    seen.insert(lane);
  }
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(WremVault, TheWipeHoldStopsTheEngineAndIsRemembered) {
  EXPECT_EQ(call("WremWipeHold"), "ok");
  EXPECT_EQ(lib_->fn<std::int32_t()>("WremWipeHeld")(), 1);
  EXPECT_EQ(call("WremWipeHold"), "ok");
  // While the hold stands, nothing wakes Tor again.
  EXPECT_EQ(call("WremTorResume"), "error: held");
  EXPECT_EQ(lib_->fn<std::int32_t()>("WremTorPaused")(), 1);
}

}  // namespace
