#include "messaging/chat/fold.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace velmo::messaging {

namespace {

#include "messaging/chat/fold_table.inc"

constexpr std::size_t kLatinCount = sizeof(kLatinTo) - 1;
static_assert(sizeof(kLatinFrom) / sizeof(char16_t) - 1 == kLatinCount, "the two strings run in parallel");

// Every letter of the table lies below U+2000.
constexpr char32_t kLatinSpan = 0x2000;

struct LatinFold {
  std::vector<std::pair<char16_t, char>> entries;
  std::array<char, kLatinSpan> letterOf{};
};

const LatinFold& latinFold() {
  static const LatinFold* table = [] {
    auto* t = new LatinFold;
    t->entries.reserve(kLatinCount);
    for (std::size_t i = 0; i < kLatinCount; ++i) {
      t->entries.emplace_back(kLatinFrom[i], kLatinTo[i]);
      if (kLatinFrom[i] < kLatinSpan) t->letterOf[kLatinFrom[i]] = kLatinTo[i];
    }
    return t;
  }();
  return *table;
}

bool foldDropped(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x64B && c <= 0x65F) || c == 0x640 || c == 0x670 ||
         (c >= 0x200C && c <= 0x200F) || (c >= 0x2066 && c <= 0x2069);
}

// Writes a code point as UTF-8 at w (at most four bytes); answers the count.
int putUtf8(char* w, char32_t c) {
  if (c < 0x80) {
    w[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    w[0] = char(0xC0 | (c >> 6));
    w[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    w[0] = char(0xE0 | (c >> 12));
    w[1] = char(0x80 | ((c >> 6) & 0x3F));
    w[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  w[0] = char(0xF0 | (c >> 18));
  w[1] = char(0x80 | ((c >> 12) & 0x3F));
  w[2] = char(0x80 | ((c >> 6) & 0x3F));
  w[3] = char(0x80 | (c & 0x3F));
  return 4;
}

// The folded text of one code point written at w (at most four bytes); answers the count.
int foldInto(char* w, char32_t c) {
  if (c < 0x80) {
    w[0] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return 1;
  }
  if (foldDropped(c)) return 0;
  switch (c) {
    // Arabic and Persian letters unified.
    case 0x643: return putUtf8(w, 0x6A9);
    case 0x64A:
    case 0x649: return putUtf8(w, 0x6CC);
    case 0x623:
    case 0x625:
    case 0x622: return putUtf8(w, 0x627);
    // Letters spelled out.
    case 0xDF:
    case 0x1E9E:
      w[0] = w[1] = 's';
      return 2;
    case 0x451:
    case 0x401: return putUtf8(w, 0x435);
    // The one letter whose lowercase is two characters: i and a combining dot
    // above, and the dot is dropped.
    case 0x130:
      w[0] = 'i';
      return 1;
    default: break;
  }
  // Lowercasing one character on its own: the simple mapping is the full one
  // for every other code point (final sigma needs a letter before it).
  const char32_t lower = (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? c : char32_t(u_tolower(UChar32(c)));
  if (lower < kLatinSpan) {
    if (const char letter = latinFold().letterOf[lower]) {
      w[0] = letter;
      return 1;
    }
  }
  if (foldDropped(lower)) return 0;
  return putUtf8(w, lower);
}

// The folded bytes of every code point below kQuickSpan (the alphabets with
// case and the marks), made once from foldInto: a text of these letters is
// folded by looking each one up.
constexpr char32_t kQuickSpan = 0x3000;
struct QuickFold {
  char bytes[4];
  std::uint8_t n;
};
const std::array<QuickFold, kQuickSpan>& quickFold() {
  static const auto* table = [] {
    auto* t = new std::array<QuickFold, kQuickSpan>{};
    for (char32_t c = 0; c < kQuickSpan; ++c) (*t)[c].n = std::uint8_t(foldInto((*t)[c].bytes, c));
    return t;
  }();
  return *table;
}

}  // namespace

const std::vector<std::pair<char16_t, char>>& latinFoldTable() { return latinFold().entries; }

void appendFoldRune(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, std::size_t(foldInto(buf, cp)));
}

std::string foldRune(char32_t cp) {
  std::string out;
  appendFoldRune(out, cp);
  return out;
}

std::string fold(std::string_view text) {
  // A folded character is at most half as long again as it was (a two-byte
  // capital whose lowercase takes three), so one buffer of that size holds it all.
  std::string out;
  out.resize(text.size() + text.size() / 2 + 4);
  char* w = out.data();
  const auto& quick = quickFold();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      *w++ = char(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++p;
      continue;
    }
    char32_t c;
    int len;
    if ((b >> 5) == 6 && end - p >= 2 && cont(p[1])) {
      c = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
      len = 2;
    } else if ((b >> 4) == 14 && end - p >= 3 && cont(p[1]) && cont(p[2])) {
      c = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      len = 3;
    } else if ((b >> 3) == 30 && end - p >= 4 && cont(p[1]) && cont(p[2]) && cont(p[3])) {
      c = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      len = 4;
    } else {
      *w++ = char(b);  // a byte that begins no sequence passes as it is
      ++p;
      continue;
    }
    p += len;
    if (c < kQuickSpan) {
      const QuickFold& f = quick[c];
      std::memcpy(w, f.bytes, 4);
      w += f.n;
    } else {
      w += foldInto(w, c);
    }
  }
  out.resize(std::size_t(w - out.data()));
  return out;
}

}  // namespace velmo::messaging
