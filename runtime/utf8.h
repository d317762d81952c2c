#pragma once
// UTF-8 checks, code points, and the UTF-16 offsets that some formats count in.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmo::rt {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s);

class Utf8Error : public std::runtime_error {
 public:
  Utf8Error() : std::runtime_error("FormatException: malformed UTF-8") {}
};

}  // namespace velmo::rt

namespace velmo::rt {

// Length in UTF-16 code units (astral characters count two). Input must be valid UTF-8.
std::size_t utf16Length(std::string_view s);
// The UTF-16 offset of a UTF-8 byte offset (clamped to the text), and back. A UTF-16
// offset inside a surrogate pair maps to the start of its character.
std::size_t utf16OffsetOf(std::string_view s, std::size_t byteOffset);
std::size_t byteOffsetOf(std::string_view s, std::size_t utf16Offset);

// Code points. Reading is lenient: a byte that does not begin a complete
// sequence (a lead byte and its continuation bytes) stands for itself, as one
// code point of its byte value.
char32_t nextCodePoint(std::string_view s, std::size_t& i);  // reads at i, moves i past it
std::size_t codePointCount(std::string_view s);
std::u32string toUtf32(std::string_view s);
// Writes code points as UTF-8 (the plain encoding; the caller gives valid ones).
void appendUtf8(std::string& out, char32_t cp);
std::string toUtf8(std::u32string_view s);

}  // namespace velmo::rt
