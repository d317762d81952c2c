// ML-KEM-1024 against every Wycheproof vector: key generation from seeds,
// encapsulation (with the modulus and length checks), decapsulation (with the
// key checks and implicit rejection), and the whole round of the combined file.
#include <gtest/gtest.h>

#include "native/signal/vs_mlkem.h"
#include "tests/native/signal/wycheproof.h"

// A namespace of its own keeps the using-directives inside this file (the
// test program is compiled in unity batches).
namespace mlkem_test {

using namespace velmo;
using namespace velmo::vs;
using velmo::testing::eachVector;
using velmo::testing::unhex;
using velmo::testing::wycheproof;

namespace {
View v(const std::vector<std::uint8_t>& b) { return {b.data(), b.size()}; }
std::vector<std::uint8_t> plain(const Bytes& b) { return {b.begin(), b.end()}; }
std::vector<std::uint8_t> plain(const Key<32>& k) { return {k.v.begin(), k.v.end()}; }
}  // namespace

TEST(MlKem, KeyGenerationFromSeedMatchesEveryVector) {
  const int n = eachVector(wycheproof("mlkem_1024_keygen_seed_test.json"), [](const auto&, const auto& t) {
    auto kp = mlkem::keyGenFromSeed(v(unhex(t["seed"])));
    ASSERT_TRUE(kp.has_value()) << t["tcId"];
    EXPECT_EQ(plain(kp->ek), unhex(t["ek"])) << t["tcId"];
    EXPECT_EQ(plain(kp->dk), unhex(t["dk"])) << t["tcId"];
  });
  EXPECT_EQ(n, 100);
}

TEST(MlKem, EncapsulationMatchesAndRefusesUnreducedOrMisSizedKeys) {
  int valid = 0, invalid = 0;
  eachVector(wycheproof("mlkem_1024_encaps_test.json"), [&](const auto&, const auto& t) {
    auto out = mlkem::encapsulate(v(unhex(t["ek"])), v(unhex(t["m"])));
    if (t["result"] == "valid") {
      ++valid;
      ASSERT_TRUE(out.has_value()) << t["tcId"];
      EXPECT_EQ(plain(out->ciphertext), unhex(t["c"])) << t["tcId"];
      EXPECT_EQ(plain(out->shared), unhex(t["K"])) << t["tcId"];
    } else {
      ++invalid;
      EXPECT_FALSE(out.has_value()) << t["tcId"];
    }
  });
  EXPECT_EQ(valid + invalid, 269);
  EXPECT_GT(invalid, 0);
}

TEST(MlKem, DecapsulationChecksKeysAndRejectsImplicitly) {
  int n = eachVector(wycheproof("mlkem_1024_semi_expanded_decaps_test.json"), [](const auto&, const auto& t) {
    auto k = mlkem::decapsulate(v(unhex(t["dk"])), v(unhex(t["c"])));
    if (t["result"] == "valid") {
      ASSERT_TRUE(k.has_value()) << t["tcId"];
      EXPECT_EQ(plain(*k), unhex(t["K"])) << t["tcId"];
    } else {
      EXPECT_FALSE(k.has_value()) << t["tcId"];
    }
  });
  EXPECT_EQ(n, 9);
}

TEST(MlKem, SeedToSharedKeyMatchesEveryCombinedVector) {
  int n = eachVector(wycheproof("mlkem_1024_test.json"), [](const auto&, const auto& t) {
    auto kp = mlkem::keyGenFromSeed(v(unhex(t["seed"])));
    const auto c = unhex(t["c"]);
    if (t["result"] == "valid") {
      ASSERT_TRUE(kp.has_value()) << t["tcId"];
      EXPECT_EQ(plain(kp->ek), unhex(t["ek"])) << t["tcId"];
      auto k = mlkem::decapsulate(viewOf(kp->dk), v(c));
      ASSERT_TRUE(k.has_value()) << t["tcId"];
      EXPECT_EQ(plain(*k), unhex(t["K"])) << t["tcId"];
    } else {
      // A seed of the wrong length makes no key; a ciphertext of the wrong length does not decapsulate.
      EXPECT_TRUE(!kp.has_value() || !mlkem::decapsulate(viewOf(kp->dk), v(c)).has_value()) << t["tcId"];
    }
  });
  EXPECT_EQ(n, 193);
}

TEST(MlKem, FreshKeysAgreeAndATamperedCiphertextGivesAnotherKey) {
  auto kp = mlkem::keyGen();
  auto enc = mlkem::encapsulate(viewOf(kp.ek));
  ASSERT_TRUE(enc.has_value());
  auto k = mlkem::decapsulate(viewOf(kp.dk), viewOf(enc->ciphertext));
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(plain(*k), plain(enc->shared));
  Bytes bad = enc->ciphertext;
  bad[100] ^= 1;
  auto k2 = mlkem::decapsulate(viewOf(kp.dk), viewOf(bad));
  ASSERT_TRUE(k2.has_value());
  EXPECT_NE(plain(*k2), plain(enc->shared));
  EXPECT_EQ(plain(Bytes(mlkem::encapsKeyOf(viewOf(kp.dk)).begin(), mlkem::encapsKeyOf(viewOf(kp.dk)).end())),
            plain(kp.ek));
}

}  // namespace mlkem_test
