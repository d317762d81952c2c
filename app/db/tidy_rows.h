#pragma once
// The deferred tidy owed by a container database (its router row "tidy_owed",
// set when a chat moved or was removed): the message search index is merged
// (a failure is noted and skipped), the file is vacuumed and the mark cleared.
// Unlike the quiet tidy after each open, a failed vacuum is the caller's to
// handle, so that it can wait before trying again.
#include "app/db/sql.h"

namespace velmo::db {

// True when a tidy was owed and done.
Task<bool> tidyIfOwed(Database& db);

}  // namespace velmo::db
