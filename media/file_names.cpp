#include "media/file_names.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/db/bidi_marks.h"
#include "media/file_kinds.h"
#include "runtime/clock.h"
#include "runtime/utf8.h"

namespace velmo::media {

namespace gen {
extern const std::uint16_t kComposePairs[][3];
extern const std::size_t kComposePairCount;
}  // namespace gen

namespace {

bool joiningScript(char32_t c) {
  return (c >= 0x0600 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x1800 && c <= 0x18AF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

bool whiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool reservedChar(char32_t c) {
  return c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

std::u32string codePointsOf(std::string_view utf8) { return rt::toUtf32(lossyUtf8(utf8)); }

std::string lowerAscii(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

bool extShape(const std::u32string& e) {
  if (e.empty() || e.size() > 10) return false;
  return std::all_of(e.begin(), e.end(), [](char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

std::u32string withoutMarks(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) {
    if (!markCodePoint(c)) out.push_back(c);
  }
  return out;
}

// Whole grapheme clusters from the start of the text while their UTF-8 bytes
// stay within the budget.
std::string cutToBudget(const std::string& text, std::size_t budget) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  // One character iterator per thread: making one costs far more than a cut.
  thread_local std::unique_ptr<icu::BreakIterator> made = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_FAILURE(status) ? nullptr : std::move(b);
  }();
  icu::BreakIterator* it = made.get();
  std::string kept;
  if (!it) {
    // Without the break rules: whole code points.
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t next = i;
      rt::nextCodePoint(text, next);
      if (next > budget) break;
      i = next;
    }
    return text.substr(0, i);
  }
  it->setText(u);
  std::int32_t start = it->first();
  for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    std::string cluster;
    u.tempSubStringBetween(start, end).toUTF8String(cluster);
    if (kept.size() + cluster.size() > budget) break;
    kept += cluster;
  }
  return kept;
}

bool trimmable(char32_t c) { return c == '.' || whiteSpace(c); }

std::string two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::tm localOf(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

}  // namespace

std::string lossyUtf8(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  std::size_t i = 0;
  const auto cont = [&](std::size_t at) { return at < b.size() && (static_cast<unsigned char>(b[at]) & 0xC0) == 0x80; };
  while (i < b.size()) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      len = 2;
      cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(b[i + 1]) & 0x3Fu);
    } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
      cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(b[i + 1]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(b[i + 2]) & 0x3Fu);
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) len = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = (c & 0x07u) << 18 | (static_cast<unsigned char>(b[i + 1]) & 0x3Fu) << 12 |
           (static_cast<unsigned char>(b[i + 2]) & 0x3Fu) << 6 | (static_cast<unsigned char>(b[i + 3]) & 0x3Fu);
      if (cp >= 0x10000 && cp <= 0x10FFFF) len = 4;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(b.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool hiddenCodePoint(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x00AD || c == 0x034F || c == 0x115F || c == 0x1160 ||
         c == 0x180E || c == 0x200B || c == 0x2028 || c == 0x2029 || (c >= 0x2060 && c <= 0x2064) || c == 0x2800 ||
         c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0xE0000 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool markCodePoint(char32_t c) {
  const std::int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK;
}

std::string noMarks(std::string_view text) { return rt::toUtf8(withoutMarks(codePointsOf(text))); }

std::size_t compositionPairs() { return gen::kComposePairCount; }

std::u32string composed(std::u32string_view in) {
  const auto* begin = gen::kComposePairs;
  const auto* end = gen::kComposePairs + gen::kComposePairCount;
  std::u32string out;
  out.reserve(in.size());
  for (char32_t c : in) {
    if (!out.empty()) {
      char32_t& last = out.back();
      if (last >= 0x1100 && last <= 0x1112 && c >= 0x1161 && c <= 0x1175) {
        last = 0xAC00 + ((last - 0x1100) * 21 + (c - 0x1161)) * 28;
        continue;
      }
      if (last >= 0xAC00 && last <= 0xD7A3 && (last - 0xAC00) % 28 == 0 && c >= 0x11A8 && c <= 0x11C2) {
        last = last + c - 0x11A7;
        continue;
      }
      if (last < 0x10000 && c < 0x10000) {
        const std::uint16_t a = static_cast<std::uint16_t>(last);
        const std::uint16_t b = static_cast<std::uint16_t>(c);
        const auto* hit = std::lower_bound(begin, end, std::pair{a, b}, [](const std::uint16_t* row, auto key) {
          return row[0] < key.first || (row[0] == key.first && row[1] < key.second);
        });
        if (hit != end && (*hit)[0] == a && (*hit)[1] == b) {
          last = (*hit)[2];
          continue;
        }
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string shownFileName(const std::optional<std::string>& name) {
  const std::u32string cps = codePointsOf(db::unmarked(name.value_or("")));
  std::u32string visible;
  visible.reserve(cps.size());
  for (char32_t c : cps) {
    if (!hiddenCodePoint(c)) visible.push_back(c);
  }
  std::u32string joined;
  joined.reserve(visible.size());
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const char32_t c = visible[i];
    if (c == 0x200C || c == 0x200D) {
      const bool before = !joined.empty() && joiningScript(joined.back());
      const bool after = i + 1 < visible.size() && joiningScript(visible[i + 1]);
      if (!before || !after) continue;
    }
    joined.push_back(c);
  }
  std::u32string s = composed(joined);
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && whiteSpace(s[a])) ++a;
  while (b > a && whiteSpace(s[b - 1])) --b;
  if (a == b) return "file";
  return rt::toUtf8(std::u32string_view(s).substr(a, b - a));
}

std::string cleanFileName(const std::optional<std::string>& name, const std::optional<std::string>& forcedExt,
                          const std::function<bool(const std::string&)>& mayStay) {
  const std::u32string shown = rt::toUtf32(shownFileName(name));
  std::u32string s;
  s.reserve(shown.size());
  for (char32_t c : shown) {
    if (reservedChar(c)) c = '_';
    if (whiteSpace(c)) {
      if (!s.empty() && s.back() == ' ') continue;
      c = ' ';
    }
    s.push_back(c);
  }
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && trimmable(s[a])) ++a;
  while (b > a && trimmable(s[b - 1])) --b;
  s = s.substr(a, b - a);
  if (s.empty()) s = U"file";

  std::u32string ext;
  std::u32string base = s;
  const std::size_t dot = s.rfind(U'.');
  if (dot != std::u32string::npos && dot > 0) {
    const std::u32string after = withoutMarks(std::u32string_view(s).substr(dot + 1));
    if (extShape(after)) {
      ext = after;
      base = s.substr(0, dot);
      while (!base.empty() && markCodePoint(base.back())) base.pop_back();
    }
  }

  std::u32string defused;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t next = base.find(U'.', start);
    const std::u32string piece = base.substr(start, next == std::u32string::npos ? std::u32string::npos : next - start);
    if (first) {
      defused = piece;
      first = false;
    } else {
      const std::string bare = lowerAscii(rt::toUtf8(withoutMarks(piece)));
      defused.push_back(knownExt(bare) ? U'_' : U'.');
      defused += piece;
    }
    if (next == std::u32string::npos) break;
    start = next + 1;
  }

  std::string extText = rt::toUtf8(ext);
  std::string baseText = rt::toUtf8(defused);
  if (forcedExt && !(mayStay && mayStay(lowerAscii(extText)))) {
    if (!extText.empty()) baseText += "_" + extText;
    extText = *forcedExt;
  }
  const std::string suffix = extText.empty() ? std::string() : "." + extText;
  const std::size_t budget = suffix.size() >= kNameBudget ? 0 : kNameBudget - suffix.size();
  if (baseText.size() > budget) baseText = cutToBudget(baseText, budget);
  std::u32string tail = rt::toUtf32(baseText);
  while (!tail.empty() && trimmable(tail.back())) tail.pop_back();
  baseText = tail.empty() ? std::string("file") : rt::toUtf8(tail);
  return baseText + suffix;
}

std::string typeLeaf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return "";
  for (char ch : ext) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (!ok) return "";
  }
  return "." + lowerAscii(std::string(ext));
}

std::string nameStamp(const std::tm& t) {
  return std::to_string(t.tm_year + 1900) + two(t.tm_mon + 1) + two(t.tm_mday) + "_" + two(t.tm_hour) +
         two(t.tm_min) + two(t.tm_sec);
}

std::string cameraName(bool plain, bool video, std::int64_t nowMs) {
  const char* ext = video ? "mp4" : "jpg";
  if (plain) return std::string(video ? "VID" : "IMG") + "_" + nameStamp(localOf(nowMs)) + "." + ext;
  return "velmo_" + std::to_string(nowMs) + "." + ext;
}

std::string backupName(bool plain, std::int64_t nowMs) {
  if (plain) return "backup_" + nameStamp(localOf(nowMs)) + ".bin";
  return "velmo-backup-" + std::to_string(nowMs / 1000) + ".velmo";
}

std::string cardName(std::string_view ext, std::string_view name, bool plain) {
  return std::string(plain ? "card-" : "velmo-") + std::string(name) + "." + std::string(ext);
}

std::string notesName(std::string_view day, std::string_view ext, bool plain) {
  return std::string(plain ? "notes-" : "velmo-notes-") + std::string(day) + "." + std::string(ext);
}

std::string cameraNameNow(bool plain, bool video) { return cameraName(plain, video, rt::appClock().nowMs()); }
std::string backupNameNow(bool plain) { return backupName(plain, rt::appClock().nowMs()); }

}  // namespace velmo::media
