#pragma once
// Diagnostic lines of the vault and lock code: composed on failure paths and
// handed to the database core's debug sink (which drops them unless a test or a
// developer build listens). They never carry keys, PINs or message text.
#include <exception>
#include <string>

#include "app/db/common.h"
#include "runtime/task.h"

namespace velmo::vault {

inline void note(const std::string& line) { db::note(line); }
// The error's type, for the "(type)" of a line.
inline std::string errType(std::exception_ptr e) { return db::errorType(e); }
inline std::string errType() { return db::errorType(std::current_exception()); }
// The error's text.
inline std::string errorText(std::exception_ptr e) { return db::errorMessage(e); }

}  // namespace velmo::vault
