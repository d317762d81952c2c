#pragma once
// The user's take-backs (unsends and edits) of the last 16 days, kept so that
// they can be sent again to a peer or member who restored a backup, and the
// count of a sender's pending file fetches.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/sql.h"

namespace velmo::db {

struct Taken {
  std::int64_t at = 0;
  std::optional<std::string> group;
  std::string kind;
  std::string uid;
};

// Forgets take-backs older than 16 days, drops the uid's edit note when an
// unsend comes, then records the take-back (peer for a one-to-one chat, group
// for a group).
Task<void> noteTaken(Executor& ex, std::string_view uid, std::string_view kind, std::int64_t at,
                     std::optional<std::string_view> peer, std::optional<std::string_view> group);
// The take-backs to the peer since the time (with no peer: those of groups), oldest first.
Task<std::vector<Taken>> takenSince(Executor& ex, std::int64_t since, std::optional<std::string_view> peer);
// How many file fetches from the sender exist for other uids than the given one.
Task<std::int64_t> fetchesFrom(Executor& ex, std::string_view sender, std::string_view uid);

}  // namespace velmo::db
