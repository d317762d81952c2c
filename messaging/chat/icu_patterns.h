#pragma once
// Regular expressions of the text tools, on ICU's engine (the standard
// library's has no look-behind and recurses per character). A pattern is
// compiled once and kept; matchers are made per call, so patterns may be used
// from any thread. ICU matches over UTF-16, so offsets here count UTF-16 units.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

namespace velmo::messaging::chat_text {

class IcuPattern {
 public:
  // flags: UREGEX_CASE_INSENSITIVE, UREGEX_DOTALL, ... A pattern that does not
  // compile is a fault of this program, and aborts at first use.
  IcuPattern(const char16_t* pattern, std::uint32_t flags = 0);
  ~IcuPattern();
  IcuPattern(const IcuPattern&) = delete;
  IcuPattern& operator=(const IcuPattern&) = delete;

  // A matcher over `input`, which must outlive it.
  std::unique_ptr<icu::RegexMatcher> over(const icu::UnicodeString& input) const;
  // Whether the pattern matches the whole input.
  bool whole(const icu::UnicodeString& input) const;
  // Whether the pattern matches anywhere in the input.
  bool anywhere(const icu::UnicodeString& input) const;

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// The white space of the text rules: tab, line feed, vertical tab, form feed,
// carriage return, space, no-break space and the Unicode space separators,
// line and paragraph separators and the byte-order mark.
bool isSpace(char16_t c);
// Whitespace runs replaced by one space, the ends trimmed.
icu::UnicodeString collapseSpaces(const icu::UnicodeString& s);
// The first n UTF-16 units, one fewer when the cut would split a surrogate pair.
icu::UnicodeString headUnits(const icu::UnicodeString& s, int n);

icu::UnicodeString u16(std::string_view utf8);
std::string u8(const icu::UnicodeString& s);

}  // namespace velmo::messaging::chat_text
