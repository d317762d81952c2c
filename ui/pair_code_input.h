#pragma once
// The eight-digit pair code as it is typed and shown: the digits of a typed
// code (blanks, hyphens, no-break spaces and the direction marks dropped; the
// Arabic-Indic, extended Arabic-Indic, Devanagari and full-width digits read
// as ASCII digits), the older six-digit form, the shown form in groups of two,
// three and three, and the code field's formatter.
#include <optional>
#include <string>
#include <string_view>

#include "ui/text_input.h"

namespace velmo::ui {

inline constexpr std::size_t kPairCodeDigits = 8;
inline constexpr std::size_t kPairOldCodeDigits = 6;

// The ASCII digits of a typed code, or none when it holds any other character
// (or is not UTF-8). An empty text gives an empty text.
std::optional<std::string> pairDigits(std::string_view text);
// Six digits: the code of an older version of the application.
bool pairOldCode(std::string_view text);
// A blank before the third and before the sixth character: "12 345 678".
std::string pairCodeShown(std::string_view digits);

// The code field: keeps each character that reads as exactly one digit (as
// that ASCII digit), cuts to the first eight and shows them grouped, the caret
// at the end. The value before the edit is not consulted.
struct PairCodeFormatter {
  TextEditingValue formatEditUpdate(const TextEditingValue& old, const TextEditingValue& next) const;
  std::optional<TextEditingValue> operator()(const TextEditingValue& old, const TextEditingValue& next) const {
    return formatEditUpdate(old, next);
  }
};

}  // namespace velmo::ui
