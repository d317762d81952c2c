#pragma once
// Rows of the gone list and the restore-undo notes.
#include <optional>
#include <string_view>

#include "app/db/sql.h"

namespace velmo::db {

// Records deleted incoming messages in the gone list (see the delete rows).
Task<void> noteGone(Executor& ex, const Rows& rows, bool burned = false);
// Drops restore-undo notes; logs and never fails.
Task<void> dropTaken(Executor& ex, std::optional<std::string_view> uid, std::optional<std::string_view> peer,
                     std::optional<std::string_view> group);

}  // namespace velmo::db
