#include "contacts/scam_shield_names.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <string>

#include "contacts/invite_links.h"
#include "messaging/chat/icu_patterns.h"

namespace velmo::contacts::shield {

namespace {

struct Glyph {
  UChar32 from;
  char16_t to;
};

// Letters of other scripts, and digits, that pass for a Latin letter.
constexpr std::array<Glyph, 26> kHomoglyphs = {{
    {0x0430, u'a'}, {0x0435, u'e'}, {0x043E, u'o'}, {0x0440, u'p'}, {0x0441, u'c'}, {0x0445, u'x'},
    {0x0443, u'y'}, {0x0456, u'i'}, {0x0458, u'j'}, {0x04BB, u'h'}, {0x0501, u'd'}, {0x051B, u'q'},
    {0x0455, u's'}, {0x03BF, u'o'}, {0x03B1, u'a'}, {0x03B5, u'e'}, {0x03B9, u'i'}, {0x03BA, u'k'},
    {0x03BD, u'v'}, {0x03C1, u'p'}, {0x03C4, u't'}, {0x03C5, u'u'}, {0x03C7, u'x'}, {u'0', u'o'},
    {u'1', u'l'},   {0x0261, u'g'},
}};

struct Accents {
  std::u16string_view from;
  std::u16string_view to;
};

constexpr std::array<Accents, 16> kAccents = {{
    {u"àáâãäåāă", u"a"}, {u"çćč", u"c"},     {u"ďđ", u"d"},     {u"èéêëēėęě", u"e"},
    {u"ğ", u"g"},        {u"ìíîïīı", u"i"},  {u"ľł", u"l"},     {u"ñńň", u"n"},
    {u"òóôõöøō", u"o"},  {u"ŕř", u"r"},      {u"śšş", u"s"},    {u"ťţ", u"t"},
    {u"ùúûüūů", u"u"},   {u"ýÿ", u"y"},      {u"źżž", u"z"},    {u"ß", u"ss"},
}};

// Words that, as one part of a hyphenated first label, mark a host as posing
// as the brand.
constexpr std::array<std::u16string_view, 17> kBrandWords = {
    u"paypal",    u"binance",  u"coinbase",  u"metamask", u"kucoin",    u"bybit",
    u"trustwallet", u"revolut", u"icloud",   u"appleid",  u"whatsapp",  u"instagram",
    u"facebook",  u"netflix",  u"microsoft", u"steamcommunity", u"velmo",
};

bool latin(UChar32 c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF);
}

bool greekOrCyrillic(UChar32 c) { return (c >= 0x370 && c <= 0x3FF) || (c >= 0x400 && c <= 0x52F); }

icu::UnicodeString lowered(const icu::UnicodeString& s) {
  icu::UnicodeString out(s);
  out.toLower(icu::Locale::getRoot());
  return out;
}

std::vector<icu::UnicodeString> split(const icu::UnicodeString& s, char16_t by) {
  std::vector<icu::UnicodeString> out;
  int from = 0;
  for (int i = 0; i <= s.length(); ++i) {
    if (i == s.length() || s.charAt(i) == by) {
      out.push_back(s.tempSubStringBetween(from, i));
      from = i + 1;
    }
  }
  return out;
}

icu::UnicodeString view(std::u16string_view s) { return icu::UnicodeString(s.data(), int(s.size())); }

bool countryCode(const icu::UnicodeString& s) {
  return s.length() == 2 && s.charAt(0) >= u'a' && s.charAt(0) <= u'z' && s.charAt(1) >= u'a' && s.charAt(1) <= u'z';
}

std::u16string ownDomain() {
  const icu::UnicodeString own = messaging::chat_text::u16(kWebHost);
  return std::u16string(own.getBuffer(), own.length());
}

}  // namespace

const std::vector<std::u16string_view>& wellKnownDomains() {
  static const std::u16string own = ownDomain();
  static const std::vector<std::u16string_view> d = {
      u"google.com",   u"apple.com",     u"icloud.com",      u"microsoft.com", u"outlook.com",
      u"amazon.com",   u"paypal.com",    u"netflix.com",     u"facebook.com",  u"instagram.com",
      u"whatsapp.com", u"telegram.org",  u"signal.org",      u"binance.com",   u"coinbase.com",
      u"kraken.com",   u"kucoin.com",    u"bybit.com",       u"metamask.io",   u"trustwallet.com",
      u"ledger.com",   u"trezor.io",     u"blockchain.com",  u"revolut.com",   u"steamcommunity.com",
      u"github.com",   own,              u"proton.me",
  };
  return d;
}

const std::vector<std::u16string_view>& genuineNeighbours() {
  static const std::vector<std::u16string_view> d = {
      u"apple.co",  u"paypal.me",            u"binance.us",         u"github.io",
      u"google-analytics.com", u"paypal-community.com", u"paypal-status.com",
  };
  return d;
}

icu::UnicodeString normaliseName(const icu::UnicodeString& text) {
  const icu::UnicodeString low = lowered(text);
  icu::UnicodeString mapped;
  for (int i = 0; i < low.length();) {
    const UChar32 c = low.char32At(i);
    i += U16_LENGTH(c);
    bool done = false;
    for (const auto& g : kHomoglyphs) {
      if (g.from == c) {
        mapped.append(g.to);
        done = true;
        break;
      }
    }
    if (done) continue;
    if (c <= 0xFFFF) {
      for (const auto& a : kAccents) {
        if (a.from.find(char16_t(c)) != std::u16string_view::npos) {
          mapped.append(view(a.to));
          done = true;
          break;
        }
      }
    }
    if (!done) mapped.append(c);
  }
  return messaging::chat_text::collapseSpaces(mapped);
}

int editDistance(const icu::UnicodeString& a, const icu::UnicodeString& b) {
  if (a == b) return 0;
  if (std::abs(a.length() - b.length()) > 2) return 3;
  const char16_t* x = a.getBuffer();
  const char16_t* y = b.getBuffer();
  const int la = a.length(), lb = b.length();
  std::vector<int> row(lb + 1);
  for (int j = 0; j <= lb; ++j) row[j] = j;
  for (int i = 1; i <= la; ++i) {
    int diagonal = row[0];
    row[0] = i;
    for (int j = 1; j <= lb; ++j) {
      const int above = row[j];
      const int change = diagonal + (x[i - 1] == y[j - 1] ? 0 : 1);
      int best = above + 1 < row[j - 1] + 1 ? above + 1 : row[j - 1] + 1;
      row[j] = change < best ? change : best;
      diagonal = above;
    }
  }
  return row[lb];
}

bool mixedScript(const icu::UnicodeString& host) {
  bool hasLatin = false, hasOther = false;
  for (int i = 0; i <= host.length();) {
    if (i == host.length() || host.charAt(i) == u'.') {
      if (hasLatin && hasOther) return true;
      hasLatin = hasOther = false;
      ++i;
      continue;
    }
    const UChar32 c = host.char32At(i);
    i += U16_LENGTH(c);
    hasLatin = hasLatin || latin(c);
    hasOther = hasOther || greekOrCyrillic(c);
  }
  return false;
}

bool lookalikeHost(const icu::UnicodeString& host) {
  const icu::UnicodeString h = lowered(host);
  if (mixedScript(h)) return true;
  const std::vector<icu::UnicodeString> labels = split(h, u'.');
  if (labels.size() < 2) return false;
  icu::UnicodeString reg = labels[labels.size() - 2];
  reg.append(u'.').append(labels.back());
  for (auto n : genuineNeighbours())
    if (reg == view(n)) return false;
  const icu::UnicodeString norm = normaliseName(reg);
  for (auto d : wellKnownDomains())
    if (reg == view(d)) return false;
  const std::vector<icu::UnicodeString> firstParts = split(split(norm, u'.').front(), u'-');
  if (firstParts.size() > 1) {
    for (const auto& part : firstParts)
      for (auto w : kBrandWords)
        if (part == view(w)) return true;
  }
  for (auto dv : wellKnownDomains()) {
    const icu::UnicodeString d = view(dv);
    if (norm == d || editDistance(reg, d) == 1) return true;
    const int at = h.indexOf(d);
    if (at < 0 || (at > 0 && h.charAt(at - 1) != u'.')) continue;
    const int k = at + d.length();
    if (k >= h.length()) continue;
    if (h.charAt(k) == u'-') return true;
    if (h.charAt(k) == u'.' && !countryCode(h.tempSubString(k + 1))) return true;
  }
  return false;
}

namespace detail {

namespace {
bool letterOrDigit(UChar32 c) {
  if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// The code point at i, or -1 for a lone surrogate half.
UChar32 pointAt(const char16_t* t, int n, int i, int& width) {
  const char16_t u = t[i];
  width = 1;
  if (U16_IS_LEAD(u) && i + 1 < n && U16_IS_TRAIL(t[i + 1])) {
    width = 2;
    return U16_GET_SUPPLEMENTARY(u, t[i + 1]);
  }
  if (U16_IS_SURROGATE(u)) return -1;
  return u;
}
}  // namespace

bool letterOrDigitAt(const icu::UnicodeString& text, int i) {
  int w = 0;
  const UChar32 c = pointAt(text.getBuffer(), text.length(), i, w);
  return c >= 0 && letterOrDigit(c);
}

std::vector<int> runEnds(const icu::UnicodeString& text) {
  const char16_t* t = text.getBuffer();
  const int n = text.length();
  std::vector<int> runs(n + 1);
  runs[n] = n;
  for (int i = n - 1; i >= 0; --i) {
    runs[i] = i;
    if (U16_IS_TRAIL(t[i]) && i > 0 && U16_IS_LEAD(t[i - 1])) continue;  // inside a pair
    int w = 0;
    const UChar32 c = pointAt(t, n, i, w);
    if (c == u'-' || (c >= 0 && letterOrDigit(c))) runs[i] = runs[i + w];
  }
  return runs;
}

int groupEnd(const icu::UnicodeString& text, const std::vector<int>& runs, int p) {
  const char16_t* t = text.getBuffer();
  const int n = text.length();
  if (p >= n || !letterOrDigitAt(text, p)) return -1;
  const int q = runs[p];
  if (q + 1 >= n || t[q] != u'.' || runs[q + 1] == q + 1) return -1;
  int end = runs[q + 1];
  while (end + 1 < n && t[end] == u'.' && runs[end + 1] > end + 1) end = runs[end + 1];
  return end;
}

int prefixLength(const icu::UnicodeString& text, int p) {
  const char16_t c = text.charAt(p);
  if (c != u'h' && c != u'w') return 0;
  const std::u16string_view rest(text.getBuffer() + p, std::size_t(text.length() - p));
  for (std::u16string_view pre : {std::u16string_view(u"https://"), std::u16string_view(u"http://"),
                                  std::u16string_view(u"www.")}) {
    if (rest.starts_with(pre)) return int(pre.size());
  }
  return 0;
}

}  // namespace detail

}  // namespace velmo::contacts::shield
