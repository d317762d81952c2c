#pragma once
// The heal records of a container database: the replay guard of heal nonces
// (`heal_nonces`, kept 17 days, per identity number), the issue hour of the
// newest heal taken from each contact (`contacts.heal_last`, never moving
// back), the heal lines shown in a conversation (`heal_lines`, a held line
// keeps sending to the peer back) and the start of a resend after a restored
// heal. The tables themselves are made and upgraded by healTables and
// healTablesAtOpen (schema.h); the hold readers are healHoldOf, healLinesOf,
// dropHealHold (contact_rows.h) and healHeldPeers (outbox_rows.h).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/db/sql.h"

namespace velmo::db {

// Rows this old or older leave the replay guard.
inline constexpr std::int64_t kHealNonceKeepMs = 1'468'800'000;  // 17 days

// The kinds of a heal line.
inline constexpr int kHealLineRestored = 1;  // the peer set the app up again
inline constexpr int kHealLineRenewed = 2;   // the peer started a new secure session

// Drops the nonces 17 days old or older, then lists the nonce (base64 of the
// bytes) for the identity; false when it was listed already. Raises on
// database failure.
Task<bool> noteHealNonce(Executor& ex, int ident, std::span<const std::uint8_t> nonce, std::int64_t nowMs, std::string_view peer);

// Sets the peer's heal_last to the hour unless it holds a later one. Raises on
// database failure.
Task<void> keepLastHeal(Executor& ex, std::string_view peer, std::int64_t hour);
// The peer's heal_last; none without a row or a value.
Task<std::optional<std::int64_t>> lastHealOf(Executor& ex, std::string_view peer);

// Adds a heal line; raises on database failure.
Task<void> addHealLine(Executor& ex, std::string_view peer, std::int64_t at, int kind, bool held = false);

// The first hour (a multiple of 24) of the UTC day of the newest incoming
// one-to-one message of the peer, or of fallbackMs when there is none.
Task<std::int64_t> healSinceFor(Executor& ex, std::string_view peer, std::int64_t fallbackMs);

// The day's first hour of a time in ms.
std::int64_t healDayHour(std::int64_t ms);

}  // namespace velmo::db
