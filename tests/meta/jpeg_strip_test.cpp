// The JPEG stripper: what stays, what goes, the orientation segment it writes,
// the colour profile scrubbed in place and the gate's final check.
#include <gtest/gtest.h>

#include "meta/icc.h"
#include "meta/image_strip.h"
#include "meta/jpeg_strip.h"
#include "tests/meta/meta_bytes.h"

namespace velmo::metatest {
namespace {

using meta::Picture;


Bytes jfifSeg(bool thumb) {
  Bytes p = lit(std::string_view("JFIF\0\x01\x02\x01\x00\x48\x00\x48", 12));
  if (thumb) p += Bytes("\x10\x10", 2) + Bytes(16 * 16 * 3, '\x7f');
  else p += Bytes("\x00\x00", 2);
  return seg(0xE0, p);
}
Bytes orientationExif(int v, bool little) {
  TiffWriter w(little);
  return exifSeg(w.build({{{w.shortOf(0x0112, v), w.ascii(0x0110, "Phone X")}}}));
}
const Bytes kDqt = seg(0xDB, Bytes(65, '\x01'));
const Bytes kSof = seg(0xC0, Bytes("\x08\x00\x01\x00\x01\x01\x01\x11\x00", 9));

Bytes turnSeg(int v) {
  auto t = meta::orientationTiff(v);
  return Bytes("\xff\xe1\x00\x22", 4) + lit(std::string_view("Exif\0\0", 6)) + Bytes(t.begin(), t.end());
}

TEST(JpegStrip, OrientationSegmentFollowsRebuiltJfif) {
  const Bytes in = jpeg(jfifSeg(true) + seg(0xE0, Bytes("JFXX\0\x10", 6)) + orientationExif(6, true) + kDqt + kSof);
  const auto out = meta::stripJpegMetadata(pic(in));
  ASSERT_TRUE(out);
  const Bytes jfif18 = Bytes("\xff\xe0\x00\x10JFIF", 8) + lit(std::string_view("\0\x01\x02\x01\x00\x48\x00\x48\0\0", 10));
  const Bytes turn = turnSeg(6);
  ASSERT_EQ(turn.size(), 36u);
  EXPECT_EQ(static_cast<unsigned char>(turn[29]), 6);
  EXPECT_EQ(str(out), soi() + jfif18 + turn + kDqt + kSof + sos() + Bytes("\x12\x34\x56", 3) + eoi());
  EXPECT_FALSE(meta::jpegHasExif(*out));
}

TEST(JpegStrip, OrientationCases) {
  struct Case {
    const char* name;
    Bytes head;
    int want;  // 0: no orientation segment
  };
  TiffWriter be(false);
  const std::vector<Case> cases = {
      {"orientation 9 counts as 1", orientationExif(9, true), 0},
      {"orientation 1", orientationExif(1, false), 0},
      {"no exif", kDqt, 0},
      {"first exif without, second with 3",
       exifSeg(be.build({{{be.ascii(0x010F, "Maker")}}})) + orientationExif(3, false), 3},
      {"non-JFIF APP0 goes, segment comes first", seg(0xE0, Bytes("AVI1xxxx")) + orientationExif(8, true), 8},
  };
  for (const auto& c : cases) {
    const auto out = meta::stripJpegMetadata(pic(jpeg(c.head + kDqt)));
    ASSERT_TRUE(out) << c.name;
    const Bytes want = c.want ? soi() + turnSeg(c.want) + kDqt : soi() + kDqt;
    EXPECT_EQ(str(out).substr(0, want.size()), want) << c.name;
    EXPECT_EQ(str(out).find("\xff\xe1") != Bytes::npos, c.want != 0) << c.name;
  }
}

TEST(JpegStrip, WhatGoesAndWhatStays) {
  const Bytes adobe = seg(0xEE, Bytes("Adobe\x00\x65\x80\x00\x00\x00\x01", 12));
  const Bytes in = jpeg(adobe + seg(0xEE, Bytes("Adobe\x00\x65\x80\x00\x00\x00\x02", 12)) + seg(0xED, Bytes("Photoshop 3.0")) +
                        xmpSeg("<x:xmpmeta/>") + seg(0xE2, Bytes("MPF\0stuff", 9)) + seg(0xFE, Bytes("a comment")) +
                        seg(0xF0, Bytes("secret text in JPG0")) + seg(0xFD, Bytes("more")) + kDqt + seg(0xDD, be16(4)) + kSof) +
                   Bytes("trailer after the end: a second picture");
  const auto out = meta::stripJpegMetadata(pic(in));
  ASSERT_TRUE(out);
  const Bytes adobe16 = Bytes("\xff\xee\x00\x0e" "Adobe\x00\x64", 11) + zeros(4) + Bytes("\x01", 1);
  EXPECT_EQ(str(out), soi() + adobe16 + kDqt + seg(0xDD, be16(4)) + kSof + sos() + Bytes("\x12\x34\x56", 3) + eoi());
  EXPECT_EQ(str(out).find("secret"), Bytes::npos);
}

TEST(JpegStrip, ProgressiveKeepsTablesBetweenScansAndDropsApp1) {
  const Bytes dht = seg(0xC4, Bytes(20, '\x02'));
  const Bytes in = soi() + kDqt + kSof + sos() + Bytes("\x01\xff\x00\x02\xff\xd3\x03", 7) + dht + xmpSeg("<x/>") +
                   sos() + Bytes("\x04", 1) + eoi();
  const auto out = meta::stripJpegMetadata(pic(in));
  ASSERT_TRUE(out);
  EXPECT_EQ(str(out), soi() + kDqt + kSof + sos() + Bytes("\x01\xff\x00\x02\xff\xd3\x03", 7) + dht + sos() +
                          Bytes("\x04", 1) + eoi());
}

TEST(JpegStrip, RefusedOrUnchanged) {
  const Bytes good = jpeg(kDqt);
  struct Case {
    const char* name;
    Bytes in;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"cut inside the scan data", good.substr(0, good.size() - 3), true},
      {"no start of scan", soi() + kDqt, true},
      {"length past the end", soi() + Bytes("\xff\xdb\x10\x00", 4) + zeros(8), true},
      {"stray restart marker between scans", soi() + sos() + Bytes("\x01", 1) + kDqt + Bytes("\xff\xd0", 2) + eoi(), true},
      {"stray 01 marker after scan data", soi() + sos() + Bytes("\x01\xff\x01", 3) + eoi(), true},
      {"no FF where a marker starts", soi() + Bytes("\x00\xdb\x00\x02", 4) + sos() + eoi(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meta::stripJpegMetadata(pic(c.in)) == nullptr, c.refused) << c.name;
    EXPECT_TRUE(meta::jpegHasExif(kitBytes(c.in))) << c.name;
  }
  // Fill bytes before the scan and inside its data are walked over; the 11
  // bytes left are too short to be read again, so the gate refuses them.
  const auto filled = meta::stripJpegMetadata(pic(Bytes("\xff\xd8\xff\xff\xda\x00\x02\x31\xff\xff\xff\xd9", 12)));
  ASSERT_TRUE(filled);
  EXPECT_EQ(str(filled), Bytes("\xff\xd8\xff\xda\x00\x02\x31\xff\xff\xff\xd9", 11));
  EXPECT_FALSE(meta::photoToSend(pic(Bytes("\xff\xd8\xff\xff\xda\x00\x02\x31\xff\xff\xff\xd9", 12))));
  const auto tiny = pic(Bytes("\xff\xd8\xff", 3));
  EXPECT_EQ(meta::stripJpegMetadata(tiny), tiny);
  EXPECT_FALSE(meta::jpegHasExif(*tiny));
}

TEST(JpegStrip, IccStoredOutOfOrderIsScrubbedInPlace) {
  const Bytes profile = icc("RGB ", {{"desc", iccDesc("Owner's calibrated panel")}});
  const std::size_t third = profile.size() / 3;
  const Bytes parts[3] = {profile.substr(0, third), profile.substr(third, third), profile.substr(2 * third)};
  auto iccSeg = [&](int seq) {
    return seg(0xE2, lit(std::string_view("ICC_PROFILE\0", 12)) + char(seq) + char(3) + parts[seq - 1]);
  };
  const Bytes segs[3] = {iccSeg(2), iccSeg(1), iccSeg(3)};
  const Bytes in = jpeg(segs[0] + segs[1] + segs[2] + kDqt);
  const auto out = meta::stripJpegMetadata(pic(in));
  ASSERT_TRUE(out);
  const Bytes o = str(out);
  ASSERT_EQ(o.size(), in.size());
  std::size_t at = 2;
  Bytes joined[3];
  for (const auto& s : segs) {
    const Bytes now = o.substr(at, s.size());
    EXPECT_EQ(now.substr(0, 18), s.substr(0, 18));  // header kept
    joined[static_cast<unsigned char>(s[16]) - 1] = now.substr(18);
    at += s.size();
  }
  const Bytes scrubbed = joined[0] + joined[1] + joined[2];
  EXPECT_NE(scrubbed, profile);
  EXPECT_EQ(scrubbed.find("Owner"), Bytes::npos);
  const auto want = meta::scrubIcc(kitBytes(profile));
  ASSERT_TRUE(want);
  EXPECT_EQ(kitBytes(scrubbed), *want);
}

TEST(JpegStrip, HasExifOnEveryChangedOrientationByte) {
  const auto out = meta::stripJpegMetadata(pic(jpeg(orientationExif(6, true) + kDqt)));
  ASSERT_TRUE(out);
  EXPECT_FALSE(meta::jpegHasExif(*out));
  for (std::size_t i = 2; i < 2 + 36; ++i) {
    // The value may change; the marker byte changed makes another segment kind.
    if (i == 2 + 29 || i == 2 + 1) continue;
    auto changed = *out;
    changed[i] ^= 0x01;
    EXPECT_TRUE(meta::jpegHasExif(changed)) << "byte " << i - 2;
  }
  auto other = *out;
  other[2 + 29] = 3;  // another valid value is still an orientation-only segment
  EXPECT_FALSE(meta::jpegHasExif(other));
  EXPECT_TRUE(meta::jpegHasExif(kitBytes(jpeg(orientationExif(6, true)))));
}

TEST(JpegStrip, ProfileThatCannotBeScrubbedCleanIsRefused) {
  // Found by fuzzing: a profile between scans whose tags overlap, so that the
  // scrubbed copy still carries a name.
  const std::string hex =
      "ffd8ffffda0008020001000000bc012800030000002020002020200a2020202020202020202020656e643d27773f3f3e"
      "ffe201644943435f50524f46494c4500010100000154564c4d4f021000006d6e7472fe47422058595a2007e800050006"
      "000700080009616373704150504c00000000564c4d4f543130300000000100005500000000000000f6d6000100000000"
      "d32d564c4d4f0102030405060708090a0b0c0d0e0f1000000000000000000000000000000000fffffff8000000000000"
      "00000000000d64657363000000a80000007663707274000001200016001e777470740000014000000014746578740605"
      "06094152494666747970468072656320202020202020201f202020202020202020202020202020207e2021203120db20"
      "20200a2020200102030405060708090a0b0c0d0e0f1000000000000000000000000000000000fffffff8000000000000"
      "00000000000d31657363000000a80000002020202020202020202020202020202020202020202020202e61646f62652e"
      "636f6d2f7861702f312e302f003c3f787000003f0063ffd9";
  Bytes in;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) in += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  EXPECT_FALSE(meta::stripJpegMetadata(pic(in)));
  EXPECT_FALSE(meta::photoToSend(pic(in)));
}

}  // namespace
}  // namespace velmo::metatest
