#pragma once
// The marking of in-chat search matches inside a bubble's text, and the
// decoration of the bubble that holds the current match. Matches are found on
// the Unicode case folding of the text and the query (so "İstanbul" and
// "istanbul" differ only in case), and every match is marked on the unchanged
// text through a map from the folded text back to it, so a letter whose
// folding is longer than itself never shifts the marks. Accents stay
// significant. The chat screens' search uses the same matcher.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/basic.h"
#include "ui/paint.h"
#include "ui/text.h"

namespace velmo::controls {

// One match on the unchanged text, in UTF-8 bytes: [start, end).
struct SearchHit {
  std::size_t start = 0, end = 0;
  bool operator==(const SearchHit&) const = default;
};
// Every non-overlapping match of query in text, from the start; none for an
// empty query (or one that folds to nothing).
std::vector<SearchHit> searchMatches(std::string_view text, std::string_view query);
// Whether searchMatches would find anything, folding the query once: a text
// whose folding does not hold the query's is turned down without the map.
// The folding of a text, kept to be asked again by the next query.
struct SearchFolding {
  std::u16string folded;
  bool grew = false;  // a letter folded into more units than it had
};
SearchFolding searchFolding(std::string_view text);
struct SearchQuery {
  explicit SearchQuery(std::string_view query);
  bool empty() const;
  bool findsIn(std::string_view text) const;
  // The same answer over the text's kept folding.
  bool findsIn(std::string_view text, const SearchFolding& folding) const;
  std::string query;
  std::u16string folded;
};

// A run of the text, marked or plain.
struct LitRun {
  std::string text;
  bool marked = false;
  bool operator==(const LitRun&) const = default;
};
// The runs that show text with every match marked: plain runs between the
// matches (left out when empty), each match in its own case, and a final
// plain run with the rest (possibly empty). An empty query gives one plain run.
std::vector<LitRun> searchRuns(std::string_view text, std::string_view query);

// The runs as spans: a match in stronger type on an accent highlight (on the
// accent's contrast tone when the text lies on an own, accent-filled bubble).
// Spans carry no cursor of their own: what lies under them decides.
std::vector<ui::TextSpan> searchLit(std::string_view text, std::string_view query, bool onAccent);

// The soft accent glow around the bubble of the current match (empty for
// every other bubble), and its thin accent border.
std::vector<ui::BoxShadow> searchGlow(bool current);
std::optional<ui::Border> searchRing(bool current);

}  // namespace velmo::controls
