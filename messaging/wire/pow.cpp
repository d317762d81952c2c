#include "messaging/wire/pow.h"

#include <sodium.h>

#include <array>
#include <charconv>

#include "runtime/worker.h"

namespace velmo::messaging {

namespace {

bool holds(const crypto_hash_sha256_state& seeded, std::int64_t nonce) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), nonce).ptr;
  crypto_hash_sha256_state st = seeded;
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(digits.data()),
                            static_cast<unsigned long long>(end - digits.data()));
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> h{};
  crypto_hash_sha256_final(&st, h.data());
  return _leadingZeroBits(h) >= kPowBits;
}

crypto_hash_sha256_state seededWith(const std::string& seed) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
  return st;
}

}  // namespace

int _leadingZeroBits(std::span<const std::uint8_t> digest) {
  int bits = 0;
  for (std::uint8_t b : digest) {
    if (b == 0) {
      bits += 8;
      continue;
    }
    for (int k = 7; k >= 0 && !(b >> k & 1); --k) ++bits;
    break;
  }
  return bits;
}

std::int64_t grindPow(const std::string& seed) {
  const crypto_hash_sha256_state seeded = seededWith(seed);
  for (std::int64_t nonce = 0;; ++nonce)
    if (holds(seeded, nonce)) return nonce;
}

bool verifyPow(const std::string& seed, std::int64_t nonce) {
  // A negative nonce has a sign, which no ground nonce has.
  if (nonce < 0) return false;
  return holds(seededWith(seed), nonce);
}

rt::Task<std::int64_t> grindPowOnWorker(std::string seed) {
  return rt::onWorker([s = std::move(seed)] { return grindPow(s); });
}

}  // namespace velmo::messaging
