// The lit spans of a shown text: the query's matches in it (as the search
// index folds both), cut around the first match for a snippet. The text is a
// stored message (a peer's words): any bytes, any length.
#include <string>
#include <tuple>
#include <vector>

#include "app/db/search.h"
#include "runtime/utf8.h"
#include "screens/search_model.h"

namespace velmo::screens {

std::string shownText(const std::string& text) {
  return rt::isValidUtf8(text) ? text : rt::toUtf8(rt::toUtf32(text));
}

std::vector<LitSpan> litSpans(const std::string& textIn, const std::string& query, bool snippetCut) {
  // A text that is not valid UTF-8 is shown with each bad byte read as the
  // character of its value, so the match ranges and the cuts count the same
  // characters.
  std::string text = shownText(textIn);
  std::vector<db::MatchRange> ranges = db::matchRanges(text, query);
  if (snippetCut) std::tie(text, ranges) = db::snippet(text, ranges);
  // The ranges count UTF-16 units; the spans cut the UTF-8 text.
  const auto units = static_cast<std::int64_t>(rt::utf16Length(text));
  std::vector<LitSpan> out;
  std::int64_t done = 0;
  auto bytes = [&](std::int64_t u) { return rt::byteOffsetOf(text, static_cast<std::size_t>(u)); };
  for (const auto& [s, e] : ranges) {
    if (s < done || e > units || e <= s) continue;
    if (s > done) out.push_back({text.substr(bytes(done), bytes(s) - bytes(done)), false});
    out.push_back({text.substr(bytes(s), bytes(e) - bytes(s)), true});
    done = e;
  }
  if (done < units || out.empty()) out.push_back({text.substr(bytes(done)), false});
  return out;
}

}  // namespace velmo::screens
