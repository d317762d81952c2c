#pragma once
// The peer lists that opening an arrival tries in order, as ids alone (the
// same selections as the contact and request lists, without their columns).
#include <string>
#include <vector>

#include "app/db/sql.h"

namespace velmo::db {

// Accepted contacts, most recently seen first.
Task<std::vector<std::string>> acceptedIdsBySeen(Executor& ex);
// Pending message requests (not accepted, not blocked, not archived), most recently seen first.
Task<std::vector<std::string>> pendingIdsBySeen(Executor& ex);

}  // namespace velmo::db
