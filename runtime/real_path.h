#pragma once
// Resolving links: the real path of an entry, for the checks that a path stays
// inside a folder with its links followed.
#include <optional>
#include <string>

namespace velmo::rt {

// The real path of an existing entry (links resolved), or none.
std::optional<std::string> realPath(const std::string& path);

}  // namespace velmo::rt
