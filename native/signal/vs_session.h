#pragma once
// Sessions: the PQXDH handshake (X25519 agreements and an ML-KEM-1024 shared
// secret into one key), the Double Ratchet, and the sparse post-quantum ratchet
// that mixes fresh ML-KEM secrets into the root chain at intervals.
//
// Sparse post-quantum ratchet. The two sides run numbered epochs. In epoch k
// one side (the initiator for odd k, the responder for even k) makes an ML-KEM
// key pair and sends its encapsulation key in 14 chunks of 112 bytes, one chunk
// inside every message it seals, cycling until the other side has them all.
// The other side encapsulates, keeps the secret S_k and sends the ciphertext
// back the same way. Once the key side has decapsulated S_k, its next sending
// chain is derived from the root with the Diffie-Hellman output and S_k, and
// the message header names k; the other side takes that header as the sign
// that both hold S_k, derives the chain the same way, and opens epoch k + 1
// with the roles swapped. Chunks travel inside the sealed part of a message, so
// every message has the same overhead whatever it carries.
//
// Record form: 0x01, a flag and the current state when present, the count of
// earlier states and each earlier state (newest first, at most 40).
#include <cstdint>
#include <optional>
#include <vector>

#include "native/signal/vs_bytes.h"
#include "native/signal/vs_keys.h"

namespace velmo::vs {

inline constexpr std::uint32_t kMaxPrevious = 40;
inline constexpr std::uint32_t kMaxReceivingChains = 5;
inline constexpr std::uint32_t kMaxSkip = 2000;
inline constexpr std::uint32_t kMaxSkippedKeys = 2000;
inline constexpr std::size_t kPqChunkData = 112;
inline constexpr std::uint32_t kPqChunks = 14;  // 14 × 112 = 1568 bytes

struct Chain {
  Key32 ratchet;  // the peer's ratchet public key of this chain
  Key32 key;
  std::uint32_t counter = 0;
};
struct SkippedKey {
  Key32 ratchet;
  std::uint32_t counter = 0;
  Key32 key;
};
struct Pending {
  std::optional<std::uint32_t> preKeyId;
  std::uint32_t signedId = 0;
  std::optional<std::uint32_t> kyberId;
  Bytes kyberCt;
  std::uint64_t time = 0;
};

struct PqRatchet {
  enum Phase : std::uint8_t { kOff = 0, kSendKey = 1, kCollectKey = 2, kSendCt = 3 };
  std::uint32_t epoch = 1;   // the epoch being agreed
  std::uint32_t usable = 0;  // the newest epoch both sides hold
  Phase phase = kOff;
  Bytes dk;                  // kSendKey: this side's decapsulation key
  Bytes ct;                  // kSendCt: the ciphertext being sent
  Bytes gather;              // the chunks collected (the key, or the ciphertext)
  std::uint32_t have = 0;    // bitmap of the chunks collected
  std::uint32_t cursor = 0;  // chunks sent so far
  std::vector<std::pair<std::uint32_t, Key32>> secrets;  // newest last
  const Key32* secret(std::uint32_t epoch) const;
};

struct State {
  std::uint8_t version = 4;
  bool spqr = true;
  bool initiator = false;
  Bytes localIdentity, remoteIdentity;  // 33 bytes each
  std::uint32_t localRegId = 0, remoteRegId = 0;
  Bytes baseKey;  // 33 bytes
  Key32 rootKey;
  Key32 sendPriv, sendPub;
  bool hasSendChain = false;
  Key32 sendChain;
  std::uint32_t sendCounter = 0;
  std::uint32_t sendEpoch = 0;
  std::uint32_t previousCounter = 0;
  std::vector<Chain> receiving;  // newest first
  std::vector<SkippedKey> skipped;  // oldest first
  std::optional<Pending> pending;
  PqRatchet pq;
};

struct Record {
  std::optional<State> current;
  std::vector<State> previous;  // newest first
  // Makes `s` current; the old current state becomes the newest earlier one.
  void install(State s);
};

Bytes encodeRecord(const Record& r);
Record decodeRecord(View bytes);  // Failure(kBadRecord)

// The initiator's side: a new state from a checked bundle. Version 4 runs the
// post-quantum handshake and ratchet; version 3 is the classic handshake.
State initiate(const Identity& me, std::uint32_t myRegId, const Bundle& b, std::uint64_t time, std::uint8_t version);

// A pre-key message (an opener): one version byte and protobuf fields 1 to 8.
struct PreKeyMessage {
  std::uint8_t version = 4;
  std::optional<std::uint32_t> preKeyId;
  Bytes baseKey, identity, message;
  std::uint32_t registrationId = 0;
  std::uint32_t signedId = 0;
  std::optional<std::uint32_t> kyberId;
  Bytes kyberCt;
};
// Strict: every field at most once, only fields 1 to 8, canonical varints,
// fields 2, 3 and 4 present; Failure(kBadMessage) otherwise.
PreKeyMessage parsePreKeyMessage(View body);
Bytes encodePreKeyMessage(const PreKeyMessage& m);

// The responder's side of the handshake from an opener and the pre-keys it names.
State respond(const Identity& me, std::uint32_t myRegId, const PreKeyMessage& m, const SignedPreKey& spk,
              const KyberPreKey* kyber, const OneTimePreKey* oneTime);

struct Sealed {
  std::uint32_t kind;  // 3 an opener, 2 an ordinary message
  Bytes ciphertext;
};
// Seals on the state (which moves on); Failure(kNoSession) when it cannot send yet.
Sealed encryptOn(State& s, View plain);
// Opens an ordinary message on the state; false when it does not open (the
// state may then be changed and must be dropped).
std::optional<Bytes> decryptOn(State& s, View message);

}  // namespace velmo::vs
