#include "messaging/chat/icu_patterns.h"

#include <cstdio>
#include <cstdlib>

namespace velmo::messaging::chat_text {

IcuPattern::IcuPattern(const char16_t* pattern, std::uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse{};
  pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, parse, status));
  if (U_FAILURE(status) || !pattern_) {
    std::fprintf(stderr, "text pattern does not compile: %s at %d\n", u_errorName(status), parse.offset);
    std::abort();
  }
}

IcuPattern::~IcuPattern() = default;

std::unique_ptr<icu::RegexMatcher> IcuPattern::over(const icu::UnicodeString& input) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
  if (U_FAILURE(status)) return nullptr;
  return m;
}

bool IcuPattern::whole(const icu::UnicodeString& input) const {
  auto m = over(input);
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool hit = m->matches(status);
  return U_SUCCESS(status) && hit;
}

bool IcuPattern::anywhere(const icu::UnicodeString& input) const {
  auto m = over(input);
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool hit = m->find(0, status);
  return U_SUCCESS(status) && hit;
}

bool isSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

icu::UnicodeString collapseSpaces(const icu::UnicodeString& s) {
  icu::UnicodeString out;
  bool gap = false;
  for (int i = 0; i < s.length(); ++i) {
    const char16_t c = s.charAt(i);
    if (isSpace(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.isEmpty()) out.append(char16_t(' '));
    gap = false;
    out.append(c);
  }
  return out;
}

icu::UnicodeString headUnits(const icu::UnicodeString& s, int n) {
  if (s.length() <= n) return s;
  if (n > 0 && U16_IS_LEAD(s.charAt(n - 1)) && U16_IS_TRAIL(s.charAt(n))) --n;
  return icu::UnicodeString(s, 0, n);
}

icu::UnicodeString u16(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), std::int32_t(utf8.size())));
}

std::string u8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace velmo::messaging::chat_text
