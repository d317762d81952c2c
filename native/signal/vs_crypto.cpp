#include "native/signal/vs_crypto.h"

#include <openssl/evp.h>

#include <mutex>
#include <stdexcept>

namespace velmo::vs {

namespace {

struct Digests {
  EVP_MD* sha3_256 = nullptr;
  EVP_MD* sha3_512 = nullptr;
  EVP_MD* shake128 = nullptr;
  EVP_MD* shake256 = nullptr;
};

const Digests& digests() {
  static const Digests d = [] {
    Digests x;
    x.sha3_256 = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    x.sha3_512 = EVP_MD_fetch(nullptr, "SHA3-512", nullptr);
    x.shake128 = EVP_MD_fetch(nullptr, "SHAKE128", nullptr);
    x.shake256 = EVP_MD_fetch(nullptr, "SHAKE256", nullptr);
    if (!x.sha3_256 || !x.sha3_512 || !x.shake128 || !x.shake256) throw std::runtime_error("no SHA-3 in OpenSSL");
    return x;
  }();
  return d;
}

struct MdCtx {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  ~MdCtx() { EVP_MD_CTX_free(c); }
};

void digest(const EVP_MD* md, View a, View b, std::uint8_t* out, std::size_t outLen, bool xof) {
  MdCtx ctx;
  bool ok = ctx.c && EVP_DigestInit_ex(ctx.c, md, nullptr) == 1 &&
            (a.empty() || EVP_DigestUpdate(ctx.c, a.data(), a.size()) == 1) &&
            (b.empty() || EVP_DigestUpdate(ctx.c, b.data(), b.size()) == 1);
  if (ok) {
    if (xof) {
      ok = EVP_DigestFinalXOF(ctx.c, out, outLen) == 1;
    } else {
      unsigned int n = 0;
      ok = EVP_DigestFinal_ex(ctx.c, out, &n) == 1 && n == outLen;
    }
  }
  if (!ok) throw std::runtime_error("digest failed");
}

}  // namespace

void cryptoReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium does not start");
    (void)digests();
  });
}

void randomFill(std::uint8_t* p, std::size_t n) {
  cryptoReady();
  randombytes_buf(p, n);
}

Key<32> sha256(View a, View b) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, a.data(), a.size());
  crypto_hash_sha256_update(&st, b.data(), b.size());
  Key<32> out;
  crypto_hash_sha256_final(&st, out.data());
  sodium_memzero(&st, sizeof st);
  return out;
}

Key<64> sha512(View a, View b, View c) {
  crypto_hash_sha512_state st;
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, a.data(), a.size());
  crypto_hash_sha512_update(&st, b.data(), b.size());
  crypto_hash_sha512_update(&st, c.data(), c.size());
  Key<64> out;
  crypto_hash_sha512_final(&st, out.data());
  sodium_memzero(&st, sizeof st);
  return out;
}

Key<32> sha3_256(View in) {
  Key<32> out;
  digest(digests().sha3_256, in, {}, out.data(), 32, false);
  return out;
}

Key<64> sha3_512(View a, View b) {
  Key<64> out;
  digest(digests().sha3_512, a, b, out.data(), 64, false);
  return out;
}

void shake128(View a, View b, std::uint8_t* out, std::size_t outLen) {
  digest(digests().shake128, a, b, out, outLen, true);
}

void shake256(View a, View b, std::uint8_t* out, std::size_t outLen) {
  digest(digests().shake256, a, b, out, outLen, true);
}

Key<32> hmacSha256(View key, View msg) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, msg.data(), msg.size());
  Key<32> out;
  crypto_auth_hmacsha256_final(&st, out.data());
  sodium_memzero(&st, sizeof st);
  return out;
}

std::optional<Bytes> hkdfSha256(View salt, View ikm, View info, std::size_t outLen) {
  if (outLen > 255 * 32) return std::nullopt;
  static const std::uint8_t zeros[32] = {};
  Key<32> prk = hmacSha256(salt.empty() ? View(zeros, 32) : salt, ikm);
  Bytes out;
  out.reserve(outLen);
  Key<32> t;
  std::size_t tLen = 0;
  for (std::uint8_t i = 1; out.size() < outLen; ++i) {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, prk.data(), 32);
    crypto_auth_hmacsha256_update(&st, t.data(), tLen);
    crypto_auth_hmacsha256_update(&st, info.data(), info.size());
    crypto_auth_hmacsha256_update(&st, &i, 1);
    crypto_auth_hmacsha256_final(&st, t.data());
    sodium_memzero(&st, sizeof st);
    tLen = 32;
    const std::size_t take = std::min<std::size_t>(32, outLen - out.size());
    out.insert(out.end(), t.data(), t.data() + take);
  }
  return out;
}

Key32 x25519Public(const Key32& priv) {
  cryptoReady();
  Key32 pub;
  crypto_scalarmult_base(pub.data(), priv.data());
  return pub;
}

std::optional<Key32> x25519(const Key32& priv, View pub32) {
  if (pub32.size() != 32) return std::nullopt;
  cryptoReady();
  Key32 out;
  if (crypto_scalarmult(out.data(), priv.data(), pub32.data()) != 0) return std::nullopt;
  return out;
}

bool ed25519Verify(View pub32, View msg, View sig64) {
  if (pub32.size() != 32 || sig64.size() != 64) return false;
  cryptoReady();
  return crypto_sign_verify_detached(sig64.data(), msg.data(), msg.size(), pub32.data()) == 0;
}

Bytes aeadSeal(const Key32& key, View nonce12, View plain, View ad) {
  Bytes out(plain.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
  unsigned long long n = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &n, plain.data(), plain.size(), ad.data(), ad.size(), nullptr,
                                            nonce12.data(), key.data());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<Bytes> aeadOpen(const Key32& key, View nonce12, View sealed, View ad) {
  if (nonce12.size() != crypto_aead_chacha20poly1305_ietf_NPUBBYTES ||
      sealed.size() < crypto_aead_chacha20poly1305_ietf_ABYTES)
    return std::nullopt;
  Bytes out(sealed.size() - crypto_aead_chacha20poly1305_ietf_ABYTES);
  unsigned long long n = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &n, nullptr, sealed.data(), sealed.size(), ad.data(),
                                                ad.size(), nonce12.data(), key.data()) != 0)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool equalCt(View a, View b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velmo::vs
