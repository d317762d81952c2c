// The digits of a typed pair code, its shown form and the code field's formatter.
#include <gtest/gtest.h>

#include "ui/pair_code_input.h"

using namespace velmo::ui;

namespace {

struct DigitsCase {
  const char* name;
  std::string text;
  std::optional<std::string> digits;
};

TEST(PairDigits, TypedTextsReadAsAsciiDigitsOrNothing) {
  const DigitsCase cases[] = {
      {"ascii with blank and hyphen", "12 345-678", "12345678"},
      {"Arabic-Indic", "\u0661\u0662 \u0663\u0664\u0665-\u0666\u0667\u0668", "12345678"},
      {"extended Arabic-Indic", "\u06F9\u06F8\u06F7", "987"},
      {"Devanagari", "\u0966\u0969\u096F", "039"},
      {"full-width", "\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18", "12345678"},
      {"marks and isolates around", "\u2066\u200E12\u00A0345\u202F678\u200F\u2069", "12345678"},
      {"letter mark and no-break hyphen", "\u061C12\u2011345", "12345"},
      {"one Latin letter", "1234a678", std::nullopt},
      {"a tab", "1234\t5678", std::nullopt},
      {"superscript digit", "1234567\u00B9", std::nullopt},
      {"empty", "", ""},
      {"not UTF-8", std::string("12\xff"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pairDigits(c.text), c.digits) << c.name;
}

TEST(PairDigits, SixDigitsAreTheOlderCode) {
  EXPECT_TRUE(pairOldCode("123 456"));
  EXPECT_TRUE(pairOldCode("\u0661\u0662\u0663-\u0664\u0665\u0666"));
  EXPECT_FALSE(pairOldCode("1234567"));
  EXPECT_FALSE(pairOldCode("12 345 678"));
  EXPECT_FALSE(pairOldCode("12a456"));
}

TEST(PairDigits, ShownInGroupsOfTwoThreeAndThree) {
  EXPECT_EQ(pairCodeShown("12345678"), "12 345 678");
  EXPECT_EQ(pairCodeShown("1234"), "12 34");
  EXPECT_EQ(pairCodeShown("12"), "12");
  EXPECT_EQ(pairCodeShown(""), "");
}

TEST(PairCodeField, FormatsWhatIsTypedOrPasted) {
  struct Case {
    const char* name;
    std::string typed;
    std::string shown;
  };
  const Case cases[] = {
      {"nine Arabic-Indic digits in groups: the ninth dropped",
       "\u0661\u0662 \u0663\u0664\u0665 \u0666\u0667\u0668\u0669", "12 345 678"},
      {"Devanagari", "\u0967\u0968\u0969\u096A\u096B\u096C\u096D\u096E", "12 345 678"},
      {"full-width with hyphens", "\uFF18\uFF17-\uFF16\uFF15\uFF14-\uFF13\uFF12\uFF11", "87 654 321"},
      {"mixed scripts", "1\u0662\u06F3\u0964\uFF15", "12 35"},
      {"letters and marks left out", "a1\u200Fb2c3", "12 3"},
      {"a pasted six-digit code", "123-456", "12 345 6"},
      {"nothing readable", "abc", ""},
  };
  PairCodeFormatter f;
  for (const auto& c : cases) {
    TextEditingValue next;
    next.text = c.typed;
    next.selection = TextSelection::collapsed(1);
    next.composing = {0, 1};
    const TextEditingValue out = f.formatEditUpdate(TextEditingValue{}, next);
    EXPECT_EQ(out.text, c.shown) << c.name;
    EXPECT_EQ(out.selection, TextSelection::collapsed(int(c.shown.size()))) << c.name;
    EXPECT_FALSE(out.composing.valid()) << c.name;
  }
}

TEST(PairCodeField, OldValueIsNotConsultedAndAFormatterOfTheField) {
  PairCodeFormatter f;
  TextEditingValue old{"99 999 999", TextSelection::collapsed(3), {}};
  TextEditingValue next{"12 3", TextSelection::collapsed(4), {}};
  EXPECT_EQ(f.formatEditUpdate(old, next).text, "12 3");
  // Taken as any input formatter of a text field.
  TextInputFormatter asField = f;
  auto v = asField(old, TextEditingValue{"1\u06602", TextSelection::collapsed(0), {}});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text, "10 2");
}

}  // namespace
