#pragma once
// Reading the options of a poll.
#include <optional>
#include <string>
#include <vector>

namespace velmo::db {

// The option texts of a valid poll (2 to 12 texts of 1 to 100 characters), or none.
std::optional<std::vector<std::string>> pollOptions(const std::string& json);

}  // namespace velmo::db
