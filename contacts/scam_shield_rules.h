#pragma once
// The scam shield's rules: every regular expression it applies, built from the
// word lists in contacts/scam_words.inc. The rules are written in the
// ECMAScript dialect (lookbehind, \p{...} escapes) and translated once into
// ICU's: ICU's \b, \d, \w and \s are Unicode-aware and its $ also matches
// before a final line end, so those become explicit ASCII classes, look-arounds
// and \z. All positions count UTF-16 units. Every expression is compiled at
// the first scan and kept for the life of the process.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/chat/icu_patterns.h"

namespace velmo::contacts::shield {

using messaging::chat_text::IcuPattern;

// One word list, in the order written.
using WordList = std::span<const std::u16string_view>;

// The lists by their names (notBefore, secretRe, ...; chineseNegations).
struct NamedList {
  std::string_view name;
  WordList words;
};
const std::vector<NamedList>& wordLists();
WordList wordList(std::string_view name);

// ECMAScript source -> ICU source (see above).
std::u16string icuSource(std::u16string_view ecma);
// Whether a word holds a Chinese (Han) character.
bool holdsHan(std::u16string_view word);
// The list joined into one group in list order: the words without a Chinese
// character only as whole words (no letter or digit touching either end), the
// words with one anywhere. ECMAScript source.
std::u16string anyOf(WordList words);
std::u16string anyOf(WordList a, WordList b);

// Every expression of the shield by name, as ECMAScript source (before
// translation), with whether it is compiled case-insensitively.
struct RuleSource {
  std::string_view name;
  std::u16string ecma;
};
std::vector<RuleSource> ruleSources();

// The compiled expressions (made at first use, kept).
struct Rules {
  IcuPattern stop, sentenceStart, hanOffer;
  IcuPattern trx, xmr, eth, btcBech32, btcLegacy;
  IcuPattern fillerOnly, feature, velmoHeader, brandHeader;
  IcuPattern notBefore, notAfter, notWithin, offer, lateOffer, lateVerb, payBack;
  IcuPattern payVerb, money, trVerb, trMoney, rushAfter, rushAnywhere;
  IcuPattern secret, secretVerb, benignSecret, enter, walletWords, claim;
  IcuPattern desk, velmoDesk, brand, velmo, accountThreat, profit;
  Rules();
};
const Rules& rules();

}  // namespace velmo::contacts::shield
