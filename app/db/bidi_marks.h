#pragma once
// Bidirectional marks in message texts.
#include <string>

namespace velmo::db {

// The text without its bidirectional marks and embeddings (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069); other bytes stay as they are.
std::string unmarked(const std::string& text);

}  // namespace velmo::db
