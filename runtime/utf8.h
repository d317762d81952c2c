#pragma once
// UTF-8 checks and the UTF-16 offsets that some formats count in.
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

}  // namespace velmo::rt
