#pragma once
// Making and keeping an identity's invites: a new invite with its
// first-contact secret and pre-keys, spending and dropping one, the
// per-identity upkeep (rotation after 183 days, dropping what is spent or
// expired), the reset of the main invite, the decoy identity's back-dated
// upkeep, and the inviter's checks of a message that arrived at an invite.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/invite_rows.h"
#include "contacts/doors.h"
#include "contacts/frame.h"
#include "runtime/task.h"
#include "signal_ffi/velmo_signal.h"

namespace velmo::messaging {
struct UnwrappedMessage;
}

namespace velmo::contacts {

using db::InviteRow;
using rt::Task;
using signal::Secret;

inline constexpr std::int64_t kOneTimeHours = 168;
inline constexpr std::int64_t kInviteHours = 8760;
inline constexpr std::int64_t kRotateHours = 4392;
inline constexpr std::int64_t kExpiryMarginHours = 24;
inline constexpr std::int64_t kLegacyKeyHours = 8784;
inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDecoyCadenceMs = 15'811'200'000;

// What an invite shows of identity 0: its onion key, its Ed25519 face key and
// a signer over that key (64-byte signatures; throws when it cannot sign).
struct InviteFace {
  Bytes onionKey;  // 32
  Bytes faceKey;   // 32
  std::function<Bytes(ByteView)> signer;
};

// A source of uniform numbers: below(n) is uniform in [0, n) for n ≥ 1.
struct InviteRandom {
  std::function<std::uint32_t(std::uint32_t n)> below;
  // The secure random source.
  static InviteRandom secure();
  std::uint8_t byte() const { return static_cast<std::uint8_t>(below(256)); }
  // Uniform in [0, 1), 53 bits.
  double unit() const;
};

// The hex public key of a first-contact secret, or a text that begins "error".
using FcPkOf = std::function<std::string(const Secret& secret)>;

struct MakeInvite {
  std::string kind = db::kInviteMain;
  std::optional<InviteFace> face;
  bool neverExpires = false;
  std::optional<std::int64_t> nowMs;  // the present time when none
  std::optional<InviteRandom> random;  // the secure source when none
};

// Makes and stores an invite of the session's identity. Throws
// std::invalid_argument for a face on a roster invite or on another identity
// than 0, StateError when the core takes no first-contact secret; a refused
// frame raises the library's error. Nothing is left stored when it fails.
Task<InviteRow> makeInvite(db::Executor& db, signal::SignalSession& session, FcPkOf fcPkOf, MakeInvite how);

// A one-time row: its pre-keys and secret go, used_at is set. Other kinds: nothing.
Task<void> spendOneTime(db::Executor& db, signal::SignalSession& session, const InviteRow& row);
// Unless it never expires: pre-keys, secret and row go.
Task<void> dropInvite(db::Executor& db, signal::SignalSession& session, const InviteRow& row);

struct InviteUpkeep {
  std::optional<InviteRow> made;
  std::optional<InviteRow> rosterMade;
  std::vector<std::string> dropped;
};

// One identity's upkeep at the present time.
Task<InviteUpkeep> keepInvites(db::Executor& db, signal::SignalSession& session, bool neverExpiringMode,
                               std::optional<InviteFace> face, FcPkOf fcPkOf);
// Drops every main row (unless one never expires) and makes a new one when a face is given.
Task<InviteUpkeep> resetMainInvite(db::Executor& db, signal::SignalSession& session, std::optional<InviteFace> face,
                                   FcPkOf fcPkOf);
// The decoy identity's upkeep: its dates are back-dated and jittered. Answers
// its current main invite; throws StateError when none remains.
Task<InviteRow> keepDecoyInvite(db::Executor& db, signal::SignalSession& session, std::int64_t bornMs,
                                std::optional<InviteFace> face, FcPkOf fcPkOf, bool fresh,
                                std::optional<std::int64_t> everydayMadeMs,
                                std::optional<InviteRandom> random = std::nullopt);
// a + floor(unit × (b − a)) when a < b, else b.
std::int64_t between(const InviteRandom& random, std::int64_t a, std::int64_t b);

// --- At an own invite (the inviter's side) ---

struct InviteArrival {
  int slot = 0;
  InviteRow row;
  std::string senderKey;  // 64 hex digits, or ""
};

// The sealed-hello key the core gives for (slot, the sender's 32-byte key in hex).
using HelloKeyOf = std::function<std::string(int slot, const std::string& xHex)>;

// Whether a pre-key message (without its kind byte) was made for exactly this
// invite: version 4 or more, a 33-byte sender key whose sealed-hello key is the
// relay sender key, and the invite's own pre-key ids.
bool inviteOpenerHolds(const signal::VelmoSignal& lib, const InviteArrival& arrival, ByteView message,
                       const HelloKeyOf& helloKeyOf);

// The 32-byte pair seed an opener's first envelope carries, checked against its
// face signature when it names a sender Ed25519 key; none otherwise.
std::optional<Bytes> inviteOpenerSeed(const messaging::UnwrappedMessage& envelope, ByteView openerIdentityKey,
                                      const std::string& inviteIdHex);

}  // namespace velmo::contacts
