#pragma once
// Identity keys, signatures, pre-key records and pre-key bundles.
//
// Byte forms (all integers big-endian):
// - identity key pair: 0x01, the X25519 private key (32), the public key (33)
// - public keys: 33 bytes, 0x05 and the X25519 key; post-quantum public keys
//   1569 bytes, 0x08 and the ML-KEM-1024 encapsulation key
// - pre-key records: a type byte (0x10 one-time, 0x11 signed, 0x12
//   post-quantum), the id (u32) and the key material (see vs_keys.cpp)
// - signatures: 64-byte XEdDSA by the identity key; pre-key signatures cover
//   the public key as it is, frame signatures cover a context prefix and the
//   frame, so a signature made for one context never holds in another.
#include <cstdint>
#include <optional>
#include <string_view>

#include "native/signal/vs_bytes.h"
#include "native/signal/vs_crypto.h"

namespace velmo::vs {

inline constexpr std::uint8_t kDjbType = 0x05;
inline constexpr std::uint8_t kKyberType = 0x08;
inline constexpr std::size_t kPublicBytes = 33;
inline constexpr std::size_t kKyberPublicBytes = 1569;
inline constexpr std::size_t kSignatureBytes = 64;

struct Identity {
  Key32 priv;
  Key32 pub;
  Bytes public33() const;
};

Bytes public33(const Key32& pub);
// The 32-byte key inside a 33-byte public key; none for another shape.
std::optional<Key32> x25519Of(View pub33);

Identity identityFromPrivate(View priv32);  // Failure(kBadArgument) unless 32 bytes
Identity identityGenerate();
Bytes keyPairBytes(const Identity& id);
Identity identityOf(View keyPair);  // Failure(kBadRecord) on a malformed key pair

// Signatures. `verify` answers false for a key or signature of the wrong shape.
Key<64> signPlain(const Identity& id, View msg);
bool verifyPlain(View pub33, View msg, View sig);
// The signing contexts: "hello", "invite", "heal", "device-list".
bool knownContext(std::string_view label);
Key<64> signContext(const Identity& id, std::string_view label, View msg);
bool verifyContext(View pub33, std::string_view label, View msg, View sig);

struct OneTimePreKey {
  std::uint32_t id = 0;
  Key32 priv, pub;
};
struct SignedPreKey {
  std::uint32_t id = 0;
  std::uint64_t time = 0;
  Key32 priv, pub;
  Key<64> sig;
};
struct KyberPreKey {
  std::uint32_t id = 0;
  std::uint64_t time = 0;
  Bytes dk;
  Key<64> sig;
  Bytes public1569() const;
};

OneTimePreKey makeOneTime(std::uint32_t id);
SignedPreKey makeSigned(const Identity& id, std::uint32_t keyId, std::uint64_t time);
KyberPreKey makeKyber(const Identity& id, std::uint32_t keyId, std::uint64_t time);

Bytes encode(const OneTimePreKey& k);
Bytes encode(const SignedPreKey& k);
Bytes encode(const KyberPreKey& k);
// Each throws Failure(kBadRecord) for a record of another type or shape.
OneTimePreKey decodeOneTime(View rec);
SignedPreKey decodeSigned(View rec);
KyberPreKey decodeKyber(View rec);

// A peer's pre-key bundle.
struct Bundle {
  std::uint32_t registrationId = 0;
  std::uint32_t deviceId = 1;
  std::optional<std::uint32_t> preKeyId;
  Bytes preKey;  // 33 bytes, or empty without a one-time pre-key
  std::uint32_t signedId = 0;
  Bytes signedKey, signedSig;
  std::optional<std::uint32_t> kyberId;
  Bytes kyberKey, kyberSig;
  Bytes identity;
};

// Checks shapes and signatures: the identity and the pre-keys must have their
// forms (kBadArgument), the post-quantum pre-key must be present and signed by
// the identity (kClassicRefused otherwise), and so must the signed pre-key
// (kBadSignature).
void checkBundle(const Bundle& b);
Bytes encodeBundle(const Bundle& b);
Bundle decodeBundle(View bytes);  // Failure(kBadMessage) when it does not read

}  // namespace velmo::vs
