#include "app/db/search.h"

#include <glib.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/db/message_rules.h"
#include "app/db/poll_options.h"
#include "runtime/utf8.h"

namespace velmo::db {

rt::ValueNotifier<FillProgress>& searchFill() {
  static auto* n = new rt::ValueNotifier<FillProgress>(FillProgress{});
  return *n;
}

namespace {

bool dropped(char32_t cp) {
  return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x64B && cp <= 0x65F) || cp == 0x640 || cp == 0x670 ||
         (cp >= 0x200C && cp <= 0x200F) || (cp >= 0x2066 && cp <= 0x2069);
}

// The base letter of a Latin letter with diacritics (Latin-1, Extended-A and
// -B, and the Vietnamese letters of Extended Additional), else 0.
char32_t latinBase(char32_t cp) {
  switch (cp) {
    case 0x111: return 'd';  // đ
    case 0x131: return 'i';  // ı
    case 0xF8: return 'o';   // ø
    case 0x142: return 'l';  // ł
    default: break;
  }
  const bool latin = (cp >= 0xC0 && cp <= 0x24F) || (cp >= 0x1E00 && cp <= 0x1EFF);
  if (!latin) return 0;
  gunichar out[8];
  gsize n = g_unichar_fully_decompose(cp, FALSE, out, 8);
  if (n < 2) return 0;
  if (out[0] >= 'a' && out[0] <= 'z') {
    for (gsize i = 1; i < n; ++i)
      if (!g_unichar_ismark(out[i])) return 0;
    return out[0];
  }
  return 0;
}

}  // namespace

bool inSpacedRange(char32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x20000 && cp <= 0x2A6DF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0xAC00 && cp <= 0xD7AF);
}

std::u32string foldRune(char32_t cp) {
  if (dropped(cp)) return U"";
  switch (cp) {
    case 0x643: return U"\u06A9";
    case 0x64A:
    case 0x649: return U"\u06CC";
    case 0x623:
    case 0x625:
    case 0x622: return U"\u0627";
    case 0xDF:
    case 0x1E9E: return U"ss";
    case 0x451:
    case 0x401: return U"\u0435";
    default: break;
  }
  char32_t lower = cp < 0x80 ? (cp >= 'A' && cp <= 'Z' ? cp + 32 : cp) : g_unichar_tolower(cp);
  if (char32_t base = latinBase(lower)) return std::u32string(1, base);
  if (g_unichar_ismark(lower) && dropped(lower)) return U"";
  return std::u32string(1, lower);
}

std::string indexText(const std::string& text) {
  std::u32string out;
  for (char32_t cp : rt::toUtf32(text)) {
    auto f = foldRune(cp);
    if (f.empty()) continue;
    if (inSpacedRange(cp)) {
      out += U' ';
      out += f;
      out += U' ';
    } else {
      out += f;
    }
  }
  return rt::toUtf8(out);
}

namespace {
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }
}  // namespace

std::string searchBody(const Row& row) {
  if (!row["sticker"].isNull()) return "";
  std::vector<std::string> pieces;
  pieces.push_back(row["plaintext"].text());
  if (auto poll = row["poll"].asText()) {
    if (auto opts = pollOptions(*poll))
      for (auto& o : *opts) pieces.push_back(o);
  }
  if (auto fn = row["file_name"].asText()) {
    if (!isVoiceName(*fn)) pieces.push_back(*fn);
  }
  if (auto pv = row["preview"].asText()) {
    if (pv->find("\"title\"") != std::string::npos) {
      try {
        auto j = nlohmann::json::parse(*pv);
        if (j.is_object() && j.contains("title") && j["title"].is_string()) pieces.push_back(j["title"].get<std::string>());
      } catch (...) {
        // A preview that is not JSON gives no title to index.
      }
    }
  }
  std::string joined;
  for (auto& p : pieces) {
    if (blank(p)) continue;
    if (!joined.empty()) joined += "\n";
    joined += p;
  }
  return indexText(joined);
}

namespace {
bool isSpace(char32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}
bool letterOrDigit(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return g_unichar_isalnum(cp) || g_unichar_ismark(cp);
}
}  // namespace

bool wordy(char32_t cp) {
  if (inSpacedRange(cp) || (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z')) return true;
  if (cp < 0x80) return false;
  if ((cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF00 && cp <= 0xFF0F)) return false;
  if (cp == 0x060C || cp == 0x061B || cp == 0x061F || (cp >= 0x066A && cp <= 0x066C) || cp == 0x06D4) return false;
  return true;
}

std::vector<std::string> queryTerms(const std::string& typed) {
  std::vector<std::u32string> words(1);
  for (char32_t cp : rt::toUtf32(typed)) {
    if (isSpace(cp)) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += cp;
    }
  }
  std::vector<std::string> out;
  for (auto& w : words) {
    std::u32string term;
    int kind = -1;
    auto flush = [&] {
      if (term.empty()) return;
      bool any = false;
      for (char32_t c : term) any = any || wordy(c);
      if (any) out.push_back(rt::toUtf8(term));
      term.clear();
    };
    for (char32_t cp : w) {
      auto f = foldRune(cp);
      if (f.empty()) continue;
      int k = inSpacedRange(cp) ? 1 : 0;
      if (k != kind) {
        flush();
        kind = k;
      }
      term += f;
    }
    flush();
  }
  return out;
}

std::optional<std::string> ftsMatch(const std::string& typed) {
  auto terms = queryTerms(typed);
  if (terms.empty()) return std::nullopt;
  std::vector<std::string> phrases;
  for (auto& t : terms) {
    std::u32string u = rt::toUtf32(t);
    for (auto& c : u)
      if (c == U'"') c = U' ';
    while (!u.empty() && isSpace(u.back())) u.pop_back();
    while (!u.empty() && isSpace(u.front())) u.erase(u.begin());
    if (u.empty()) continue;
    bool spaced = std::any_of(u.begin(), u.end(), inSpacedRange);
    if (spaced) {
      auto text = rt::toUtf32(indexText(rt::toUtf8(u)));
      std::vector<std::u32string> parts(1);
      for (char32_t c : text) {
        if (isSpace(c)) {
          if (!parts.back().empty()) parts.emplace_back();
        } else {
          parts.back() += c;
        }
      }
      std::u32string joined;
      for (auto& p : parts) {
        if (p.empty()) continue;
        if (!joined.empty()) joined += U' ';
        joined += p;
      }
      if (joined.empty()) continue;
      phrases.push_back("\"" + rt::toUtf8(joined) + "\"");
    } else {
      std::vector<std::u32string> parts(1);
      for (char32_t c : u) {
        if (letterOrDigit(c)) {
          parts.back() += c;
        } else if (!parts.back().empty()) {
          parts.emplace_back();
        }
      }
      std::u32string joined;
      for (auto& p : parts) {
        if (p.empty()) continue;
        if (!joined.empty()) joined += U' ';
        joined += p;
      }
      if (joined.empty()) continue;
      phrases.push_back("\"" + rt::toUtf8(joined) + "\"*");
    }
  }
  if (phrases.empty()) return std::nullopt;
  std::string out;
  for (auto& p : phrases) out += (out.empty() ? "" : " ") + p;
  return out;
}

std::string kindWhere(SearchKind kind) {
  std::string video;
  for (const char* ext : {"mp4", "mov", "webm", "mkv", "m4v", "3gp"}) {
    if (!video.empty()) video += " OR ";
    video += std::string("lower(m.file_name) LIKE '%.") + ext + "'";
  }
  switch (kind) {
    case SearchKind::all: return "";
    case SearchKind::photos: return "m.media_path IS NOT NULL";
    case SearchKind::videos: return "(m.file_path IS NOT NULL AND (" + video + "))";
    case SearchKind::files:
      return "(m.file_path IS NOT NULL AND m.file_name IS NOT NULL AND m.file_name NOT IN ('voice.wav', 'voice.ogg') "
             "AND NOT (" + video + "))";
    case SearchKind::links:
      return "(m.preview IS NOT NULL OR m.plaintext LIKE '%http://%' OR m.plaintext LIKE '%https://%' OR "
             "m.plaintext LIKE '%velmo://%')";
  }
  return "";
}

namespace {
void pushUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}
std::u16string toUtf16(const std::string& s) {
  std::u16string out;
  for (char32_t cp : rt::toUtf32(s)) pushUtf16(out, cp);
  return out;
}
std::string fromUtf16(const std::u16string& s) {
  std::u32string u;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    u += c;
  }
  return rt::toUtf8(u);
}
}  // namespace

std::vector<MatchRange> matchRanges(const std::string& shown, const std::string& typed) {
  auto terms = queryTerms(typed);
  std::vector<MatchRange> ranges;
  if (terms.empty() || shown.empty()) return ranges;
  std::u16string folded;
  std::vector<std::int64_t> pos;
  std::int64_t at = 0;
  for (char32_t cp : rt::toUtf32(shown)) {
    for (char32_t f : foldRune(cp)) {
      std::size_t before = folded.size();
      pushUtf16(folded, f);
      for (std::size_t k = before; k < folded.size(); ++k) pos.push_back(at);
    }
    at += cp >= 0x10000 ? 2 : 1;
  }
  pos.push_back(at);
  for (auto& t : terms) {
    std::u16string needle = toUtf16(t);
    if (needle.empty()) continue;
    std::size_t from = 0;
    for (;;) {
      std::size_t i = folded.find(needle, from);
      if (i == std::u16string::npos) break;
      std::size_t j = i + needle.size();
      std::int64_t s = pos[i], e = pos[j];
      if (e <= s) e = s + 1;
      ranges.emplace_back(s, e);
      from = j;
    }
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<MatchRange> merged;
  for (auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

std::pair<std::string, std::vector<MatchRange>> snippet(const std::string& textIn,
                                                        const std::vector<MatchRange>& ranges) {
  std::u16string text = toUtf16(textIn);
  for (auto& c : text)
    if (c == u'\n' || c == u'\r') c = u' ';
  const std::int64_t len = static_cast<std::int64_t>(text.size());
  auto isLow = [&](std::int64_t i) { return i > 0 && i < len && text[i] >= 0xDC00 && text[i] <= 0xDFFF; };
  std::vector<MatchRange> out;
  if (len > 140 && !ranges.empty()) {
    std::int64_t start = std::max<std::int64_t>(0, ranges[0].first - 28);
    if (start > 0) {
      for (std::int64_t i = start; i < ranges[0].first; ++i) {
        if (text[i] == u' ') {
          start = i + 1;
          break;
        }
      }
    }
    if (isLow(start)) ++start;
    std::int64_t end = std::min(start + 140, len);
    if (isLow(end)) --end;
    std::u16string shown;
    if (start > 0) shown += u'\u2026';
    const std::int64_t front = static_cast<std::int64_t>(shown.size());
    shown += text.substr(start, end - start);
    if (end < len) shown += u'\u2026';
    for (auto& r : ranges) {
      if (r.first < start || r.first >= end) continue;
      out.emplace_back(r.first - start + front, std::min(r.second, end) - start + front);
    }
    return {fromUtf16(shown), out};
  }
  std::u16string shown = text;
  if (len > 140) {
    std::int64_t end = 140;
    if (isLow(end)) --end;
    shown = text.substr(0, end) + u'\u2026';
  }
  for (auto& r : ranges) {
    if (r.first >= 140) continue;
    out.emplace_back(r.first, std::min<std::int64_t>(r.second, 140));
  }
  return {fromUtf16(shown), out};
}

void indexSearchRowIn(std::vector<Stmt>& batch, std::int64_t id, const Row& row) {
  batch.push_back({"DELETE FROM msg_fts WHERE rowid = ?", Args{id}});
  std::string body = searchBody(row);
  if (!blank(body)) batch.push_back({"INSERT INTO msg_fts (rowid, body) VALUES (?, ?)", Args{id, body}});
}

Task<void> indexSearchRow(Executor& ex, std::int64_t id, const Row& row) {
  std::vector<Stmt> batch;
  indexSearchRowIn(batch, id, row);
  co_await ex.batch(std::move(batch));
}

Task<Rows> runSearchQuery(Executor& ex, std::optional<std::string> match, SearchKind kind) {
  std::vector<std::string> conds = {
      "m.peer_id NOT IN (SELECT wrem_id FROM contacts WHERE blocked = 1)",
      "(m.group_id IN (SELECT group_id FROM groups) OR (m.group_id IS NULL AND (m.direction = 'out' OR m.peer_id IN "
      "(SELECT wrem_id FROM contacts WHERE accepted = 1))))",
      "NOT (m.direction = 'in' AND m.burn_secs IS NOT NULL AND (m.burn_at IS NULL OR m.burn_unseen = 1))"};
  const std::string kw = kindWhere(kind);
  if (!kw.empty()) conds.push_back(kw);
  std::string source = "messages m", order = "m.id DESC";
  Args a;
  if (!match) {
    if (kind == SearchKind::all) co_return Rows{};
  } else {
    conds.insert(conds.begin(), "msg_fts MATCH ?");
    a.push_back(*match);
    source = "msg_fts JOIN messages m ON m.id = msg_fts.rowid";
    order = "msg_fts.rowid DESC";
  }
  std::string where;
  for (auto& c : conds) where += (where.empty() ? "" : " AND ") + c;
  a.push_back(300);
  const std::string sql =
      "SELECT m.id, m.msg_uid, m.peer_id, m.group_id, m.direction, m.plaintext, m.sent_at, m.written_at, "
      "m.media_path, m.file_path, m.file_name, m.poll, m.preview FROM " + source + " WHERE " + where + " ORDER BY " +
      order + " LIMIT ?";
  co_return co_await ex.query(sql, a);
}

}  // namespace velmo::db
