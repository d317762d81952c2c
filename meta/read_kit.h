#pragma once
// Helpers the format readers share: cleaning texts taken from files, byte
// tests, integers at offsets, the lines of `also`, and the report conventions
// (the first block in file order that supplies a field wins).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meta/meta_reader.h"

namespace velmo::loc {
class AppLocalizations;
}

namespace velmo::meta::kit {

using Bytes = std::span<const std::uint8_t>;

inline std::string_view chars(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
inline Bytes bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Appends one code point as UTF-8.
void putUtf8(std::string& out, char32_t cp);
// Latin-1 bytes as UTF-8.
std::string latin1(std::string_view s);
// UTF-8, malformed sequences replaced by U+FFFD.
std::string utf8Lenient(std::string_view s);
// A UTF-8 text without U+0000..U+001F and without white space at either end;
// absent when nothing is left.
std::optional<std::string> clean(std::string_view utf8);
// The same for Latin-1 bytes.
inline std::optional<std::string> cleanLatin1(std::string_view s) { return clean(latin1(s)); }

bool allZero(Bytes b);
bool startsWith(Bytes b, std::string_view prefix);
inline bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}
std::string tag4(Bytes b, std::size_t at);  // four bytes as characters
std::uint16_t be16(Bytes b, std::size_t at);
std::uint32_t be32(Bytes b, std::size_t at);
std::uint16_t le16(Bytes b, std::size_t at);
std::uint32_t le32(Bytes b, std::size_t at);

// The four digital-source-type terms that mark AI-made media.
bool hasAiSourceType(std::string_view text);

// The catalogue the lines of `also` come from: the current one on the interface
// thread, the English one elsewhere (a worker starts with English).
const loc::AppLocalizations& lines();

// Report conventions: fill an absent field, keep a present one.
inline void fill(std::optional<std::string>& field, const std::optional<std::string>& v) {
  if (!field && v) field = v;
}
inline void fill(std::optional<double>& field, const std::optional<double>& v) {
  if (!field && v) field = v;
}

}  // namespace velmo::meta::kit
