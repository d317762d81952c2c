#include "messaging/chat/fold.h"

#include <unicode/uchar.h>

#include <array>

#include "runtime/utf8.h"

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

void putUtf8(std::string& out, char32_t c) { rt::appendUtf8(out, c); }

}  // namespace

const std::vector<std::pair<char16_t, char>>& latinFoldTable() { return latinFold().entries; }

void appendFoldRune(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return;
  }
  if (foldDropped(c)) return;
  switch (c) {
    // Arabic and Persian letters unified.
    case 0x643: putUtf8(out, 0x6A9); return;
    case 0x64A:
    case 0x649: putUtf8(out, 0x6CC); return;
    case 0x623:
    case 0x625:
    case 0x622: putUtf8(out, 0x627); return;
    // Letters spelled out.
    case 0xDF:
    case 0x1E9E: out += "ss"; return;
    case 0x451:
    case 0x401: putUtf8(out, 0x435); return;
    // The one letter whose lowercase is two characters: i and a combining dot
    // above, and the dot is dropped.
    case 0x130: out.push_back('i'); return;
    default: break;
  }
  // Lowercasing one character on its own: the simple mapping is the full one
  // for every other code point (final sigma needs a letter before it).
  const char32_t lower = (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? c : char32_t(u_tolower(UChar32(c)));
  if (lower < kLatinSpan) {
    if (const char letter = latinFold().letterOf[lower]) {
      out.push_back(letter);
      return;
    }
  }
  if (foldDropped(lower)) return;
  putUtf8(out, lower);
}

std::string foldRune(char32_t cp) {
  std::string out;
  appendFoldRune(out, cp);
  return out;
}

std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    const std::size_t at = i;
    const char32_t cp = rt::nextCodePoint(text, i);
    if (i == at + 1) {
      out.push_back(text[at]);  // a byte that begins no sequence passes as it is
      continue;
    }
    appendFoldRune(out, cp);
  }
  return out;
}

}  // namespace velmo::messaging
