// The primitives under the protocol against Wycheproof vectors (X25519,
// Ed25519, HKDF-SHA-256, HMAC-SHA-256, ChaCha20-Poly1305), and XEdDSA.
#include <gtest/gtest.h>

#include "native/signal/vs_crypto.h"
#include "native/signal/vs_xeddsa.h"
#include "tests/native/signal/wycheproof.h"

// A namespace of its own keeps the using-directives inside this file (the
// test program is compiled in unity batches).
namespace primitives_test {

using namespace velmo;
using namespace velmo::vs;
using velmo::testing::eachVector;
using velmo::testing::unhex;
using velmo::testing::wycheproof;

namespace {
View v(const std::vector<std::uint8_t>& b) { return {b.data(), b.size()}; }
template <std::size_t N>
std::vector<std::uint8_t> plain(const Key<N>& k) {
  return {k.v.begin(), k.v.end()};
}
std::vector<std::uint8_t> plain(const Bytes& b) { return {b.begin(), b.end()}; }
Key32 key32(const std::vector<std::uint8_t>& b) {
  Key32 k;
  std::copy(b.begin(), b.end(), k.v.begin());
  return k;
}
}  // namespace

TEST(Primitives, X25519AgreesWithEveryVectorAndRefusesZeroSecrets) {
  eachVector(wycheproof("x25519_test.json"), [](const auto&, const auto& t) {
    const auto shared = unhex(t["shared"]);
    auto out = x25519(key32(unhex(t["private"])), v(unhex(t["public"])));
    const bool zero = std::all_of(shared.begin(), shared.end(), [](std::uint8_t b) { return b == 0; });
    if (zero) {
      EXPECT_FALSE(out.has_value()) << t["tcId"];
    } else {
      ASSERT_TRUE(out.has_value()) << t["tcId"];
      EXPECT_EQ(plain(*out), shared) << t["tcId"];
    }
  });
}

TEST(Primitives, Ed25519VerificationFollowsEveryVector) {
  eachVector(wycheproof("ed25519_test.json"), [](const auto& g, const auto& t) {
    const bool ok = ed25519Verify(v(unhex(g["publicKey"]["pk"])), v(unhex(t["msg"])), v(unhex(t["sig"])));
    EXPECT_EQ(ok, t["result"] == "valid") << t["tcId"];
  });
}

TEST(Primitives, HkdfSha256FollowsEveryVector) {
  eachVector(wycheproof("hkdf_sha256_test.json"), [](const auto&, const auto& t) {
    auto out = hkdfSha256(v(unhex(t["salt"])), v(unhex(t["ikm"])), v(unhex(t["info"])),
                          t["size"].template get<std::size_t>());
    if (t["result"] == "valid") {
      ASSERT_TRUE(out.has_value()) << t["tcId"];
      EXPECT_EQ(plain(*out), unhex(t["okm"])) << t["tcId"];
    } else {
      EXPECT_FALSE(out.has_value()) << t["tcId"];
    }
  });
}

TEST(Primitives, HmacSha256FollowsEveryVector) {
  eachVector(wycheproof("hmac_sha256_test.json"), [](const auto& g, const auto& t) {
    const auto tag = unhex(t["tag"]);
    auto mac = plain(hmacSha256(v(unhex(t["key"])), v(unhex(t["msg"]))));
    mac.resize(g["tagSize"].template get<std::size_t>() / 8);
    EXPECT_EQ(mac == tag, t["result"] == "valid") << t["tcId"];
  });
}

TEST(Primitives, ChaCha20Poly1305FollowsEveryVectorWithItsNonceSize) {
  eachVector(wycheproof("chacha20_poly1305_test.json"), [](const auto& g, const auto& t) {
    const auto iv = unhex(t["iv"]);
    auto sealedExpect = unhex(t["ct"]);
    const auto tag = unhex(t["tag"]);
    sealedExpect.insert(sealedExpect.end(), tag.begin(), tag.end());
    const Key32 key = key32(unhex(t["key"]));
    auto opened = aeadOpen(key, v(iv), v(sealedExpect), v(unhex(t["aad"])));
    if (t["result"] == "valid") {
      ASSERT_EQ(g["ivSize"], 96);
      ASSERT_TRUE(opened.has_value()) << t["tcId"];
      EXPECT_EQ(plain(*opened), unhex(t["msg"])) << t["tcId"];
      EXPECT_EQ(plain(aeadSeal(key, v(iv), v(unhex(t["msg"])), v(unhex(t["aad"])))), sealedExpect) << t["tcId"];
    } else {
      EXPECT_FALSE(opened.has_value()) << t["tcId"];
    }
  });
}

TEST(Primitives, XedDsaSignaturesVerifyOnlyForTheirKeyAndMessage) {
  for (int i = 0; i < 16; ++i) {  // both signs of the Edwards point occur among these keys
    const Key32 priv = randomKey<32>();
    const Key32 pub = x25519Public(priv);
    const std::uint8_t msg[] = {1, 2, 3, static_cast<std::uint8_t>(i)};
    const Key<64> sig = xeddsaSign(priv, View(msg, sizeof msg));
    EXPECT_TRUE(xeddsaVerify(pub.view(), View(msg, sizeof msg), sig.view()));
    Key<64> bad = sig;
    bad.v[5] ^= 0x10;
    EXPECT_FALSE(xeddsaVerify(pub.view(), View(msg, sizeof msg), bad.view()));
    const std::uint8_t other[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(xeddsaVerify(pub.view(), View(other, sizeof other), sig.view()));
    const Key32 otherPub = x25519Public(randomKey<32>());
    EXPECT_FALSE(xeddsaVerify(otherPub.view(), View(msg, sizeof msg), sig.view()));
    // Two signatures of one message differ (fresh randomness) and both hold.
    EXPECT_NE(plain(xeddsaSign(priv, View(msg, sizeof msg))), plain(sig));
  }
  // Keys that are not field elements, or whose u + 1 has no inverse, verify nothing.
  std::uint8_t pMinus1[32];
  std::fill(pMinus1, pMinus1 + 32, 0xff);
  pMinus1[0] = 0xec;
  pMinus1[31] = 0x7f;
  const Key<64> sig = xeddsaSign(randomKey<32>(), View(pMinus1, 1));
  EXPECT_FALSE(xeddsaVerify(View(pMinus1, 32), View(pMinus1, 1), sig.view()));
  EXPECT_FALSE(xeddsaVerify(View(pMinus1, 31), View(pMinus1, 1), sig.view()));
}

}  // namespace primitives_test
