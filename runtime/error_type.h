#pragma once
// The short type name of an error, as answers, refusals, notes and trace lines
// name it: "DbError" for velmo::db::DbError (no namespaces, no template
// arguments).
#include <exception>
#include <string>

namespace velmo::rt {

std::string errorTypeName(const std::exception& e);
// The same for any thrown value: its type's short name ("Object" when the type
// is unknown), "Null" for no error.
std::string errorTypeName(std::exception_ptr e);

}  // namespace velmo::rt
