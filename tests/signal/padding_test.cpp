// The padding of sealed texts and relay texts: the size steps of both
// scales, media slices on the last two steps, the opener size with its
// unpadded fall-back, the fixed sizes of several devices, the removal of the
// field and texts that are not padded at all.
#include <gtest/gtest.h>

#include "signal/padding.h"

using namespace velmo::signal;

namespace {

// An envelope whose padded length with an empty field (and its comma) is n.
std::string envelopeOfPadded(std::size_t n) {
  const std::size_t frame = 23;  // wrem/1:{"m":""} and the field "pz":"",
  return "wrem/1:{\"m\":\"" + std::string(n - frame, 'a') + "\"}";
}
std::string slice(std::size_t textLen, int total = 3) {
  return "wrem/1:{\"m\":\"\",\"f\":\"" + std::string(textLen, 'A') + "\",\"mid\":\"m1\",\"ci\":0,\"ct\":" +
         std::to_string(total) + "}";
}
std::size_t pzCount(const std::string& s) {
  std::size_t n = 0;
  for (auto at = s.find("\"pz\""); at != std::string::npos; at = s.find("\"pz\"", at + 1)) ++n;
  return n;
}

}  // namespace

TEST(Padding, Measures) {
  EXPECT_EQ(utf8Length("aé€😀"), 1u + 2 + 3 + 4);
  EXPECT_EQ(rumorLength("a\"\\\b\t\n\f\r"), 1u + 7 * 2);
  EXPECT_EQ(rumorLength(std::string("\x01\x1f\x7f", 3)), 6u + 6 + 1);
  EXPECT_EQ(rumorLength("é"), 2u);
  EXPECT_EQ(rumorLength(std::string(1, '\0')), 6u);
}

TEST(Padding, SealedSteps) {
  const std::string empty = padSeal("wrem/1:{}");
  EXPECT_EQ(empty, "wrem/1:{\"pz\":\"" + std::string(831, '0') + "\"}");
  EXPECT_EQ(empty.size(), 847u);
  EXPECT_EQ(padSeal("{}").size(), 847u);
  struct Case {
    std::size_t padded;  // the length with an empty field
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {24, 847},       {847, 847},      {848, 2767},     {2767, 2767},     {2768, 10447},   {10448, 21135},
      {21136, 30399},  {30399, 30399},  {30400, 60799},  {60799, 60799},   {60800, 91199},  {91199, 91199},
      {91200, 98143},  {98143, 98143},
  };
  for (const auto& c : cases) {
    const std::string t = envelopeOfPadded(c.padded);
    const std::string p = padSeal(t);
    EXPECT_EQ(utf8Length(p), c.want) << c.padded;
    EXPECT_EQ(unpad(p), t) << c.padded;
  }
  EXPECT_THROW(padSeal(envelopeOfPadded(98144)), FrameTooLarge);
  // Landing exactly on a step: a field without zeros, which unpad removes too.
  const std::string exact = padSeal(envelopeOfPadded(847));
  EXPECT_EQ(exact.substr(0, 15), "wrem/1:{\"pz\":\"\"");
  EXPECT_EQ(unpad(exact), envelopeOfPadded(847));
}

TEST(Padding, MediaSlicesUseOnlyTheLastTwoSteps) {
  EXPECT_EQ(padSeal(slice(500)).size(), 21135u);
  EXPECT_EQ(rumorLength(padRumor(slice(500))), 28340u);
  EXPECT_EQ(padSeal(slice(25000)).size(), 30399u);
  EXPECT_EQ(rumorLength(padRumor(slice(30000))), 40604u);
  // "ct" of 1, or no text "mid", is not a slice; nor a text that does not decode.
  EXPECT_EQ(padSeal(slice(500, 1)).size(), 847u);
  EXPECT_EQ(padSeal("wrem/1:{\"ct\":3,\"mid\":7}").size(), 847u);
  EXPECT_EQ(padSeal("wrem/1:{\"ct\":3.0,\"mid\":\"m\"}").size(), 847u);
  EXPECT_EQ(padSeal("wrem/1:{\"ct\":3,\"mid\":\"m\"").size(), 847u);
}

TEST(Padding, RumourSteps) {
  // Escapes count as they travel: each quotation mark of the field counts two.
  for (std::size_t len : {0u, 100u, 1200u, 3000u, 13000u, 20000u, 40000u}) {
    const std::string t = "{\"m\":\"" + std::string(len, 'a') + "\\n\"}";
    const std::string p = padRumor(t);
    const std::size_t r = rumorLength(p);
    EXPECT_TRUE(r == 1200 || r == 3760 || r == 14000 || r == 28340 || r == 40604) << len << " " << r;
    EXPECT_EQ(unpad(p), t);
  }
  const std::string big = "{\"m\":\"" + std::string(40604, 'a') + "\"}";
  EXPECT_EQ(padRumor(big), big);
  // Never fails, also on texts that are not objects.
  EXPECT_EQ(padRumor("plain"), "plain");
}

TEST(Padding, OpenerSize) {
  EXPECT_EQ(padSealOpener(envelopeOfPadded(1000))->size(), kOpenerSize);
  EXPECT_EQ(padSealOpener(envelopeOfPadded(1103))->size(), kOpenerSize);
  // 1100 bytes with further keys: the empty field would make it 1108; it goes unpadded.
  const std::string t1100 = envelopeOfPadded(1108);
  ASSERT_EQ(t1100.size(), 1100u);
  EXPECT_EQ(padSealOpener(t1100), t1100);
  EXPECT_EQ(padSealOpener(envelopeOfPadded(1111)), envelopeOfPadded(1111));  // 1103 bytes unpadded
  EXPECT_FALSE(padSealOpener(envelopeOfPadded(1112)));                       // 1104 bytes
}

TEST(Padding, FixedSizeForSeveralDevices) {
  const std::string t = envelopeOfPadded(100);
  EXPECT_EQ(padSealTo(t, 2000).size(), 2000u);
  EXPECT_EQ(unpad(padSealTo(t, 2000)), t);
  EXPECT_EQ(padSealTo(t, 500), padSeal(t));
  EXPECT_EQ(padSealTo(envelopeOfPadded(3000), 2000).size(), 10447u);
  EXPECT_THROW(padSealTo(envelopeOfPadded(99000), 2000), FrameTooLarge);
}

TEST(Padding, Unpad) {
  EXPECT_EQ(unpad("{\"pz\":\"000\"}"), "{}");
  EXPECT_EQ(unpad("{\"pz\":\"000\",\"m\":1}"), "{\"m\":1}");
  EXPECT_EQ(unpad("wrem/1:{\"pz\":\"\",\"m\":1}"), "wrem/1:{\"m\":1}");
  for (const std::string t : {"{\"m\":1,\"pz\":\"0\"}", "{\"pz\":\"01\",\"m\":1}", "{\"pz\":\"0\"", "{\"pz\":\"0\"x",
                              "{\"pz\":0}", "wrem/1:[\"pz\"]", "plain", "", "{"})
    EXPECT_EQ(unpad(t), t) << t;
  // Padding a padded text first removes the old field.
  const std::string once = padSeal(envelopeOfPadded(500));
  EXPECT_EQ(pzCount(padSeal(once)), 1u);
  EXPECT_EQ(padSeal(once), once);
  EXPECT_EQ(pzCount(padRumor(once)), 1u);
}

TEST(Padding, TextsWithoutAnObjectPassUnchanged) {
  for (const std::string t : {"hello", "wrem/1:", "wrem/1:{", "{", "wrem/1:[1]", "[{}]", ""}) {
    EXPECT_EQ(padSeal(t), t) << t;
    EXPECT_EQ(padSealTo(t, 2000), t) << t;
    EXPECT_EQ(padRumor(t), t) << t;
    EXPECT_EQ(padSealOpener(t), t) << t;
  }
  const std::string long_(5000, 'x');
  EXPECT_EQ(padSeal(long_), long_);
  EXPECT_FALSE(padSealOpener(long_));
}
