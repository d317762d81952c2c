#pragma once
// Hex and base64 forms of bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::rt {

std::string toHex(std::span<const std::uint8_t> b);  // lower case
// Accepts upper and lower case; none for odd length or a non-digit.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view s);

enum class Base64 { standard, standardNoPad, url, urlNoPad };
std::string toBase64(std::span<const std::uint8_t> b, Base64 form = Base64::standard);
// Strict for the given form; none for anything else.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view s, Base64 form = Base64::standard);

inline std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace velmo::rt
