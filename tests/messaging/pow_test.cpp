// Proof of work: the 20-bit boundary of the leading zero count, grinding on a
// worker, and the test on the text as sent.
#include <gtest/gtest.h>

#include <sodium.h>

#include "messaging/wire/pow.h"
#include "runtime/loop.h"
#include "runtime/worker.h"

using namespace velmo;
using namespace velmo::messaging;

TEST(Pow, LeadingZeroBitsBoundary) {
  struct Case {
    std::vector<std::uint8_t> digest;
    int bits;
  };
  const std::vector<Case> cases = {
      {{0x00, 0x00, 0x0F, 0xFF}, 20}, {{0x00, 0x00, 0x1F}, 19}, {{0x00, 0x00, 0x08}, 20}, {{0x00, 0x00, 0x07}, 21},
      {{0x80}, 0},                    {{0x01}, 7},               {{0x00, 0x00, 0x00}, 24}, {{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(_leadingZeroBits(c.digest), c.bits);
}

TEST(Pow, GroundOnAWorkerAndVerified) {
  const std::string seed = "héllo wörld";
  auto task = grindPowOnWorker(seed);
  const std::int64_t nonce = rt::waitFor(task, std::chrono::seconds(120));
  EXPECT_TRUE(verifyPow(seed, nonce));
  // The smallest nonce that holds: none below it does, and grinding again gives it again.
  EXPECT_EQ(grindPow(seed), nonce);
  for (std::int64_t n = std::max<std::int64_t>(0, nonce - 2000); n < nonce; ++n) ASSERT_FALSE(verifyPow(seed, n));
  // The hash input is the UTF-8 text followed by the decimal nonce.
  const std::string input = seed + std::to_string(nonce);
  std::uint8_t h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  EXPECT_GE(_leadingZeroBits(h), kPowBits);
  // One direction mark more is another seed.
  EXPECT_FALSE(verifyPow(seed + "\u200E", nonce));
  EXPECT_FALSE(verifyPow(seed, -nonce - 1));
}
