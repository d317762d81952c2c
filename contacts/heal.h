#pragma once
// The heal: a signed "VHB1" frame with which a peer whose session with us
// broke (or who set the app up again from a backup) offers a fresh pre-key
// bundle, the control message that carries it ({"wrem_ctl":"heal","b":...}),
// and the check that decides whether a parsed heal may be taken. The replay
// guard and the records kept about heals are in app/db/heal_rows.h.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "contacts/frame.h"
#include "runtime/task.h"

namespace velmo::contacts {

// Largest "b" member a heal message may carry.
inline constexpr std::size_t kHealWireMax = 4096;

// The fields of a heal frame before its signature.
struct HealFields {
  std::uint32_t issueHour = 0;       // hours since the epoch of the sending time
  Bytes nonce;                       // 16 random bytes
  Bytes from;                        // sender's identity key, 33
  Bytes to;                          // recipient's identity key as the sender holds it, 33
  std::optional<std::int64_t> since;  // resend start in hours, a multiple of 24; flag 1 when given
  Bytes block;                       // bundleBlock for device 1
};

// magic "VHB1", version 1, restored flag, issue hour, nonce, from, to, since
// (0 without), block. Throws std::invalid_argument naming the field: "since"
// ("since: a whole day in unix hours") first, then the lengths of need().
Bytes vhb1Body(const HealFields& f);

// A signed heal frame of the session's identity for theirIdentity: the
// session's current signed pre-key and a one-time post-quantum pre-key made
// for the heal, with a fresh nonce. Raises the argument errors of vhb1Body
// before any key is made, std::runtime_error when a pre-key record is gone,
// and the library's errors.
rt::Task<Bytes> makeHeal(signal::SignalSession& session, std::int64_t nowMs, Bytes theirIdentity,
                         std::optional<std::int64_t> since);

// 4 bytes, high byte first, of the low 32 bits.
Bytes u32Bytes(std::uint64_t value);

// {"wrem_ctl":"heal","b":<standard base64 with padding>}.
std::string healWire(ByteView frame);
// The frame of a heal message, or none (not JSON, not a heal, "b" missing,
// longer than kHealWireMax or not base64). Never throws.
std::optional<Bytes> healOfWire(std::string_view text);

// Why a parsed heal is not taken, in the order of the checks.
enum class HealRefused { notTheirs, notMine, device, stale, older };
std::string_view nameOf(HealRefused r);
std::string textOf(HealRefused r);  // "HealRefused.stale"

// The first failing check, or none when the heal may be taken: "from" is the
// key we hold for the peer (notTheirs); "to" is our own key (notMine); the
// block is device 1 and its bundle is on the sender's key (device); the issue
// hour lies within h-360 .. h+24 of now (stale); it is not before the hour of
// a known restore cut nor before the last heal taken from the peer (older).
std::optional<HealRefused> checkHeal(const signal::LsHeal& heal, ByteView theirIdentity,
                                     std::optional<std::int64_t> lastHeal, ByteView myIdentity,
                                     std::int64_t nowMs, std::optional<std::int64_t> restoreCut);

// When this device last restored a backup (ms): the preference "restore.cut",
// written by the restore; none when unset or unreadable.
rt::Task<std::optional<std::int64_t>> restoredAt();

// A contact counts as running an older app when its caps are missing or blank.
bool olderVelmo(const std::optional<std::string>& caps);

}  // namespace velmo::contacts
