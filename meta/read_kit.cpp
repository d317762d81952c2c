#include "meta/read_kit.h"

#include <algorithm>

#include "l10n/l10n.h"
#include "runtime/loop.h"
#include "runtime/utf8.h"

namespace velmo::meta::kit {

namespace {

// One code point at i and its length in bytes.
char32_t codeAt(std::string_view s, std::size_t i, std::size_t& len) {
  std::size_t next = i;
  const char32_t cp = rt::nextCodePoint(s, next);
  len = next - i;
  return cp;
}

bool isSpace(char32_t cp) {
  return cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

}  // namespace

void putUtf8(std::string& out, char32_t cp) { rt::appendUtf8(out, cp); }

std::string latin1(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) putUtf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::string utf8Lenient(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int n = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4, cp = c & 0x07, min = 0x10000;
    }
    bool ok = n > 0 && i + static_cast<std::size_t>(n) <= s.size();
    int k = 1;
    for (; ok && k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      putUtf8(out, cp);
      i += static_cast<std::size_t>(n);
    } else {
      putUtf8(out, 0xFFFD);
      i += static_cast<std::size_t>(std::max(k, 1));
    }
  }
  return out;
}

std::optional<std::string> clean(std::string_view utf8) {
  std::string s;
  s.reserve(utf8.size());
  for (const char ch : utf8)
    if (static_cast<unsigned char>(ch) >= 0x20) s += ch;
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end) {
    std::size_t len = 1;
    if (!isSpace(codeAt(s, begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 1;
    if (!isSpace(codeAt(s, start, len))) break;
    end = start;
  }
  if (begin >= end) return std::nullopt;
  return s.substr(begin, end - begin);
}

bool allZero(Bytes b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

bool startsWith(Bytes b, std::string_view prefix) {
  return b.size() >= prefix.size() && chars(b).substr(0, prefix.size()) == prefix;
}

std::string tag4(Bytes b, std::size_t at) { return std::string(chars(b.subspan(at, 4))); }

std::uint16_t be16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
std::uint32_t be32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t le16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t le32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at + 3]) << 24 | static_cast<std::uint32_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(b[at + 1]) << 8 | b[at];
}

bool hasAiSourceType(std::string_view text) {
  // "compositeWithTrainedAlgorithmicMedia" holds "AlgorithmicMedia" with a capital; each term is tested itself.
  for (const std::string_view term :
       {"trainedAlgorithmicMedia", "compositeWithTrainedAlgorithmicMedia", "algorithmicMedia", "compositeSynthetic"})
    if (contains(text, term)) return true;
  return false;
}

const loc::AppLocalizations& lines() { return rt::onInterfaceThread() ? loc::l10n() : loc::l10nDev(); }

}  // namespace velmo::meta::kit
