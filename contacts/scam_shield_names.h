#pragma once
// Telling a near copy from the real thing: a sender id that imitates a contact,
// and a host name that imitates a well-known site. Pure functions over UTF-16
// text (ICU UnicodeString); "character" means one UTF-16 unit unless a
// function walks code points.
#include <unicode/unistr.h>

#include <string_view>
#include <vector>

namespace velmo::contacts::shield {

// The comparison form of a name, id or host part: full lower-casing, look-alike
// letters of other scripts and digits 0/1 replaced by the Latin letters they
// imitate, accents dropped ("ß" becomes "ss"), white space runs made one space
// and the ends trimmed.
icu::UnicodeString normaliseName(const icu::UnicodeString& text);

// The Levenshtein distance over UTF-16 units, except that strings whose lengths
// differ by more than 2 give 3 at once.
int editDistance(const icu::UnicodeString& a, const icu::UnicodeString& b);

// Whether one dot-separated label mixes Latin with Greek or Cyrillic letters.
bool mixedScript(const icu::UnicodeString& host);

// Whether a host name written in a message imitates a well-known site.
bool lookalikeHost(const icu::UnicodeString& host);

// The well-known registrable domains, and the genuine neighbours that resemble
// them but are never flagged.
const std::vector<std::u16string_view>& wellKnownDomains();
const std::vector<std::u16string_view>& genuineNeighbours();

// A host name written in a text: [start, end) of the name itself (after any
// "http://", "https://" or "www." in front of it).
struct HostSpan {
  int start = 0;
  int end = 0;
};

// The host names of a text, in order, as the global search of
//   (?:https?://|www\.)?([\p{L}\p{N}][\p{L}\p{N}-]*(?:\.[\p{L}\p{N}-]+)+)
// finds them (the spans of group 1), in one linear pass: the pattern itself
// backtracks quadratically over long runs of letters or hyphens without a dot.
// `each` is called with every span in order and returns false to stop.
template <class Each>
void eachHost(const icu::UnicodeString& text, Each&& each);

namespace detail {
// The end of the run of letters, digits and hyphens starting at each unit
// (0 where the unit is none of them; surrogate pairs count as one letter).
std::vector<int> runEnds(const icu::UnicodeString& text);
bool letterOrDigitAt(const icu::UnicodeString& text, int i);
int groupEnd(const icu::UnicodeString& text, const std::vector<int>& runs, int p);
int prefixLength(const icu::UnicodeString& text, int p);
}  // namespace detail

template <class Each>
void eachHost(const icu::UnicodeString& text, Each&& each) {
  const std::vector<int> runs = detail::runEnds(text);
  const char16_t* t = text.getBuffer();
  const int n = text.length();
  int p = 0;
  while (p < n) {
    const int pre = detail::prefixLength(text, p);
    int start = p + pre;
    int end = pre ? detail::groupEnd(text, runs, start) : -1;
    if (end < 0) {
      start = p;
      end = detail::groupEnd(text, runs, p);
    }
    if (end >= 0) {
      if (!each(HostSpan{start, end})) return;
      p = end;
      continue;
    }
    p += U16_IS_LEAD(t[p]) && p + 1 < n && U16_IS_TRAIL(t[p + 1]) ? 2 : 1;
  }
}

}  // namespace velmo::contacts::shield
