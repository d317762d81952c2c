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
