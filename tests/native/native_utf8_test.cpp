// The native libraries' UTF-8 check, on the edges of each sequence length.
#include "native/common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NativeUtf8, StrictOnEverySequenceEdge) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC2\x80", true},              // U+0080, the first two-byte character
      {"\xDF\xBF", true},              // U+07FF
      {"\xE0\xA0\x80", true},          // U+0800
      {"\xED\x9F\xBF", true},          // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", true},          // U+E000, just above them
      {"\xF0\x90\x80\x80", true},      // U+10000
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xC0\x80", false},             // overlong NUL
      {"\xC1\xBF", false},             // overlong two-byte form
      {"\xE0\x9F\xBF", false},         // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},     // overlong four-byte form
      {"\xED\xA0\x80", false},         // U+D800, a surrogate
      {"\xED\xBF\xBF", false},         // U+DFFF
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xF5\x80\x80\x80", false},     // no such lead byte
      {"\x80", false},                 // a stray continuation byte
      {"\xE2\x82", false},             // cut short at the end
      {"\xE2\x28\xA1", false},         // a continuation that is not one
      {std::string("a\0b", 3), true},  // NUL is a character here; callers refuse it where they must
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmo::native::validUtf8(c.text), c.valid) << testing::PrintToString(c.text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.text.data());
    EXPECT_EQ(velmo::native::validUtf8(bytes, c.text.size()), c.valid);
  }
}

}  // namespace
