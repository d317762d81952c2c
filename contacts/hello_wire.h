#pragma once
// The hello: a signed "VHL1" frame that carries a fresh one-time invite of its
// sender, its text form on the relays (the wire, always kHelloWireLength
// characters: base64 of the frame, ".", the proof-of-work nonce, ".", "0"s),
// the proof of work over the frame's hash, the reader of the wire and the
// check of a received hello against the receiver's own state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contacts/frame.h"
#include "messaging/receive/receive_ports.h"
#include "runtime/task.h"

namespace velmo::contacts {

using rt::Task;

inline constexpr std::size_t kHelloWireLength = 3760;

// magic "VHL1", version 1, the receiver's invite id this answers (16 zero
// bytes for none), the receiver's 33-byte identity key, the sender's signed
// one-time invite frame. Throws the length errors of need() first.
Bytes vhl1Body(ByteView inviteId, ByteView inviteFrame, ByteView receiverKey);

// Lower-case hex SHA-256 of the whole signed frame.
std::string helloHash(ByteView frame);
// "vhl1:" + helloHash.
std::string helloPowSeed(ByteView frame);

// The padded wire; std::invalid_argument "hello too long to pad" when the
// frame and nonce leave no room for one "0".
std::string helloWireOf(ByteView frame, std::int64_t nonce);
// The padded wire with its proof of work, searched on a worker thread; a frame
// that can never fit fails before any search.
rt::Task<std::string> helloWire(Bytes frame);
// The smallest nonce holding for the seed.
std::int64_t helloGrind(const std::string& seed);
bool helloPowHolds(ByteView frame, std::int64_t nonce);

// The frame and nonce of a wire, or none. Never throws; accepts a wire
// without padding and of any length.
std::optional<messaging::HelloWire> helloOfWire(std::string_view text);

// Why a received hello is refused.
enum class HelloFault { shape, invite, answers, seal, seen };
std::string_view nameOf(HelloFault f);

// What checking needs of the receiver's invite that a hello arrived at.
struct HelloInviteRow {
  std::string id;  // 32 lower-case hex digits
  std::string kind;
  std::uint32_t expires = 0;  // hour
  bool neverExpires = false;
  std::optional<std::int64_t> usedAt;
};

// The hello seal key that the core derives from a 64-digit identity key; a
// text beginning "error" when it cannot.
using SealKeyOf = std::function<std::string(const std::string&)>;

// Exactly one of the two is present.
struct HelloChecked {
  std::optional<HelloFault> fault;
  std::optional<signal::LsHello> hello;
};

// Checks a received frame, the first failing step deciding: it parses and its
// signature is the embedded invite's key's (shape); the embedded invite reads
// (invite); it answers the row's live invite, or none without a row, and is
// addressed to ownKey (answers); sealKey, the relay author, is the seal key of
// the embedded invite's identity (seal); it was not seen before (seen).
// Raises what readInvite raises besides InviteRefused, and what sealKeyOf raises.
HelloChecked checkHello(const signal::VelmoSignal& lib, ByteView frame, const std::optional<HelloInviteRow>& row,
                        ByteView ownKey, const SealKeyOf& sealKeyOf, std::string_view sealKey, bool seen);

}  // namespace velmo::contacts
