#pragma once
// ML-KEM-1024 (FIPS 203): key generation from a seed, encapsulation and
// decapsulation with the standard's input checks. The arithmetic runs in time
// independent of secret data: reductions, compression and the final choice of
// the shared key use no branches or table look-ups on secrets.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "native/signal/vs_bytes.h"

namespace velmo::vs::mlkem {

inline constexpr std::size_t kEncapsKeyBytes = 1568;
inline constexpr std::size_t kDecapsKeyBytes = 3168;
inline constexpr std::size_t kCiphertextBytes = 1568;
inline constexpr std::size_t kSharedBytes = 32;
inline constexpr std::size_t kSeedBytes = 64;  // d ‖ z

struct KeyPair {
  Bytes ek;  // 1568 bytes
  Bytes dk;  // 3168 bytes: the PKE key, ek, H(ek) and z
};

// ML-KEM.KeyGen_internal(d, z) for a 64-byte seed d ‖ z; none for another length.
std::optional<KeyPair> keyGenFromSeed(View seed);
KeyPair keyGen();  // from fresh random seeds

struct Encapsulated {
  Bytes ciphertext;
  Key<32> shared;
};
// ML-KEM.Encaps_internal with the given 32-byte message; none when ek fails the
// length or modulus check.
std::optional<Encapsulated> encapsulate(View ek, View m32);
std::optional<Encapsulated> encapsulate(View ek);  // with a fresh random message

// ML-KEM.Decaps; none when the ciphertext or key has the wrong length or the
// key's embedded hash does not match. A ciphertext that does not decrypt gives
// the implicit-rejection key, as the standard says.
std::optional<Key<32>> decapsulate(View dk, View ct);

// The encapsulation key embedded in a decapsulation key.
View encapsKeyOf(View dk);

}  // namespace velmo::vs::mlkem
