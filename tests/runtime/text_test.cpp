#include <gtest/gtest.h>

#include "runtime/encoding.h"
#include "runtime/utf8.h"

using namespace velmo::rt;

TEST(Utf8, StrictValidation) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"plain", true},          {"ß→🙂", true},           {"\xC0\x80", false} /* overlong NUL */,
      {"\xED\xA0\x80", false} /* surrogate */, {"\xF4\x90\x80\x80", false} /* above U+10FFFF */,
      {"\xE2\x82", false} /* cut */,           {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8, Utf16OffsetsCountAstralCharactersTwice) {
  const std::string s = "aß🙂b";  // a(1) ß(2 bytes) 🙂(4 bytes, 2 units) b
  EXPECT_EQ(utf16Length(s), 5u);
  EXPECT_EQ(utf16OffsetOf(s, 3), 2u);  // after ß
  EXPECT_EQ(utf16OffsetOf(s, 7), 4u);  // after 🙂
  EXPECT_EQ(byteOffsetOf(s, 4), 7u);
  EXPECT_EQ(byteOffsetOf(s, 3), 3u);  // inside the pair: start of 🙂
  EXPECT_EQ(byteOffsetOf(s, 99), s.size());
}

TEST(Utf8, CodePointsRoundTripAndStrayBytesStandForThemselves) {
  const std::string s = "aß€🙂";
  EXPECT_EQ(toUtf32(s), std::u32string(U"aß€🙂"));
  EXPECT_EQ(toUtf8(toUtf32(s)), s);
  EXPECT_EQ(codePointCount(s), 4u);
  EXPECT_EQ(codePointCount(""), 0u);
  // A lead byte without its continuation, a stray continuation byte and a cut
  // sequence each count as one code point of their byte value.
  EXPECT_EQ(toUtf32("\xC3" "A"), (std::u32string{0xC3, U'A'}));
  EXPECT_EQ(toUtf32("\x80"), std::u32string{0x80});
  EXPECT_EQ(toUtf32("x\xF0\x9F\x99"), (std::u32string{U'x', 0xF0, 0x9F, 0x99}));
  EXPECT_EQ(codePointCount("\xC3" "A\x80"), 3u);
  std::string out;
  for (char32_t cp : {U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) appendUtf8(out, cp);
  EXPECT_TRUE(isValidUtf8(out));
  EXPECT_EQ(toUtf32(out), (std::u32string{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}));
}

TEST(Encoding, HexAndBase64RoundTripAndRefuse) {
  const std::vector<std::uint8_t> b{0, 0xfb, 0xff, 0x10};
  EXPECT_EQ(toHex(b), "00fbff10");
  EXPECT_EQ(*fromHex("00FBff10"), b);
  EXPECT_FALSE(fromHex("0").has_value());
  EXPECT_FALSE(fromHex("zz").has_value());
  EXPECT_EQ(toBase64(b), "APv/EA==");
  EXPECT_EQ(toBase64(b, Base64::urlNoPad), "APv_EA");
  EXPECT_EQ(*fromBase64("APv_EA", Base64::urlNoPad), b);
  EXPECT_FALSE(fromBase64("APv/EA", Base64::urlNoPad).has_value());
  EXPECT_FALSE(fromBase64("APv/EA=", Base64::standard).has_value());
  EXPECT_TRUE(fromBase64("", Base64::standard)->empty());
}
