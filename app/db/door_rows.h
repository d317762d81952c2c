#pragma once
// The contact rows' serving identities: which peers an identity other than
// the main one serves, and the identity of one peer's row; an identity retired.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/db/sql.h"
#include "runtime/task.h"

namespace velmo::db {

// (wrem id, ident) of every contact whose ident is neither 0 nor NULL.
Task<std::vector<std::pair<std::string, std::int64_t>>> doorServedPeers(Executor& ex);
// The ident of the peer's contact row (NULL reads as 0); none when there is no row.
Task<std::optional<std::int64_t>> doorIdentOf(Executor& ex, std::string peer);
// Sets the identity row's retired_at.
Task<void> retireIdentity(Executor& ex, std::int64_t ident, std::int64_t at);

}  // namespace velmo::db
