#include "l10n/marked.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "l10n/l10n.h"
#include "runtime/utf8.h"

namespace velmo::loc {

std::vector<MarkedPiece> markedPieces(std::string_view text) {
  std::vector<MarkedPiece> out;
  std::size_t start = 0;
  bool emphasised = false;
  while (true) {
    const std::size_t star = text.find('*', start);
    const std::size_t end = star == std::string_view::npos ? text.size() : star;
    if (end > start) out.push_back({std::string(text.substr(start, end - start)), emphasised});
    if (star == std::string_view::npos) break;
    emphasised = !emphasised;
    start = star + 1;
  }
  return out;
}

std::pair<std::string, std::string> aroundSlot(const SlotWords& words) {
  std::string all = words ? words(kSlotMark) : std::string();
  const std::size_t at = all.find(kSlotMark);
  if (at == std::string::npos) return {std::move(all), std::string()};
  return {all.substr(0, at), all.substr(at + kSlotMark.size())};
}

namespace {

bool inRightToLeftBlock(UChar32 c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

}  // namespace

TextDir writtenDir(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t i = 0;
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (c < 0) continue;  // a byte that is no UTF-8 says nothing about direction
    if (inRightToLeftBlock(c)) return TextDir::rtl;
    if (u_isalpha(c)) return TextDir::ltr;
  }
  return TextDir::none;
}

std::string ltr(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 6);
  out += "\xE2\x81\xA6";  // U+2066
  out += text;
  out += "\xE2\x81\xA9";  // U+2069
  return out;
}

TextAlign startOf(TextDir ambient) { return ambient == TextDir::rtl ? TextAlign::right : TextAlign::left; }

TextDir interfaceDir() { return isRightToLeftLanguage(l10nLocale().language) ? TextDir::rtl : TextDir::ltr; }

ByteRange byteRangeOf(std::string_view text, std::size_t utf16Start, std::size_t utf16End) {
  const std::size_t start = rt::byteOffsetOf(text, utf16Start);
  const std::size_t end = rt::byteOffsetOf(text, std::max(utf16Start, utf16End));
  return {start, end};
}

}  // namespace velmo::loc
