#pragma once
// Message search: folding, the index text of a message, the FTS5 match
// expression of a typed query, the kinds, match ranges and snippets.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/db/sql.h"
#include "runtime/notifier.h"

namespace velmo::db {

enum class SearchKind { all, photos, videos, files, links };

struct FillProgress {
  std::int64_t at = 0;
  std::int64_t to = 0;
  bool operator==(const FillProgress& o) const { return at == o.at && to == o.to; }
};

// The process-wide progress of the search index fill (the sum of the everyday
// and the vault database's progress).
rt::ValueNotifier<FillProgress>& searchFill();

// The search-folded text of one code point (may be empty or longer).
std::u32string foldRune(char32_t cp);
bool inSpacedRange(char32_t cp);
std::string indexText(const std::string& text);
std::string searchBody(const Row& row);
std::vector<std::string> queryTerms(const std::string& typed);
bool wordy(char32_t cp);
std::optional<std::string> ftsMatch(const std::string& typed);
std::string kindWhere(SearchKind kind);

using MatchRange = std::pair<std::int64_t, std::int64_t>;
std::vector<MatchRange> matchRanges(const std::string& shown, const std::string& typed);
std::pair<std::string, std::vector<MatchRange>> snippet(const std::string& text, const std::vector<MatchRange>& ranges);

// Index rows.
Task<void> indexSearchRow(Executor& ex, std::int64_t id, const Row& row);
void indexSearchRowIn(std::vector<Stmt>& batch, std::int64_t id, const Row& row);
Task<Rows> runSearchQuery(Executor& ex, std::optional<std::string> match, SearchKind kind);

}  // namespace velmo::db
