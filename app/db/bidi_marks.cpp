#include "app/db/bidi_marks.h"

#include "runtime/utf8.h"

namespace velmo::db {

std::string unmarked(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    // A byte that does not begin a whole character stands for itself (and is
    // kept), so invalid bytes never swallow the characters after them.
    const char32_t cp = rt::nextCodePoint(text, i);
    const bool mark = cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                      (cp >= 0x2066 && cp <= 0x2069);
    if (!mark) out.append(text, start, i - start);
  }
  return out;
}

}  // namespace velmo::db
