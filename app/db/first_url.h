#pragma once
// Finding the first link in a message text.
#include <optional>
#include <string>

namespace velmo::db {

// The first link of a text ("scheme://…" up to the next space, trailing
// punctuation dropped, the scheme lower-cased), or none.
std::optional<std::string> firstUrl(const std::string& text);

}  // namespace velmo::db
