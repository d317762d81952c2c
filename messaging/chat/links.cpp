#include "messaging/chat/links.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messaging/chat/icu_patterns.h"
#include "runtime/utf8.h"

namespace velmo::messaging {

using chat_text::collapseSpaces;
using chat_text::headUnits;
using chat_text::IcuPattern;
using chat_text::isSpace;
using chat_text::u16;
using chat_text::u8;

namespace {

// ---- a text in UTF-16 with the byte offset of each unit -------------------------------------------

struct UnitMap {
  icu::UnicodeString s;
  std::vector<std::size_t> byteAt;  // one per unit, and the end
};

// Read leniently: a byte that begins no sequence stands for itself.
UnitMap unitMap(std::string_view text) {
  UnitMap m;
  m.byteAt.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t cp = rt::nextCodePoint(text, i);
    const int before = m.s.length();
    m.s.append(UChar32(cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp));
    for (int k = before; k < m.s.length(); ++k) m.byteAt.push_back(at);
  }
  m.byteAt.push_back(text.size());
  return m;
}

// ---- patterns -----------------------------------------------------------------------------------------

const IcuPattern& urlPattern() {
  static const IcuPattern p(
      u"https?://[^\\t\\n\\u000B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF]+",
      UREGEX_CASE_INSENSITIVE);
  return p;
}

// "geo:" at the start, after white space or after an opening character.
const IcuPattern& geoStart() {
  static const IcuPattern p(
      u"(?<![^\\t\\n\\u000B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF"
      u"(\\[{<\"'\\u00AB\\u201C\\u2018])geo:",
      UREGEX_CASE_INSENSITIVE);
  return p;
}

#define VELMO_COORD u"([+-]?[0-9]{1,3}(?:\\.[0-9]{1,15})?)"
const IcuPattern& pathPattern() {
  static const IcuPattern p(VELMO_COORD u"," VELMO_COORD u"(?:,[+-]?[0-9]{1,3}(?:\\.[0-9]{1,15})?)?"
                                        u"((?:;[^;=]+=[^;]*)*)");
  return p;
}
const IcuPattern& qPattern() {
  static const IcuPattern p(VELMO_COORD u"," VELMO_COORD
                            u"[\\t\\n\\u000B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F"
                            u"\\u3000\\uFEFF]*(?:\\((.*)\\))?",
                            UREGEX_DOTALL);
  return p;
}
#undef VELMO_COORD
const IcuPattern& zoomPattern() {
  static const IcuPattern p(u"[0-9]{1,2}(?:\\.[0-9])?");
  return p;
}

icu::UnicodeString groupText(icu::RegexMatcher& m, int n) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString g = m.group(n, status);
  if (U_FAILURE(status)) return {};
  return g;
}
bool groupMatched(icu::RegexMatcher& m, int n) {
  UErrorCode status = U_ZERO_ERROR;
  const int at = m.start(n, status);
  return U_SUCCESS(status) && at >= 0;
}

// ---- small text steps -------------------------------------------------------------------------------

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (asciiLower(s[at + k]) != word[k]) return false;
  return true;
}

// The first place at or after `from` where `word` (which begins with "<")
// stands, case ignored; npos when none.
std::size_t findNoCase(std::string_view s, std::size_t from, std::string_view word) {
  while (from < s.size()) {
    const void* lt = std::memchr(s.data() + from, '<', s.size() - from);
    if (!lt) return std::string_view::npos;
    const std::size_t at = std::size_t(static_cast<const char*>(lt) - s.data());
    if (startsWithNoCase(s, at, word)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

std::string asciiLowerAll(std::string s) {
  for (char& c : s) c = asciiLower(c);
  return s;
}

// A number read the way a decimal text reads: optional sign, digits, a
// fraction, an exponent; white space around it allowed; never NaN.
std::optional<double> readDecimal(std::string_view text) {
  std::string t(text);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  std::size_t a = 0;
  while (a < t.size() && std::isspace(static_cast<unsigned char>(t[a]))) ++a;
  t = t.substr(a);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
      return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || std::isnan(v)) return std::nullopt;
  return v;
}

bool readsZero(const icu::UnicodeString& text) {
  auto v = readDecimal(u8(text));
  return v && *v == 0;
}

// "+" as a space, then percent-decoding as UTF-8; the text with spaces when
// that fails.
std::string decodeComponent(std::string_view raw) {
  std::string spaced(raw);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  std::string out;
  out.reserve(spaced.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    if (spaced[i] != '%') {
      out.push_back(spaced[i]);
      continue;
    }
    if (i + 2 >= spaced.size()) return spaced;
    const int h = hex(spaced[i + 1]), l = hex(spaced[i + 2]);
    if (h < 0 || l < 0) return spaced;
    out.push_back(char(h * 16 + l));
    i += 2;
  }
  if (!rt::isValidUtf8(out)) return spaced;
  return out;
}

// Percent-encoding of a URI component: letters, digits and - _ . ! ~ * ' ( )
// stay, every other byte is written %XX.
std::string encodeComponent(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || (ch != '\0' && std::strchr("-_.!~*'()", ch) != nullptr)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The end of a place link whose run starts at `start` and ends at `runEnd`:
// a run with more "(" than ")" reaches on to just after the next ")" of the
// same line, at most 600 units from its start.
int geoSpanEnd(const icu::UnicodeString& s, int start, int runEnd) {
  int open = 0, close = 0;
  for (int i = start; i < runEnd; ++i) {
    const char16_t c = s.charAt(i);
    if (c == '(') ++open;
    if (c == ')') ++close;
  }
  if (open <= close) return runEnd;
  const int limit = std::min(s.length(), start + 600);
  for (int j = runEnd; j < limit; ++j) {
    const char16_t c = s.charAt(j);
    if (c == '\n') break;
    if (c == ')') return j + 1;
  }
  return runEnd;
}

bool geoRunStop(char16_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0xA0; }

std::vector<std::pair<int, int>> unitSpans(const icu::UnicodeString& s) {
  std::vector<std::pair<int, int>> spans;
  auto m = geoStart().over(s);
  if (!m) return spans;
  int lastRunEnd = 0;
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status) && U_SUCCESS(status)) {
    const int at = m->start(status);
    if (U_FAILURE(status)) break;
    if (at < lastRunEnd) continue;
    int run = at;
    while (run < s.length() && !geoRunStop(s.charAt(run))) ++run;
    spans.emplace_back(at, geoSpanEnd(s, at, run));
    lastRunEnd = run;
  }
  return spans;
}

icu::UnicodeString trimUnitSpaces(const icu::UnicodeString& v) {
  int a = 0, b = v.length();
  while (a < b && isSpace(v.charAt(a))) ++a;
  while (b > a && isSpace(v.charAt(b - 1))) --b;
  return icu::UnicodeString(v, a, b - a);
}

}  // namespace

// ---- links ---------------------------------------------------------------------------------------------

std::string trimTail(std::string_view link) {
  std::string s(link);
  while (!s.empty()) {
    const char c = s.back();
    const bool drop = std::strchr(".,;:!?'\"", c) != nullptr ||
                      (c == ')' && s.find('(') == std::string::npos) ||
                      (c == ']' && s.find('[') == std::string::npos);
    if (!drop || c == '\0') break;
    s.pop_back();
  }
  return s;
}

std::optional<std::string> firstUrl(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const UnitMap t = unitMap(text);
  const auto spans = unitSpans(t.s);
  auto m = urlPattern().over(t.s);
  if (!m) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status) && U_SUCCESS(status)) {
    const int at = m->start(status);
    const int end = m->end(status);
    if (U_FAILURE(status)) break;
    int furthest = -1;
    for (const auto& [a, b] : spans) {
      if (a > at) break;
      furthest = std::max(furthest, b);
    }
    if (at < furthest) continue;
    const std::size_t from = t.byteAt[std::size_t(at)], to = t.byteAt[std::size_t(end)];
    std::string link = trimTail(text.substr(from, to - from));
    const auto sep = link.find("://");
    if (sep == std::string::npos) continue;
    for (std::size_t k = 0; k < sep; ++k) link[k] = asciiLower(link[k]);
    return link;
  }
  return std::nullopt;
}

std::string unescapeHtml(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#x27;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}};
  std::string s(text);
  for (const auto& [from, to] : kEntities) {
    if (s.find(from) == std::string::npos) continue;
    std::string out;
    out.reserve(s.size());
    std::size_t at = 0;
    for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
      out.append(s, at, hit - at);
      out.append(to);
    }
    out.append(s, at, std::string::npos);
    s = std::move(out);
  }
  return s;
}

namespace {

// A meta tag's title: the leftmost "<meta" whose tag (up to the next ">")
// holds, after at least one character, property= or name= with the quoted
// word, and later, after at least one more character, content= and a quote
// followed by a character that is not a quote. The last such content= of the
// tag gives the value, which runs to the next quote. A tag that holds none
// is passed by whole: every "<meta" inside it ends at the same ">", and has
// less of the tag to offer.
std::optional<std::string_view> metaTitle(std::string_view page, std::string_view word) {
  auto quote = [](char c) { return c == '"' || c == '\''; };
  // The next "=" in [from, to), or npos.
  auto nextEq = [&](std::size_t from, std::size_t to) -> std::size_t {
    if (from >= to) return std::string_view::npos;
    const void* eq = std::memchr(page.data() + from, '=', to - from);
    return eq ? std::size_t(static_cast<const char*>(eq) - page.data()) : std::string_view::npos;
  };
  // Whether `key` ends right before the "=" at e and starts at or after `floor`.
  auto keyBefore = [&](std::size_t e, std::size_t floor, std::string_view key) {
    return e >= floor + key.size() && startsWithNoCase(page, e - key.size(), key);
  };
  std::size_t from = 0;
  while (true) {
    const std::size_t meta = findNoCase(page, from, "<meta");
    if (meta == std::string_view::npos) return std::nullopt;
    const std::size_t body = meta + 5;
    const std::size_t gt = page.find('>', body);
    const std::size_t tagEnd = gt == std::string_view::npos ? page.size() : gt;
    // The first property= or name= with the quoted word, after at least one character.
    std::size_t attrEnd = 0;
    for (std::size_t e = nextEq(body + 1, tagEnd); e != std::string_view::npos && !attrEnd;
         e = nextEq(e + 1, tagEnd)) {
      if (!keyBefore(e, body + 1, "property") && !keyBefore(e, body + 1, "name")) continue;
      const std::size_t open = e + 1, close = e + 2 + word.size();
      if (close < page.size() && quote(page[open]) && startsWithNoCase(page, open + 1, word) && quote(page[close]))
        attrEnd = close + 1;
    }
    if (attrEnd) {
      // The last content= with a quote and a character that is not one, after at least one more character.
      std::size_t value = 0;
      for (std::size_t e = nextEq(attrEnd + 1, tagEnd); e != std::string_view::npos; e = nextEq(e + 1, tagEnd)) {
        if (!keyBefore(e, attrEnd + 1, "content")) continue;
        const std::size_t q = e + 1;
        if (q < tagEnd && quote(page[q]) && q + 1 < page.size() && !quote(page[q + 1])) value = q + 1;
      }
      if (value) {
        std::size_t stop = value;
        while (stop < page.size() && !quote(page[stop])) ++stop;
        return page.substr(value, stop - value);
      }
    }
    if (gt == std::string_view::npos) return std::nullopt;
    from = gt + 1;
  }
}

// "<title", anything but ">", ">", then the text up to the next "<" (at least
// one character).
std::optional<std::string_view> titleElement(std::string_view page) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = findNoCase(page, from, "<title");
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t gt = page.find('>', at + 6);
    if (gt == std::string_view::npos) return std::nullopt;
    const std::size_t text = gt + 1;
    std::size_t stop = page.find('<', text);
    if (stop == std::string_view::npos) stop = page.size();
    if (stop > text) return page.substr(text, stop - text);
    from = text;
  }
}

// The head of a page that is read: at most kPreviewPageMax bytes, never
// ending inside a character.
std::string_view pageHead(std::string_view html) {
  if (html.size() <= kPreviewPageMax) return html;
  std::size_t n = kPreviewPageMax;
  while (n > 0 && (static_cast<unsigned char>(html[n]) & 0xC0) == 0x80) --n;
  return html.substr(0, n);
}

}  // namespace

std::optional<std::string> titleFromHtml(std::string_view html) {
  const std::string_view page = pageHead(html);
  std::optional<std::string_view> found = metaTitle(page, "og:title");
  if (!found) found = metaTitle(page, "twitter:title");
  if (!found) found = titleElement(page);
  if (!found) return std::nullopt;
  const icu::UnicodeString title = collapseSpaces(u16(unmarked(unescapeHtml(*found))));
  if (title.isEmpty()) return std::nullopt;
  if (title.length() <= kTitleUnits) return u8(title);
  icu::UnicodeString cut = headUnits(title, kTitleUnits - 1);
  cut.append(char16_t(0x2026));
  return u8(cut);
}

StringPairs senderPreview(std::string_view url, std::string_view title) {
  const icu::UnicodeString t = headUnits(collapseSpaces(u16(title)), kTitleUnits);
  return {{"url", std::string(url)}, {"title", u8(t)}, {"by", "sender"}};
}

std::string domainOf(std::string_view link) {
  std::size_t a = 0, b = link.size();
  while (a < b && std::isspace(static_cast<unsigned char>(link[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(link[b - 1]))) --b;
  const std::string trimmed(link.substr(a, b - a));
  // scheme "://" authority; the authority's user part and port are not the host.
  std::size_t i = 0;
  if (trimmed.empty() || !std::isalpha(static_cast<unsigned char>(trimmed[0]))) return trimmed;
  while (i < trimmed.size() &&
         (std::isalnum(static_cast<unsigned char>(trimmed[i])) || std::strchr("+-.", trimmed[i]) != nullptr))
    ++i;
  if (trimmed.compare(i, 3, "://") != 0) return trimmed;
  const std::size_t auth = i + 3;
  std::size_t authEnd = trimmed.find_first_of("/?#", auth);
  if (authEnd == std::string::npos) authEnd = trimmed.size();
  std::string host = trimmed.substr(auth, authEnd - auth);
  if (const auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (!host.empty() && host[0] == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos) return trimmed;
    host = host.substr(0, close + 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  for (char c : host)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '<' || c == '>' || c == '"') return trimmed;
  if (host.empty()) return trimmed;
  host = asciiLowerAll(host);
  if (host.rfind("www.", 0) == 0) host = host.substr(4);
  return host;
}

// ---- places -------------------------------------------------------------------------------------------

std::string shortCoordinate(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5f", v);
  std::string s(buf);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string Place::coords() const { return shortCoordinate(lat) + ", " + shortCoordinate(lng); }

std::optional<std::string> cleanLabel(std::string_view label) {
  icu::UnicodeString s = u16(unmarked(label));
  for (int i = 0; i < s.length(); ++i) {
    const char16_t c = s.charAt(i);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) s.setCharAt(i, ' ');
  }
  s = collapseSpaces(s);
  if (s.isEmpty()) return std::nullopt;
  if (s.countChar32() > 80) {
    icu::UnicodeString cut(s, 0, s.moveIndex32(0, 79));
    int end = cut.length();
    while (end > 0 && isSpace(cut.charAt(end - 1))) --end;
    cut.truncate(end);
    cut.append(char16_t(0x2026));
    s = cut;
  }
  return u8(s);
}

std::optional<Place> parsePlace(std::string_view linkText) {
  const icu::UnicodeString link = u16(linkText);
  if (link.length() > 600) return std::nullopt;
  if (linkText.size() < 4 || asciiLowerAll(std::string(linkText.substr(0, 4))) != "geo:") return std::nullopt;
  const icu::UnicodeString rest(link, 4);
  const int qmark = rest.indexOf(char16_t('?'));
  const icu::UnicodeString path = qmark < 0 ? rest : icu::UnicodeString(rest, 0, qmark);
  const std::optional<icu::UnicodeString> query =
      qmark < 0 ? std::nullopt : std::optional<icu::UnicodeString>(icu::UnicodeString(rest, qmark + 1));

  auto pm = pathPattern().over(path);
  UErrorCode status = U_ZERO_ERROR;
  if (!pm || !pm->matches(status) || U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString lat = groupText(*pm, 1), lng = groupText(*pm, 2);
  const bool zeroPath = readsZero(lat) && readsZero(lng);

  // Path parameters: ";name=value".
  const std::string params = u8(groupText(*pm, 3));
  for (std::size_t at = 0; at < params.size();) {
    std::size_t next = params.find(';', at + 1);
    if (next == std::string::npos) next = params.size();
    const std::string item = params.substr(at + 1, next - at - 1);
    at = next;
    const auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = asciiLowerAll(item.substr(0, eq));
    const std::string value = item.substr(eq + 1);
    if (name == "crs" && asciiLowerAll(value) != "wgs84") return std::nullopt;
    if (name == "u") {
      auto u = readDecimal(value);
      if (!u || *u < 0) return std::nullopt;
    }
  }

  std::optional<std::string> zoom;
  std::optional<std::string> label;
  bool usableQ = false;
  if (query) {
    const std::string q = u8(*query);
    for (std::size_t at = 0; at <= q.size();) {
      std::size_t next = q.find('&', at);
      if (next == std::string::npos) next = q.size();
      const std::string item = q.substr(at, next - at);
      at = next + 1;
      const auto eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = asciiLowerAll(item.substr(0, eq));
      const std::string value = decodeComponent(item.substr(eq + 1));
      if (name == "z") {
        auto z = readDecimal(value);
        if (zoomPattern().whole(u16(value)) && z && *z >= 1 && *z <= 21) zoom = value;
      } else if (name == "q") {
        const icu::UnicodeString qv = trimUnitSpaces(u16(value));
        auto qm = qPattern().over(qv);
        UErrorCode qs = U_ZERO_ERROR;
        if (!qm || !qm->matches(qs) || U_FAILURE(qs)) continue;
        usableQ = true;
        if (zeroPath) {
          lat = groupText(*qm, 1);
          lng = groupText(*qm, 2);
        }
        label = cleanLabel(groupMatched(*qm, 3) ? u8(groupText(*qm, 3)) : std::string());
      }
    }
  }
  if (query && !usableQ && zeroPath) return std::nullopt;

  auto dropPlus = [](icu::UnicodeString s) {
    const int plus = s.indexOf(char16_t('+'));
    if (plus >= 0) s.remove(plus, 1);
    return u8(s);
  };
  const std::string latText = dropPlus(lat), lngText = dropPlus(lng);
  auto la = readDecimal(latText), lo = readDecimal(lngText);
  if (!la || !lo || *la < -90 || *la > 90 || *lo < -180 || *lo > 180) return std::nullopt;

  std::string uri = "geo:" + latText + "," + lngText + "?";
  if (zoom) uri += "z=" + *zoom + "&";
  uri += "q=" + latText + "," + lngText;
  if (label) uri += "(" + encodeComponent(*label) + ")";
  return Place{*la, *lo, label, uri};
}

std::vector<std::pair<std::size_t, std::size_t>> geoSpans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (text.empty()) return out;
  const UnitMap t = unitMap(text);
  for (const auto& [a, b] : unitSpans(t.s)) out.emplace_back(t.byteAt[std::size_t(a)], t.byteAt[std::size_t(b)]);
  return out;
}

std::optional<Place> firstPlace(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const UnitMap t = unitMap(text);
  for (const auto& [a, b] : unitSpans(t.s)) {
    if (b - a > 600) continue;
    const std::size_t from = t.byteAt[std::size_t(a)], to = t.byteAt[std::size_t(b)];
    if (auto place = parsePlace(trimTail(text.substr(from, to - from)))) return place;
  }
  return std::nullopt;
}

// ---- the cache of a row -----------------------------------------------------------------------------

void WordLinks::read() {
  const std::optional<std::string_view> now = linkText();
  const bool same = read_ && now.has_value() == last_.has_value() && (!now || *now == *last_);
  if (same) return;
  read_ = true;
  last_ = now ? std::optional<std::string>(std::string(*now)) : std::nullopt;
  url_ = now ? firstUrl(*now) : std::nullopt;
  place_ = now ? firstPlace(*now) : std::nullopt;
}

const std::optional<std::string>& WordLinks::url() {
  read();
  return url_;
}

const std::optional<Place>& WordLinks::place() {
  read();
  return place_;
}

}  // namespace velmo::messaging
