#pragma once
// The primitives under the protocol: hashes (SHA-2 from libsodium, SHA-3 and
// SHAKE from OpenSSL), HMAC, HKDF, X25519, Ed25519 verification, the AEAD that
// seals messages, and secure random bytes.
#include <cstdint>
#include <optional>
#include <string_view>

#include "native/signal/vs_bytes.h"

namespace velmo::vs {

// Status codes of the library beyond the frame's own.
enum Code : std::int32_t {
  kNoSession = 5,
  kIdentityMismatch = 7,
  kPreKeyMissing = 8,
  kBadRecord = 10,
  kBadArgument = 11,
};

void cryptoReady();
void randomFill(std::uint8_t* p, std::size_t n);
template <std::size_t N>
Key<N> randomKey() {
  Key<N> k;
  randomFill(k.data(), N);
  return k;
}

Key<32> sha256(View a, View b = {});
Key<64> sha512(View a, View b = {}, View c = {});
Key<32> sha3_256(View in);
Key<64> sha3_512(View a, View b = {});
// SHAKE output of the given length over the concatenation of the inputs.
void shake128(View a, View b, std::uint8_t* out, std::size_t outLen);
void shake256(View a, View b, std::uint8_t* out, std::size_t outLen);

Key<32> hmacSha256(View key, View msg);
// HKDF-SHA-256 (extract and expand); fails (nullopt) for outputs beyond 255 blocks.
std::optional<Bytes> hkdfSha256(View salt, View ikm, View info, std::size_t outLen);

// X25519. Public keys are 32 bytes here; the 33-byte form adds the type byte 5.
Key32 x25519Public(const Key32& priv);
// The shared secret, or none when it is all zero (a low-order peer key).
std::optional<Key32> x25519(const Key32& priv, View pub32);

// A standard Ed25519 signature check (the face signatures of invites).
bool ed25519Verify(View pub32, View msg, View sig64);

// ChaCha20-Poly1305 (IETF, 12-byte nonce, 16-byte tag).
Bytes aeadSeal(const Key32& key, View nonce12, View plain, View ad);
std::optional<Bytes> aeadOpen(const Key32& key, View nonce12, View sealed, View ad);

// Compares in time that depends only on the length.
bool equalCt(View a, View b);

}  // namespace velmo::vs
