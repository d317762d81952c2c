// Search folding: the Latin table, the dropped marks, the unified Arabic and
// Persian letters, the spelled-out letters, and code points as they come.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "messaging/chat/fold.h"
#include "runtime/utf8.h"

using namespace velmo;
using namespace velmo::messaging;

TEST(TextFold, LatinTableHoldsItsLettersOnce) {
  const auto& table = latinFoldTable();
  EXPECT_EQ(table.size(), 341u);
  std::set<char16_t> seen;
  for (const auto& [from, to] : table) {
    EXPECT_TRUE(seen.insert(from).second) << "U+" << std::hex << int(from) << " twice";
    EXPECT_TRUE(to >= 'a' && to <= 'z');
  }
  // Samples from the ends of the runs and the letters without a decomposition.
  const std::vector<std::pair<char16_t, char>> samples = {
      {u'\u00C0', 'a'}, {u'\u1EB7', 'a'}, {u'\u0111', 'd'}, {u'\u0110', 'd'}, {u'\u0131', 'i'}, {u'\u0141', 'l'},
      {u'\u00F8', 'o'}, {u'\u1EE3', 'o'}, {u'\u01DC', 'u'}, {u'\u1EF9', 'y'}, {u'\u017E', 'z'}};
  for (const auto& [from, to] : samples) {
    bool found = false;
    for (const auto& e : table) found = found || (e.first == from && e.second == to);
    EXPECT_TRUE(found) << "U+" << std::hex << int(from);
  }
}

TEST(TextFold, FoldsTexts) {
  struct Case {
    const char* what;
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"marks, joiners and isolates only", "\u0301\u064B\u0640\u0670\u200C\u200D\u200E\u200F\u2066\u2069", ""},
      {"A with ring", "\u00C5", "a"},
      {"sharp s, small and capital", "Stra\u00DFe STRA\u1E9EE", "strasse strasse"},
      {"decomposed equals precomposed", "Cafe\u0301 caf\u00E9", "cafe cafe"},
      {"dotted capital I", "\u0130stanbul", "istanbul"},
      {"dotless i", "\u0131", "i"},
      {"Arabic yeh, alef maksura and Farsi yeh", "\u064A\u0649\u06CC", "\u06CC\u06CC\u06CC"},
      {"alef with hamza or madda", "\u0623\u0625\u0622", "\u0627\u0627\u0627"},
      {"kaf", "\u0643", "\u06A9"},
      {"Arabic with vowel marks and tatweel", "\u0643\u064E\u0640\u062A\u064E\u0628\u064E", "\u06A9\u062A\u0628"},
      {"Cyrillic io in both cases", "\u0401\u0451\u0416", "\u0435\u0435\u0436"},
      {"digits, punctuation and CJK", "2026-12-16, \u6F22\u5B57!", "2026-12-16, \u6F22\u5B57!"},
      {"letters outside the table keep their marks", "\u00C6\u0153\u00FE\u00F0\u1E03",
       "\u00E6\u0153\u00FE\u00F0\u1E03"},
      {"Vietnamese", "Ti\u1EBFng Vi\u1EC7t", "tieng viet"},
      {"Greek capitals lowercased", "\u03A9\u03A3", "\u03C9\u03C3"},
      {"astral characters pass", "\U0001F600x", "\U0001F600x"},
      {"a stray byte passes as it is", std::string("a\xC3") + "b", std::string("a\xC3") + "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold(c.in), c.want) << c.what;
}

TEST(TextFold, EachRuneAsTheTextFolds) {
  // fold is foldRune of each code point in order: over every character of the
  // Basic Multilingual Plane and a few beyond it, taken as one text.
  std::string joined, folded;
  auto add = [&](char32_t cp) {
    rt::appendUtf8(joined, cp);
    folded += foldRune(cp);
  };
  for (char32_t cp = 0; cp < 0x10000; ++cp)
    if (cp < 0xD800 || cp > 0xDFFF) add(cp);
  for (char32_t cp : {0x10400, 0x1E900, 0x1F600, 0x10FFFF}) add(cp);
  EXPECT_EQ(fold(joined), folded);
  EXPECT_EQ(foldRune(U'\u00DF'), "ss");
  EXPECT_EQ(foldRune(U'\u0301'), "");
  EXPECT_EQ(foldRune(U'\U00010400'), "\U00010428");  // a Deseret capital
  EXPECT_EQ(foldRune(U'\u023A'), "\u2C65");           // a lowercase longer than its capital
}
