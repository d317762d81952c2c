#pragma once
// A strict JSON reader for envelopes (RFC 8259: valid UTF-8, no raw control
// characters in strings, paired surrogates, finite numbers), much quicker on
// long strings than the general library's reader, with a nesting limit.
// Values come out as the library's values, numbers typed as it types them
// (non-negative integers unsigned, negative ones signed, others floating);
// of a repeated key the last value counts.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmo::messaging {

inline constexpr int kJsonMaxDepth = 128;

// The value of the whole text, or none when it is not one JSON value or nests
// arrays and objects deeper than maxDepth.
std::optional<nlohmann::json> readJson(std::string_view text, int maxDepth = kJsonMaxDepth);

// The length of a valid UTF-8 sequence at s[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i);

}  // namespace velmo::messaging
