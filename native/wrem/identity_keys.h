#pragma once
// The keys of the core: what is kept, and how every derived key is made. This is
// the one place where the derivations are written down; the network code, the
// quiet identity and anything else that needs one of these keys calls the
// functions below instead of deriving on its own.
//
// Kept keys
// - The installed identity: an Ed25519 key pair (from a 32-byte seed) and an
//   independent X25519 key pair. The X25519 private key is 32 random bytes,
//   clamped when made; its public key is X25519(priv, 9), which is also the
//   Signal identity key without its type byte 5. The Ed25519 private text that
//   WremMyEdPrivkey answers is the seed in hex.
// - Further identities by number (not 0): only their X25519 private key.
//
// Texts of keys
// - Ids: SHA-512("wrem/id/v1" || Ed25519 public key) = d; word i (i = 0, 1, 2) is
//   words[be64(d[8i .. 8i+8]) mod N] of the project's word list
//   (data/words.txt, N words); the three words are joined by "-".
// - Onion addresses (onion services version 3): base32 (RFC 4648, lower case, no
//   padding) of key || SHA3-256(".onion checksum" || key || 0x03)[0..2] || 0x03,
//   then ".onion".
//
// Derived keys. kdf(label, secret, extra) is HKDF-SHA256 (RFC 5869) without salt,
// input key material secret, info = label || 0x00 || extra, 32 bytes out. A
// derived X25519 private key is the kdf output, clamped; its public key is
// X25519(priv, 9).
// - First-contact key of an identity for counter c (c >= 0):
//     priv = kdf("wrem/first-contact/v1", identity X25519 priv, be32(c)).
// - First-contact key of an invite's first-contact secret s (32 bytes, not all zero):
//     priv = kdf("wrem/invite-first-contact/v1", s, "").
// - Hello seal key between identity a and peer b:
//     shared = X25519(a.priv, b.pub) (refused when all zero);
//     priv = kdf("wrem/hello-seal/v1", shared, min(a.pub, b.pub) || max(a.pub, b.pub)),
//     with min and max in byte order. a and b get the same key, each from its
//     own private key. From it comes the relay author of hellos and
//     first-contact frames between a and b, a BIP-340 (secp256k1) key:
//     schnorrKeyDerived("wrem/hello-seal-author/v1", priv) (net/nostr_event.h);
//     the key text (WremHelloSealPk) is its x-only public key, 64 hex digits,
//     so the receiving side compares it with the frame's authenticated author.
// - Room key pair: a fresh X25519 pair (clamped random private key).
// - Room first-contact (door) key of room private key r:
//     priv = kdf("wrem/room-first-contact/v1", r, "").
// - Boxes between identities (WremEncryptFor / WremDecryptFrom): libsodium's
//   crypto_box (X25519, XSalsa20-Poly1305) with a random 24-byte nonce; the text
//   is base64 of nonce || box.
//
// Keys of the network's services (net/drops.h, net/pair.h, net/knock.h tell how
// they are used):
// - Drop secret of the installed identity:
//     s = kdf("wrem/drops/v1", identity 0's X25519 priv, "").
// - Drop id of a message uid: kdf("wrem/drop-id/v1", s, uid)[0..16]; the owner's
//   proof of an id: kdf("wrem/drop-own/v1", s, id).
// - Drop host seal key of an id (16 bytes): kdf("wrem/drop-host-seal/v1", id, "").
//   Every drop has its own random chunk key besides these.
// - Pair codes (a password-authenticated exchange over ristretto255, SPAKE2):
//     w = SHA-512("velmo/pair-code/v1" || the 8 digits) reduced to a scalar;
//     M, N = ristretto255_from_hash(SHA-512("velmo/pair-M/v1")),
//            ristretto255_from_hash(SHA-512("velmo/pair-N/v1"));
//     sharer: X = x*G + w*M; joiner: Y = y*G + w*N;
//     Z = x*(Y - w*N) = y*(X - w*M);
//     k = kdf("wrem/pair-keys/v1", SHA-256(Z), X || Y) and from it
//     kdf("wrem/pair-confirm-share/v1", k, ""), kdf("wrem/pair-confirm-join/v1",
//     k, ""), kdf("wrem/pair-seal-share/v1", k, "") and
//     kdf("wrem/pair-seal-join/v1", k, "").
// - The rendezvous tag of a pair-code prefix p (two digits):
//     hex(SHA-256("velmo/pair-meet/v1" || p)); of one exchange with share id i:
//     hex(SHA-256("velmo/pair-run/v1" || i)).
// - Push tokens are sealed to the push relay's X25519 key with crypto_box_seal.
// - Knock registrations: every registration name signs with an Ed25519 key of
//   its own, so the relay can hold a name to its first key without learning
//   who registers. An address item of lane tag p for identity i:
//     seed = kdf("wrem/knock-address/v1", identity i's X25519 priv, p);
//   a slot-key item with slot key k (32 bytes): seed = kdf("wrem/knock-slot/v1", k, "").
//   The address id of lane tag p is hex(SHA-256("velmo/knock-id/v1" || p))[0..32].
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmo::wrem {

// 32 key bytes, wiped when they go.
struct Key32 {
  std::array<std::uint8_t, 32> b{};
  Key32() = default;
  Key32(const Key32& o) = default;
  Key32& operator=(const Key32& o) = default;
  ~Key32();
  std::uint8_t* data() { return b.data(); }
  const std::uint8_t* data() const { return b.data(); }
  std::span<const std::uint8_t> span() const { return {b.data(), b.size()}; }
};

// Makes sure libsodium is ready (any thread, any number of times).
void sodiumReady();

// Hex of 32 bytes (64 digits, either case) into out; false for anything else.
bool fromHex32(std::string_view hex, Key32& out);
// Hex of any length into bytes; false on an odd length or a non-digit.
bool fromHex(std::string_view hex, std::string& out);
std::string toHex(std::span<const std::uint8_t> bytes);

// The word list of ids, in its order.
std::span<const std::string_view> idWords();
std::string idOfEdPub(std::span<const std::uint8_t, 32> edPub);
std::string onionOfEdPub(std::span<const std::uint8_t, 32> edPub);

void kdf(std::string_view label, std::span<const std::uint8_t> secret, std::span<const std::uint8_t> extra,
         Key32& out);
void clamp(Key32& priv);
Key32 x25519Public(const Key32& priv);

// The X25519 key pair of an identity: 0 is the installed one, other numbers the
// ones given by WremIdentityPut. None when there is no such identity.
struct XPair {
  Key32 priv;
  Key32 pub;
};
std::optional<XPair> identityX(std::int32_t ident);

// The installed identity's Ed25519 public key, or none.
std::optional<Key32> installedEdPub();
// Signs with the installed identity: 64 bytes into sig; false without one.
bool signInstalled(std::span<const std::uint8_t> msg, std::array<std::uint8_t, 64>& sig);

// The derived key pairs of the header comment; none when refused.
std::optional<XPair> firstContactPair(std::int32_t ident, std::int32_t counter);
std::optional<XPair> inviteFirstContactPair(const Key32& secret);
std::optional<XPair> helloSealPair(std::int32_t ident, const Key32& peerPub);
XPair roomFirstContactPair(const Key32& roomPriv);

// The network services' keys of the header comment.
bool dropSecret(Key32& out);
std::string dropIdOf(const Key32& secret, std::string_view uid);                   // 32 hex
Key32 dropOwnOf(const Key32& secret, std::span<const std::uint8_t> id);
Key32 dropHostSealKey(std::span<const std::uint8_t> id);
// The Ed25519 seeds of knock registrations; none without the identity.
std::optional<Key32> knockAddressSeed(std::int32_t ident, std::string_view laneTag);
Key32 knockSlotSeed(const Key32& slotKey);

}  // namespace velmo::wrem
