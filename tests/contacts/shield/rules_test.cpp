// The shield's rules: every expression compiles in ICU's dialect, the word
// lists are whole, and the translation keeps the ECMAScript meaning of \b, \d,
// \w, \s and $ where ICU's differ.
#include "contacts/scam_shield_rules.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <map>

namespace velmo::contacts::shield {
namespace {

using messaging::chat_text::u16;
using messaging::chat_text::u8;

std::u16string s16(std::string_view utf8) {
  const icu::UnicodeString u = u16(utf8);
  return std::u16string(u.getBuffer(), u.length());
}

// Whether the ECMAScript source, translated, finds a match in the text.
bool finds(std::string_view ecma, std::string_view text) {
  const std::u16string src = icuSource(s16(ecma));
  IcuPattern p(src.c_str());
  return p.anywhere(u16(text));
}

TEST(ShieldRules, EveryExpressionCompiles) {
  for (const RuleSource& r : ruleSources()) {
    const std::u16string src = icuSource(r.ecma);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(icu::UnicodeString(src.data(), int(src.size())), 0, parse, status));
    EXPECT_TRUE(U_SUCCESS(status)) << r.name << ": " << u_errorName(status) << " at offset " << parse.offset;
  }
  // And the kept set builds once.
  EXPECT_EQ(&rules(), &rules());
}

TEST(ShieldRules, TheWordListsHoldEveryEntry) {
  const std::map<std::string_view, std::size_t> sizes = {
      {"notBefore", 32},     {"notAfter", 7},        {"notWithin", 14},     {"offer", 32},
      {"lateOffer", 4},      {"lateVerbRe", 15},     {"payBack", 3},        {"trVerbRe", 7},
      {"trMoneyRe", 3},      {"moneyRe", 96},        {"payVerbRe", 164},    {"rushAfter", 23},
      {"rushAnywhere", 85},  {"benignSecret", 16},   {"enterRe", 10},       {"walletWordsRe", 4},
      {"secretRe", 132},     {"secretVerbRe", 256},  {"claimRe", 85},       {"deskRe", 88},
      {"velmoDeskExtra", 23}, {"brandRe", 26},       {"accountThreat", 28}, {"profit", 32},
      {"chineseNegations", 9},
  };
  for (const auto& [name, size] : sizes) EXPECT_EQ(wordList(name).size(), size) << name;
  EXPECT_EQ(wordList("deskRe").size() + wordList("velmoDeskExtra").size(), 111u);
  // The first and last entries of a few lists, as written.
  EXPECT_EQ(wordList("notBefore").front(), u"never");
  EXPECT_EQ(wordList("notBefore").back(), u"نه");
  EXPECT_EQ(wordList("secretVerbRe").back(), u"ارسال کنید");
  EXPECT_EQ(wordList("profit").back(), u"سود تضمینی");
  EXPECT_EQ(wordList("moneyRe").front(), u"\\$ ?\\d[\\d,.]*");
  // The entries written out in words.
  EXPECT_EQ(wordList("brandRe")[11], u"blockchain\\.com");
  EXPECT_EQ(wordList("brandRe")[12], u"crypto\\.com");
}

TEST(ShieldRules, TheTranslationKeepsTheAsciiClassesAndTheEnd) {
  struct Case {
    const char* ecma;
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {"^\\d+$", "123", true},
      {"^\\d+$", "١٢٣", false},              // Arabic-Indic digits are not \d
      {"^[\\d,]+$", "1,2", true},
      {"^[\\d,]+$", "1,٢", false},
      {"^\\w+$", "abc_9", true},
      {"^\\w+$", "äbc", false},              // \w is ASCII
      {"a$", "a\n", false},                  // $ only at the very end
      {"a$", "a", true},
      {"\\bx\\b", "a x b", true},
      {"\\bx\\b", "éx", true},               // é is no word character for \b
      {"\\bx\\b", "_x", false},
      {"\\bx\\b", "x9", false},
      {"^\\s$", "\v", true},                 // ECMAScript's \s holds the vertical tab
      {"^\\s$", "\xEF\xBB\xBF", true},       // and the byte-order mark
      {"^\\s$", "\xC2\x85", false},          // but not NEL
      {"^[\\s,:-]*$", " ,:-", true},
      {"^[:|\\-]$", "|", true},
      {"^[ -]$", "-", true},
      {"^[ -]$", "!", false},
      {"a.b", "a\nb", false},
      {"a.b", "a-b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(finds(c.ecma, c.text), c.found) << c.ecma << " in " << c.text;
}

TEST(ShieldRules, ListWordsMatchAsWholeWordsAndHanAnywhere) {
  struct Case {
    const char* list;
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {"notBefore", "nunca", true},
      {"notBefore", "nuncas", false},
      {"notBefore", "n'importe", false},     // "n'" only with no letter after it
      {"notBefore", "n' x", true},
      {"payVerbRe", "send money", true},      // by the later entry
      {"payVerbRe", "我急需钱", true},          // Han inside Han
      {"payVerbRe", "resend me", false},
      {"payVerbRe", "send me2", false},
      {"profit", "稳赚不赔", true},
      {"claimRe", "hai, dari kami", true},
      {"claimRe", "halo dari tim", true},
      {"brandRe", "blockchain.com", true},
      {"brandRe", "blockchainxcom", false},
  };
  for (const Case& c : cases) {
    const std::u16string src = anyOf(wordList(c.list));
    EXPECT_EQ(IcuPattern(icuSource(src).c_str()).anywhere(u16(c.text)), c.found) << c.list << " in " << c.text;
  }
  // A list of Han words only has no whole-word part; one without, no Han part.
  constexpr std::u16string_view han[] = {u"钱", u"錢"};
  constexpr std::u16string_view latin[] = {u"cash"};
  EXPECT_EQ(anyOf(han), u"(?:(?:钱|錢))");
  EXPECT_EQ(anyOf(latin), u"(?:(?<![\\p{L}\\p{N}])(?:cash)(?![\\p{L}\\p{N}]))");
}

TEST(ShieldRules, AddressesAndRushWords) {
  const Rules& r = rules();
  const auto bech = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";
  EXPECT_TRUE(r.btcBech32.anywhere(u16(bech)));
  EXPECT_TRUE(r.btcBech32.anywhere(u16("BC1QAR0SRRR7XFKVY5L643LYDNW9RE59GTZZWF5MDQ")));
  EXPECT_FALSE(r.btcBech32.anywhere(u16(std::string("x") + bech)));
  EXPECT_TRUE(r.eth.anywhere(u16("to 0x" + std::string(40, 'a') + ".")));
  EXPECT_FALSE(r.eth.anywhere(u16("0X" + std::string(40, 'a'))));  // case kept
  EXPECT_FALSE(r.eth.anywhere(u16("0x" + std::string(40, 'a') + "_")));
  EXPECT_TRUE(r.trx.anywhere(u16("T" + std::string(33, 'z'))));
  EXPECT_TRUE(r.btcLegacy.anywhere(u16("1BoatSLRHtKNngkdXEeobR76b53LETtpyT")));

  struct Case {
    const IcuPattern& p;
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {r.rushAnywhere, "not urgent", false},  {r.rushAnywhere, "it is urgent", true},
      {r.rushAnywhere, "not  urgent", true},  // exactly one space
      {r.rushAfter, "no hurry", false},       {r.rushAfter, "hurry", true},
      {r.rushAnywhere, "within 10 mins", true}, {r.rushAnywhere, "within ١٠ mins", false},
      {r.hanOffer, "我马上", true},            {r.hanOffer, "给我马上", false},
      {r.hanOffer, "我马上\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.p.anywhere(u16(c.text)), c.found) << c.text;
}

}  // namespace
}  // namespace velmo::contacts::shield
