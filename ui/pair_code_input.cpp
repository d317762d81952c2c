#include "ui/pair_code_input.h"

#include <glib.h>

namespace velmo::ui {
namespace {

bool droppedInCode(gunichar c) {
  return c == 0x20 || c == 0x2D || c == 0xA0 || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2011 ||
         c == 0x202F || (c >= 0x2066 && c <= 0x2069);
}

// The value of a digit of the five runs, or -1.
int digitOf(gunichar c) {
  static constexpr gunichar kZeros[] = {0x30, 0x0660, 0x06F0, 0x0966, 0xFF10};
  for (gunichar zero : kZeros) {
    if (c >= zero && c <= zero + 9) return int(c - zero);
  }
  return -1;
}

}  // namespace

std::optional<std::string> pairDigits(std::string_view text) {
  const char* s = text.data();
  const char* end = s + text.size();
  if (!g_utf8_validate(s, gssize(text.size()), nullptr)) return std::nullopt;
  std::string out;
  for (; s < end; s = g_utf8_next_char(s)) {
    const gunichar c = g_utf8_get_char(s);
    if (droppedInCode(c)) continue;
    const int d = digitOf(c);
    if (d < 0) return std::nullopt;
    out.push_back(char('0' + d));
  }
  return out;
}

bool pairOldCode(std::string_view text) {
  auto digits = pairDigits(text);
  return digits && digits->size() == kPairOldCodeDigits;
}

std::string pairCodeShown(std::string_view digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i == 2 || i == 5) out.push_back(' ');
    out.push_back(digits[i]);
  }
  return out;
}

TextEditingValue PairCodeFormatter::formatEditUpdate(const TextEditingValue&, const TextEditingValue& next) const {
  std::string digits;
  const char* s = next.text.data();
  const char* end = s + next.text.size();
  while (s < end && digits.size() < kPairCodeDigits) {
    // One character at a time; a byte that does not begin a character is skipped.
    const gunichar c = g_utf8_get_char_validated(s, end - s);
    if (c == gunichar(-1) || c == gunichar(-2)) {
      ++s;
      continue;
    }
    const int d = droppedInCode(c) ? -1 : digitOf(c);
    if (d >= 0) digits.push_back(char('0' + d));
    s = g_utf8_next_char(s);
  }
  TextEditingValue out;
  out.text = pairCodeShown(digits);
  out.selection = TextSelection::collapsed(int(out.text.size()));
  return out;
}

}  // namespace velmo::ui
