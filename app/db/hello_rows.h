#pragma once
// The hello rows of a container database: the `hellos` table's ways "want"
// (owed), "out" (sent, under the own new invite's id), "in" (received,
// waiting for accept) and "open", and the seen list `hello_seen` of hellos
// already taken, kept 16 days. Keys are the peer's identity key as 66
// lower-case hex digits; invite ids 32 lower-case hex digits. Times in ms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/sql.h"

namespace velmo::db {

inline constexpr std::int64_t kHelloSeenKeepMs = 1'382'400'000;  // 16 days
inline constexpr std::int64_t kHelloOwedKeepMs = 604'800'000;    // 7 days
inline constexpr const char* kNoInviteId = "00000000000000000000000000000000";

// Whether the hash is listed for the slot, after the rows older than 16 days left.
Task<bool> helloSeen(Executor& ex, int ident, std::string_view hash, std::int64_t now);
// Lists the hash; a row already there stays as it is.
Task<void> noteHelloSeen(Executor& ex, int ident, std::string_view hash, std::int64_t now);

struct OwedHello {
  std::string peer;
  std::string inviteId;  // the peer's invite it answers, or kNoInviteId
  std::string fc;        // the peer's first-contact key from its link
  std::int64_t at = 0;
};
// Owed hellos of the slot, oldest first.
Task<std::vector<OwedHello>> owedHellos(Executor& ex, int ident);
// Drops owed hellos noted before the time; how many went.
Task<std::int64_t> dropOwedBefore(Executor& ex, int ident, std::int64_t before);
Task<void> dropOwed(Executor& ex, int ident, std::string_view peer, std::string_view inviteId);

// A sent hello under the own new invite's id (replacing).
Task<void> putSentHello(Executor& ex, int ident, std::string_view peer, std::string_view inviteId,
                        std::string_view fc, std::int64_t now);
Task<void> dropSentOfInvite(Executor& ex, int ident, std::string_view inviteId);

// The own invite ids of the hellos sent to the peer.
Task<std::vector<std::string>> sentHelloInvites(Executor& ex, int ident, std::string_view peer);
// Drops every hello row of the peer, whatever its way.
Task<void> dropHelloRowsOf(Executor& ex, int ident, std::string_view peer);

// The invite id of the peer's "open" row (a session opened from its invite), or none.
Task<std::optional<std::string>> openedInviteOf(Executor& ex, int ident, std::string_view peer);
Task<void> dropOpened(Executor& ex, int ident, std::string_view peer);

// Whether a row of the way exists for the peer (any invite id).
Task<bool> hasHelloRow(Executor& ex, int ident, std::string_view way, std::string_view peer);
// A received hello waiting for accept (replacing).
Task<void> putWaitingHello(Executor& ex, int ident, std::string_view peer, std::string_view inviteId,
                           const Blob& frame, std::int64_t now);
// The frame of the newest waiting hello of the peer, or none.
Task<std::optional<Blob>> waitingHello(Executor& ex, int ident, std::string_view peer);
// Drops the peer's waiting and owed hellos.
Task<void> dropWaitingAndOwed(Executor& ex, int ident, std::string_view peer);

// What hellos read of a contact row.
struct HelloContact {
  bool accepted = false;
  bool blocked = false;
  std::string ikey;  // 66 hex digits, or empty
  std::string xpub;
  int ident = 0;
  bool backPaired = false;
};
Task<std::optional<HelloContact>> helloContactOf(Executor& ex, std::string_view id);

}  // namespace velmo::db
