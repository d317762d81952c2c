#include "controls/search_lit.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "controls/chat_theme.h"
#include "controls/theme_colors.h"
#include "l10n/icu_text.h"

namespace velmo::controls {

namespace {

// The case folding of a text, with, for each UTF-16 unit of the folding, the
// byte range of the code point of the unchanged text it came from.
struct Folded {
  icu::UnicodeString text;
  std::vector<std::size_t> from, to;  // per folded unit
  std::vector<bool> first;            // the unit begins its code point's folding
};

Folded foldWithMap(std::string_view s) {
  Folded f;
  std::size_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = int32_t(s.size());
  while (i < s.size()) {
    const std::size_t at = i;
    int32_t pos = int32_t(i);
    UChar32 c;
    U8_NEXT(bytes, pos, n, c);
    i = std::size_t(pos);
    icu::UnicodeString one;
    if (c < 0) {
      one = icu::UnicodeString(UChar32(0xFFFD));  // a broken byte matches nothing typed
    } else {
      one = icu::UnicodeString(c);
      one.foldCase(U_FOLD_CASE_DEFAULT);
    }
    for (int32_t k = 0; k < one.length(); ++k) {
      f.text.append(one.charAt(k));
      f.from.push_back(at);
      f.to.push_back(i);
      f.first.push_back(k == 0);
    }
  }
  return f;
}

}  // namespace

std::vector<SearchHit> searchMatches(std::string_view text, std::string_view query) {
  std::vector<SearchHit> out;
  icu::UnicodeString q = loc::fromUtf8(query);
  q.foldCase(U_FOLD_CASE_DEFAULT);
  if (q.isEmpty()) return out;
  const Folded f = foldWithMap(text);
  const int32_t len = f.text.length();
  int32_t from = 0;
  while (from < len) {
    const int32_t at = f.text.indexOf(q, from);
    if (at < 0) break;
    const int32_t end = at + q.length();
    // A match must begin and end on whole letters of the unchanged text (a
    // part of one letter's folding is not that letter).
    const bool whole = f.first[std::size_t(at)] && (end == len || f.first[std::size_t(end)]);
    if (!whole) {
      from = at + 1;
      continue;
    }
    out.push_back({f.from[std::size_t(at)], f.to[std::size_t(end - 1)]});
    from = end;
  }
  return out;
}

SearchQuery::SearchQuery(std::string_view q) : query(q) {
  icu::UnicodeString f = loc::fromUtf8(q);
  f.foldCase(U_FOLD_CASE_DEFAULT);
  folded.assign(reinterpret_cast<const char16_t*>(f.getBuffer()), std::size_t(f.length()));
}

bool SearchQuery::empty() const { return folded.empty(); }

SearchFolding searchFolding(std::string_view text) {
  icu::UnicodeString t = loc::fromUtf8(text);
  const int32_t unfolded = t.length();
  t.foldCase(U_FOLD_CASE_DEFAULT);
  return {std::u16string(reinterpret_cast<const char16_t*>(t.getBuffer()), std::size_t(t.length())),
          t.length() != unfolded};
}

bool SearchQuery::findsIn(std::string_view text, const SearchFolding& f) const {
  if (folded.empty()) return false;
  const auto* in = reinterpret_cast<const UChar*>(f.folded.data());
  const auto* q = reinterpret_cast<const UChar*>(folded.data());
  if (!u_strFindFirst(in, int32_t(f.folded.size()), q, int32_t(folded.size()))) return false;
  if (!f.grew) return true;
  return !searchMatches(text, query).empty();
}

bool SearchQuery::findsIn(std::string_view text) const {
  if (folded.empty()) return false;
  // Case folding goes letter by letter, so the folding of the whole text
  // holds every whole-letter match; only a hit there needs the exact check.
  icu::UnicodeString t = loc::fromUtf8(text);
  const int32_t unfolded = t.length();
  t.foldCase(U_FOLD_CASE_DEFAULT);
  if (t.indexOf(folded.data(), int32_t(folded.size()), 0) < 0) return false;
  // Without a letter whose folding grew, every hit lies on whole letters.
  if (t.length() == unfolded) return true;
  return !searchMatches(text, query).empty();
}

std::vector<LitRun> searchRuns(std::string_view text, std::string_view query) {
  std::vector<LitRun> out;
  const std::vector<SearchHit> hits = searchMatches(text, query);
  if (hits.empty() && loc::fromUtf8(query).foldCase().isEmpty()) {
    out.push_back({std::string(text), false});
    return out;
  }
  std::size_t pos = 0;
  for (const SearchHit& h : hits) {
    if (h.start > pos) out.push_back({std::string(text.substr(pos, h.start - pos)), false});
    out.push_back({std::string(text.substr(h.start, h.end - h.start)), true});
    pos = h.end;
  }
  out.push_back({std::string(text.substr(pos)), false});
  return out;
}

std::vector<ui::TextSpan> searchLit(std::string_view text, std::string_view query, bool onAccent) {
  std::vector<ui::TextSpan> out;
  const Color highlight = onAccent ? WremColors::onAmber().withOpacity(chat::searchLitOnAccentAlpha)
                                   : WremColors::amber().withOpacity(chat::searchLitAlpha);
  for (LitRun& r : searchRuns(text, query)) {
    ui::TextSpan s;
    s.text = std::move(r.text);
    if (r.marked) {
      s.style.fontWeight = chat::searchLitWeight;
      s.style.backgroundColor = highlight;
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<ui::BoxShadow> searchGlow(bool current) {
  if (!current) return {};
  return {ui::BoxShadow{.color = WremColors::amber().withOpacity(chat::searchGlowAlpha),
                        .blurRadius = chat::searchGlowBlur,
                        .spreadRadius = chat::searchGlowSpread}};
}

std::optional<ui::Border> searchRing(bool current) {
  if (!current) return std::nullopt;
  return ui::Border::all(WremColors::amber().withOpacity(chat::searchRingAlpha), chat::searchRingWidth);
}

}  // namespace velmo::controls
