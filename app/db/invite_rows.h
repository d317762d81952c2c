#pragma once
// Invite rows: the invites an identity handed out (one row per identity and
// invite id, with the signed frames), the first-main-invite mark, and the
// hellos rows the invites read and write (the opener's "open" row, the "out"
// and "pair" rows that lend an invite, old "in" rows).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "runtime/task.h"

namespace velmo::db {

struct InviteRow {
  std::int64_t ident = 0;
  std::string id;    // 32 lower-case hex digits
  std::string kind;  // "main", "one_time" or "roster"
  std::int64_t issued = 0;
  std::int64_t expires = 0;
  std::optional<std::int64_t> usedAt;
  std::optional<std::int64_t> retiredAt;
  std::optional<std::int64_t> spkId;
  std::optional<std::int64_t> kyberId;
  std::optional<std::int64_t> ecId;
  Blob link;
  std::optional<Blob> qr;
  bool neverExpires = false;

  bool oneTime() const { return kind == "one_time"; }
  // Spent, or more than 24 hours past its expires hour (a never-expiring row is neither).
  bool spent() const { return usedAt.has_value(); }
  bool pastExpiry(std::int64_t hour) const { return !neverExpires && expires + 24 < hour; }
  // Reads a row of the invites table; throws std::invalid_argument for a row of the wrong shape.
  static InviteRow of(const Row& row);
};

inline constexpr const char* kInviteMain = "main";
inline constexpr const char* kInviteOneTime = "one_time";
inline constexpr const char* kInviteRoster = "roster";

// The identity's rows (of one kind when given), oldest issued hour first.
Task<std::vector<InviteRow>> invitesOf(Executor& ex, std::int64_t ident, std::optional<std::string> kind = std::nullopt);
Task<std::optional<InviteRow>> inviteOf(Executor& ex, std::int64_t ident, std::string id);
// The newest unretired "main" row.
Task<std::optional<InviteRow>> currentMainInvite(Executor& ex, std::int64_t ident);
Task<void> insertInvite(Executor& ex, const InviteRow& row);
Task<void> retireInvites(Executor& ex, std::int64_t ident, std::vector<std::string> ids, std::int64_t at);
Task<void> markInviteUsed(Executor& ex, std::int64_t ident, std::string id, std::int64_t at);
Task<void> deleteInviteRow(Executor& ex, std::int64_t ident, std::string id);
Task<void> deleteFcKey(Executor& ex, std::int64_t ident, std::string inviteId);

// The first-main-invite mark (signal_meta): "vin4_main_made", or "i<n>:vin4_main_made".
std::string mainMadeKey(std::int64_t ident);
Task<std::optional<std::int64_t>> mainMadeAt(Executor& ex, std::int64_t ident);
// Written once; a later call changes nothing.
Task<void> noteMainMade(Executor& ex, std::int64_t ident, std::int64_t ms);

// --- hellos rows ---
struct OpenRow {
  std::string peer;  // the inviter's identity key, 66 hex digits
  std::string inviteId;
  std::string fc;
  std::int64_t at = 0;
  bool once = false;
  std::optional<std::int64_t> wentAt;
};
// The opener's "open" rows of identity 0 for a peer key, replaced by one.
Task<void> replaceOpenRow(Executor& ex, const OpenRow& row);
Task<std::optional<OpenRow>> openRowOf(Executor& ex, std::int64_t ident, std::string peer);
Task<void> setOpenWentAt(Executor& ex, std::int64_t ident, std::string peer, std::string inviteId, std::int64_t at);
// Whether a hellos row of this way and invite id exists; the peers of such rows.
Task<std::vector<std::string>> helloPeersOf(Executor& ex, std::int64_t ident, std::string way, std::string inviteId);
Task<std::set<std::string>> helloInviteIds(Executor& ex, std::int64_t ident, std::string way);
Task<void> deleteHellos(Executor& ex, std::int64_t ident, std::string way, std::string inviteId);
// Deletes the "in" rows (any identity) older than `before`.
Task<void> dropOldInHellos(Executor& ex, std::int64_t before);

}  // namespace velmo::db
