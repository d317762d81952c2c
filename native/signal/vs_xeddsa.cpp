#include "native/signal/vs_xeddsa.h"

#include <openssl/bn.h>

#include "native/signal/vs_crypto.h"

namespace velmo::vs {

namespace {

// The Edwards form (y, sign 0) of a Montgomery u; none when u is not a field
// element or u + 1 has no inverse. Public data only, so big-number arithmetic
// that is not constant time is fine here.
std::optional<Key32> edwardsOf(View u32) {
  std::uint8_t u[32];
  std::copy(u32.begin(), u32.end(), u);
  u[31] &= 0x7f;
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* p = BN_new();
  BIGNUM* bu = BN_lebin2bn(u, 32, nullptr);
  BIGNUM* num = BN_new();
  BIGNUM* den = BN_new();
  BIGNUM* y = BN_new();
  std::optional<Key32> out;
  bool ok = ctx && p && bu && num && den && y && BN_set_word(p, 1) && BN_lshift(p, p, 255) && BN_sub_word(p, 19) &&
            BN_cmp(bu, p) < 0 && BN_copy(num, bu) && BN_sub_word(num, 1) == 1 && BN_copy(den, bu) &&
            BN_add_word(den, 1) == 1 && BN_mod(den, den, p, ctx) && !BN_is_zero(den) &&
            BN_mod_inverse(den, den, p, ctx) != nullptr && BN_mod_mul(y, num, den, p, ctx);
  // u = 0 gives num = -1: BN_mod_mul reduces it into [0, p).
  if (ok) {
    Key32 a;
    if (BN_bn2lebinpad(y, a.data(), 32) == 32) {
      a.v[31] &= 0x7f;
      out = a;
    }
  }
  BN_free(y);
  BN_free(den);
  BN_free(num);
  BN_free(bu);
  BN_free(p);
  BN_CTX_free(ctx);
  return out;
}

}  // namespace

Key<64> xeddsaSign(const Key32& xPriv, View msg) {
  cryptoReady();
  Key32 k = xPriv;
  k.v[0] &= 248;
  k.v[31] &= 127;
  k.v[31] |= 64;
  Key32 e;
  crypto_scalarmult_ed25519_base_noclamp(e.data(), k.data());
  const std::uint8_t signBit = e.v[31] >> 7;
  Key<64> wide;
  std::copy(k.v.begin(), k.v.end(), wide.v.begin());
  Key32 a, neg;
  crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
  crypto_core_ed25519_scalar_negate(neg.data(), a.data());
  const auto pick = static_cast<std::uint8_t>(0u - signBit);
  for (std::size_t i = 0; i < 32; ++i) {
    a.v[i] = static_cast<std::uint8_t>((neg.v[i] & pick) | (a.v[i] & static_cast<std::uint8_t>(~pick)));
  }
  Key32 pubA = e;
  pubA.v[31] &= 0x7f;

  Key<64> z = randomKey<64>();
  std::uint8_t prefix[32];
  prefix[0] = 0xfe;
  std::fill(prefix + 1, prefix + 32, 0xff);
  crypto_hash_sha512_state st;
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, prefix, 32);
  crypto_hash_sha512_update(&st, a.data(), 32);
  crypto_hash_sha512_update(&st, msg.data(), msg.size());
  crypto_hash_sha512_update(&st, z.data(), 64);
  Key<64> rWide;
  crypto_hash_sha512_final(&st, rWide.data());
  Key32 r;
  crypto_core_ed25519_scalar_reduce(r.data(), rWide.data());
  Key<64> sig;
  crypto_scalarmult_ed25519_base_noclamp(sig.data(), r.data());

  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, sig.data(), 32);
  crypto_hash_sha512_update(&st, pubA.data(), 32);
  crypto_hash_sha512_update(&st, msg.data(), msg.size());
  Key<64> hWide;
  crypto_hash_sha512_final(&st, hWide.data());
  sodium_memzero(&st, sizeof st);
  Key32 h, ha;
  crypto_core_ed25519_scalar_reduce(h.data(), hWide.data());
  crypto_core_ed25519_scalar_mul(ha.data(), h.data(), a.data());
  crypto_core_ed25519_scalar_add(sig.data() + 32, r.data(), ha.data());
  return sig;
}

bool xeddsaVerify(View xPub32, View msg, View sig) {
  if (xPub32.size() != 32 || sig.size() != 64) return false;
  if (sig[63] & 0xe0) return false;  // s must be below 2^253
  auto a = edwardsOf(xPub32);
  if (!a) return false;
  return ed25519Verify(a->view(), msg, sig);
}

}  // namespace velmo::vs
