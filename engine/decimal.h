#pragma once
// Whole numbers in the core's plain-text answers: an optional minus sign and
// at most 18 characters of decimal digits, so the value always fits in 64 bits.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::engine {

inline std::optional<std::int64_t> decimalOf(std::string_view w) {
  if (w.empty() || w.size() > 18) return std::nullopt;
  std::size_t i = w[0] == '-' ? 1 : 0;
  if (i == w.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < w.size(); ++i) {
    if (w[i] < '0' || w[i] > '9') return std::nullopt;
    v = v * 10 + (w[i] - '0');
  }
  return w[0] == '-' ? -v : v;
}

}  // namespace velmo::engine
