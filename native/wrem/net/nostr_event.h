#pragma once
// Nostr events (NIP-01) signed with BIP-340 Schnorr signatures, and the key
// derivations of our relay lanes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmo::wrem::net {

using Bytes32 = std::array<unsigned char, 32>;

// A signing key: the 32-byte secret and its x-only public key.
struct SchnorrKey {
  Bytes32 secret{};
  Bytes32 xonly{};
  ~SchnorrKey();
};

// A key from 32 bytes of secret material; none when the bytes are not a valid
// secp256k1 secret (zero or at least the group order).
std::optional<SchnorrKey> schnorrKeyFrom(const Bytes32& secret);
// A key derived from seed material: SHA-256 over a label and the material,
// counted on until the result is a valid secret.
SchnorrKey schnorrKeyDerived(const std::string& label, const unsigned char* material, std::size_t n);
// BIP-340 signature of a 32-byte message (with fresh auxiliary randomness).
std::array<unsigned char, 64> schnorrSign(const SchnorrKey& key, const Bytes32& msg);
bool schnorrVerify(const Bytes32& xonly, const Bytes32& msg, const std::array<unsigned char, 64>& sig);

struct NostrEvent {
  std::string id;      // 64 hex
  std::string pubkey;  // 64 hex, x-only
  std::int64_t createdAt = 0;
  int kind = 0;
  std::vector<std::vector<std::string>> tags;
  std::string content;
  std::string sig;  // 128 hex

  nlohmann::json toJson() const;
  // The first value of the first tag with the given name, "" when none.
  std::string tag(const std::string& name) const;
};

// The NIP-01 serialisation whose SHA-256 is the event id.
std::string eventSerialisation(const NostrEvent& e);
// Fills pubkey, id and sig.
void signEvent(NostrEvent& e, const SchnorrKey& key);
// Reads an event object; none when a member is missing or of the wrong type.
std::optional<NostrEvent> eventFromJson(const nlohmann::json& j);
// Checks the id and the signature.
bool verifyEvent(const NostrEvent& e);

std::string hex(const unsigned char* p, std::size_t n);
template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& a) {
  return hex(a.data(), N);
}
// 64 hex digits (any case) into 32 bytes.
std::optional<Bytes32> bytes32FromHex(const std::string& h);
bool isHex64(const std::string& s);
Bytes32 sha256(const std::string& data);

}  // namespace velmo::wrem::net
