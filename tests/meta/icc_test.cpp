// Colour profiles: which ones name something, and what the scrubbed copy keeps.
#include <gtest/gtest.h>

#include "meta/icc.h"
#include "meta_bytes.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

std::span<const std::uint8_t> span(const Bytes& b) { return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}; }

Bytes asBytes(const std::vector<std::uint8_t>& v) { return Bytes(v.begin(), v.end()); }

std::string descOf(const Bytes& profile) {
  const auto tags = iccTags(span(profile));
  for (const auto& t : *tags)
    if (t.signature == "desc") return iccText(span(profile), t).value_or("<none>");
  return "<no desc>";
}

}  // namespace

TEST(MetaIcc, UnusableProfilesComeBackUnchanged) {
  Bytes p = icc("RGB ", {{"desc", iccDesc("My Camera Profile")}});
  EXPECT_TRUE(iccNamesSomething(span(p)));
  EXPECT_FALSE(scrubIcc(span(p.substr(0, 131))));
  Bytes noSig = p;
  noSig.replace(36, 4, "xxxx");
  EXPECT_FALSE(scrubIcc(span(noSig)));
  Bytes tooBig = p;
  tooBig.replace(0, 4, be32(static_cast<std::uint32_t>(p.size() + 1)));
  EXPECT_FALSE(scrubIcc(span(tooBig)));
}

TEST(MetaIcc, WellKnownDescriptionsProtectTheProfile) {
  for (const char* d : {"sRGB IEC61966-2.1", " Display P3 ", "ADOBE RGB (1998)", "Dot Gain 20%"}) {
    const Bytes p = icc("RGB ", {{"desc", iccDesc(d)}, {"cprt", iccText("Copyright Someone")}});
    EXPECT_FALSE(scrubIcc(span(p))) << d;
    EXPECT_FALSE(iccNamesSomething(span(p))) << d;
  }
}

TEST(MetaIcc, CustomProfilesAreScrubbed) {
  struct Case {
    const char* space;
    const char* word;
  };
  for (const Case& c : {Case{"RGB ", "RGB"}, Case{"GRAY", "Gray"}, Case{"CMYK", "CMYK"}, Case{"Lab ", "Profile"}}) {
    const Bytes p = icc(c.space, {{"desc", iccDesc("Studio 7 calibrated")}, {"cprt", iccText("(c) Studio 7")},
                                  {"dmdd", iccDesc("Monitor X-2000")}});
    const auto out = scrubIcc(span(p));
    ASSERT_TRUE(out) << c.space;
    const Bytes s = asBytes(*out);
    ASSERT_EQ(s.size(), p.size());
    EXPECT_EQ(descOf(s), c.word);
    EXPECT_EQ(s.substr(24, 12), zeros(12)) << "date";
    EXPECT_EQ(s.substr(48, 8), zeros(8)) << "device";
    EXPECT_EQ(s.substr(84, 16), zeros(16)) << "id";
    EXPECT_EQ(s.substr(0, 24), p.substr(0, 24));
    EXPECT_EQ(s.substr(128, 4 + 36), p.substr(128, 4 + 36)) << "the tag directory is kept";
    const auto tags = iccTags(span(s));
    for (const auto& t : *tags) {
      if (t.signature == "desc") continue;
      EXPECT_EQ(iccText(span(s), t), "") << t.signature;
    }
    EXPECT_FALSE(scrubIcc(span(s))) << "a scrubbed profile names nothing more";
  }
}

TEST(MetaIcc, MlucPointsEveryLanguageAtOneString) {
  const Bytes p = icc("RGB ", {{"desc", iccMluc({{"enUS", "Own Profile"}, {"deDE", "Eigenes"}, {"frFR", "Propre"}})}});
  EXPECT_EQ(descOf(p), "Own Profile");
  const auto out = scrubIcc(span(p));
  ASSERT_TRUE(out);
  const Bytes s = asBytes(*out);
  const std::size_t tag = 132 + 12;
  const std::uint32_t strings = 16 + 36;
  for (int i = 0; i < 3; ++i) {
    const std::size_t rec = tag + 16 + 12 * static_cast<std::size_t>(i);
    EXPECT_EQ(s.substr(rec + 4, 4), be32(6)) << i;
    EXPECT_EQ(s.substr(rec + 8, 4), be32(strings)) << i;
  }
  EXPECT_EQ(s.substr(tag + strings, 6), Bytes("\0R\0G\0B", 6));
  EXPECT_EQ(descOf(s), "RGB");
}

TEST(MetaIcc, DescTooShortForTheWordAndBadTags) {
  // ASCII length 3: "Gray" does not fit; the text is zeroed and nothing written.
  Bytes body = Bytes("desc") + zeros(4) + be32(3) + "ab" + '\0' + zeros(9);
  const Bytes p = icc("GRAY", {{"desc", body}});
  const auto out = scrubIcc(span(p));
  ASSERT_TRUE(out);
  EXPECT_EQ(descOf(asBytes(*out)), "");

  // A tag that runs past the declared size is passed over.
  Bytes q = icc("RGB ", {{"desc", iccDesc("sRGB")}, {"cprt", iccText("Someone")}});
  q.replace(132 + 12 + 8, 4, be32(1000));
  const auto tags = iccTags(span(q));
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->size(), 1u);
}

TEST(MetaIcc, ScrubThatChangesNothingIsUnchanged) {
  // No header fields set and a description that already is the word.
  Bytes p = icc("RGB ", {{"desc", iccDesc("RGB")}});
  p.replace(24, 12, zeros(12));
  p.replace(48, 8, zeros(8));
  p.replace(84, 16, zeros(16));
  EXPECT_FALSE(scrubIcc(span(p)));
  EXPECT_FALSE(iccNamesSomething(span(p)));
}

TEST(MetaIcc, MlucRecordAreaPastTheTag) {
  // Record count and size as large as the fields go: the text is zeroed, and
  // nothing is written outside the tag.
  Bytes body = Bytes("mluc") + zeros(4) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF) + Bytes("enUS") + be32(4) + be32(28) +
               Bytes("\0A\0B", 4);
  const Bytes p = icc("RGB ", {{"desc", body}, {"cprt", iccText("After")}});
  const auto out = scrubIcc(span(p));
  ASSERT_TRUE(out);
  const Bytes s = asBytes(*out);
  const std::size_t tag = 132 + 24;
  EXPECT_EQ(s.substr(tag, 8), p.substr(tag, 8)) << "type and reserved bytes stay";
  EXPECT_EQ(s.substr(tag + 8, body.size() - 8), zeros(body.size() - 8));
}
