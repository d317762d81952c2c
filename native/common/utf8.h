#pragma once
// The UTF-8 check of the native libraries' texts.
#include <cstddef>
#include <string_view>

namespace velmo::native {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s);
inline bool validUtf8(const unsigned char* p, std::size_t n) {
  return validUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
}

}  // namespace velmo::native
