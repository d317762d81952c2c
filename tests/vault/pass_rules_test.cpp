// Folding, filtering, usability and strength of PINs and passphrases, and the
// rule for arriving pins and reactions.
#include <gtest/gtest.h>

#include "vault/pass_rules.h"

namespace velmo::vault {
namespace {

TEST(PassRules, FoldingDigitsOfEveryScriptAndEverySpace) {
  EXPECT_EQ(passFold("\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4"), "1234");          // Arabic-Indic
  EXPECT_EQ(passFold("\xe0\xa5\xa7\xe0\xa5\xa8"), "12");                    // Devanagari
  EXPECT_EQ(passFold("\xef\xbc\x99"), "9");                                 // fullwidth
  EXPECT_EQ(passFold("\xf0\x9d\x9f\x8e\xf0\x9d\x9f\xbf"), "09");            // U+1D7CE, U+1D7FF
  EXPECT_EQ(passFold("\xf0\x9f\xaf\xb5"), "5");                             // U+1FBF5
  EXPECT_EQ(passFold("a\xc2\xa0" "b\xe3\x80\x80" "c\xe2\x80\x8a" "d"), "a b c d");
  EXPECT_EQ(passFold("\xe2\x80\x8b"), "\xe2\x80\x8b") << "a zero-width space is no space separator";
  EXPECT_EQ(passFold("pass word"), "pass word");
}

TEST(PassRules, FilteringCountingAndUsability) {
  EXPECT_EQ(passTyped("a\tb\nc\xc2\x85" "d\xc2\xa0" "e"), "abcd\xc2\xa0" "e");
  EXPECT_EQ(passLength("\xf0\x9f\x99\x82" "ab"), 3);
  EXPECT_TRUE(passControl(0x1F));
  EXPECT_TRUE(passControl(0x9F));
  EXPECT_FALSE(passControl(0xA0));
  std::string e128, e129;
  for (int i = 0; i < 128; ++i) e128 += "\xc3\xa9";
  e129 = e128 + "\xc3\xa9";
  EXPECT_TRUE(passUsable(e128));
  EXPECT_FALSE(passUsable(e129));
  EXPECT_FALSE(passUsable("1234\x07"));
  EXPECT_FALSE(passUsable(""));
  // 256 bytes folded: Arabic-Indic digits fold to one byte each.
  std::string digits;
  for (int i = 0; i < 200; ++i) digits += "\xd9\xa1";
  EXPECT_TRUE(passUsable(digits));
}

TEST(PassRules, Strength) {
  EXPECT_EQ(passStrength(""), 0);
  EXPECT_EQ(passStrength("aB3$eF7&iJ0("), 2) << "12 distinct of a pool of 95";
  EXPECT_EQ(passStrength(std::string(40, 'a')), 0) << "one repeated letter";
  EXPECT_EQ(passStrength("abcde12345"), 1) << "10 distinct of a pool of 36";
  EXPECT_EQ(passStrength("abc"), 0);
  EXPECT_EQ(passStrength("\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xa0\xc3\xa2\xc3\xa4\xc3\xa7\xc3\xb9"), 1)
      << "9 distinct of a pool of 100 is 59.8 bits";
}

TEST(PassRules, PinsAndReactionsComeFromTheChat) {
  const std::set<std::string> members = {"m1", "m2"};
  EXPECT_FALSE(pinAllowed(std::nullopt, members, std::nullopt, std::nullopt, "p")) << "no chat peer";
  EXPECT_TRUE(pinAllowed(std::nullopt, members, std::nullopt, std::string("p"), "p"));
  EXPECT_FALSE(pinAllowed(std::nullopt, members, std::nullopt, std::string("p"), "other"));
  EXPECT_FALSE(pinAllowed(std::string("g"), members, std::nullopt, std::string("p"), "p"))
      << "a frame inside a group for a one-to-one message";
  EXPECT_TRUE(pinAllowed(std::string("g"), members, std::string("g"), std::string("p"), "m1"));
  EXPECT_FALSE(pinAllowed(std::string("g"), members, std::string("g"), std::string("p"), "x"));
  EXPECT_FALSE(pinAllowed(std::string("h"), members, std::string("g"), std::string("p"), "m1"));
  EXPECT_FALSE(pinAllowed(std::nullopt, members, std::string("g"), std::string("p"), "m1"));
}

}  // namespace
}  // namespace velmo::vault
