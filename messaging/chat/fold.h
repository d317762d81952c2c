#pragma once
// Search folding: the form in which searches compare texts. Lowercase, Latin
// letters without their diacritics (a fixed table of 341 letters), combining
// marks, Arabic vowel marks, the tatweel, joiners and direction marks dropped,
// Arabic and Persian letter variants unified, sharp s spelled "ss" and
// Cyrillic io as ie. A pure function: no locale, no state beyond the table.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::messaging {

// The folded text of one code point (UTF-8; empty, one or two characters).
std::string foldRune(char32_t cp);
// Appends the folded text of one code point to out.
void appendFoldRune(std::string& out, char32_t cp);
// The folded text: foldRune of each code point in order. A byte that does not
// begin a complete UTF-8 sequence is one character of its own and passes
// unchanged.
std::string fold(std::string_view text);

// The Latin table: each UTF-16 unit with the ASCII letter it folds to, in
// table order.
const std::vector<std::pair<char16_t, char>>& latinFoldTable();

}  // namespace velmo::messaging
