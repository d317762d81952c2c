#pragma once
// The signed byte frames of contacts: the invite "VIN4", and the writer pieces
// the hello, heal and device-bundle frames share with it. Integers are
// unsigned big-endian; a frame is its body followed by the identity key's
// signature over the whole body.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "signal_ffi/velmo_signal.h"

namespace velmo::signal {
class SignalSession;
}

namespace velmo::contacts {

using signal::Bytes;
using signal::ByteView;

// Append-only byte writer.
class Out {
 public:
  Out& u8(std::uint32_t v);
  Out& u16(std::uint32_t v);
  Out& u32(std::uint32_t v);
  Out& bytes(ByteView b);
  Bytes done() const { return buf_; }

 private:
  Bytes buf_;
};

// Throws std::invalid_argument "<what> is <n> bytes" unless b has n bytes.
void need(ByteView b, std::size_t n, std::string_view what);

struct Face {
  Bytes key;        // Ed25519 public key, 32
  Bytes signature;  // over faceText, 64
};

struct Vin4Fields {
  std::optional<Bytes> bundle;  // a bundleBlock, written unchanged
  std::uint32_t expiresHour = 0;
  std::optional<Face> face;
  Bytes firstContactKey;  // 32
  Bytes inviteId;         // 16
  Bytes identityKey;      // 33
  std::uint32_t issuedHour = 0;
  bool oneTime = false;
  std::optional<Bytes> onionKey;  // 32
};
Bytes vin4Body(const Vin4Fields& f);

// body + the identity's signature over it under the given context.
Bytes signedFrame(signal::SignalSession& session, signal::LsSigContext context, ByteView body);

struct BundleBlockFields {
  signal::LsPreKey kyber;  // public key 1569
  std::uint32_t registrationId = 0;
  signal::LsPreKey signedPreKey;  // public key 33
  std::uint32_t deviceId = 1;
  std::optional<signal::LsPreKey> ec;  // one-time pre-key, public key 33
  std::optional<Bytes> key;            // device key 33, only for devices 2..127
};
Bytes bundleBlock(const BundleBlockFields& f);

// "velmo-face-v4:" + identity key (33) + invite id (16).
Bytes faceText(ByteView identityKey, ByteView inviteId);

enum class InviteFault { damaged, notYet, expired };
std::string_view nameOf(InviteFault f);

class InviteRefused : public std::runtime_error {
 public:
  explicit InviteRefused(InviteFault f);
  InviteFault fault;
};

// Parses and verifies a frame; refuses outside issued-24 h .. expires+24 h
// unless `timeless` answers true for the parsed invite.
signal::LsInvite readInvite(const signal::VelmoSignal& lib, ByteView frame,
                            const std::function<bool(const signal::LsInvite&)>& timeless = {});

// Whole hours since the epoch of ms, or of now.
std::uint32_t unixHours(std::optional<std::int64_t> ms = std::nullopt);

// True when theirs sorts before mine (unsigned bytes; a prefix sorts first).
bool answerTheirs(ByteView mine, ByteView theirs);

// Hex text: rt::toHex (runtime/encoding.h).
bool sameBytes(ByteView a, ByteView b);

}  // namespace velmo::contacts
