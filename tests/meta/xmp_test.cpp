// XMP packets: the position, the camera and time keys, and the signals.
#include <gtest/gtest.h>

#include "meta/xmp.h"
#include "meta_bytes.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

MetaReport xmp(const Bytes& packet, MetaReport r = {}) {
  takeXmp({reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()}, r);
  return r;
}

}  // namespace

TEST(MetaXmp, Positions) {
  struct Case {
    const char* name;
    Bytes packet;
    std::optional<std::pair<double, double>> at;
  };
  const Case cases[] = {
      {"degrees and minutes, then seconds",
       R"(<exif:GPSLatitude>48,51.4N</exif:GPSLatitude><exif:GPSLongitude>2,21,3.5E</exif:GPSLongitude>)",
       std::pair{48.856667, 2.350972}},
      {"attributes south west", R"(exif:GPSLatitude="33,30S" exif:GPSLongitude="70, 15.6 W")",
       std::pair{-33.5, -70.26}},
      {"zero zero is taken here", R"(GPSLatitude="0,0N" GPSLongitude="0,0E")", std::pair{0.0, 0.0}},
      {"latitude 95 drops it", R"(GPSLatitude="95,0N" GPSLongitude="2,0E")", std::nullopt},
      {"longitude alone", R"(GPSLongitude="2,0E")", std::nullopt},
  };
  for (const auto& c : cases) {
    const MetaReport r = xmp(c.packet);
    EXPECT_TRUE(r.hasXmp) << c.name;
    ASSERT_EQ(r.gps.has_value(), c.at.has_value()) << c.name;
    if (c.at) {
      EXPECT_NEAR(r.gps->lat, c.at->first, 1e-6) << c.name;
      EXPECT_NEAR(r.gps->lon, c.at->second, 1e-6) << c.name;
      EXPECT_FALSE(r.gps->altitude) << c.name;
    }
  }
}

TEST(MetaXmp, ValuesFillOnlyEmptyFields) {
  EXPECT_EQ(xmpValue(R"(tiff:Make="")", "tiff:Make"), std::nullopt);
  EXPECT_EQ(xmpValue("<tiff:Model> Pixel 9 </tiff:Model>", "tiff:Model"), "Pixel 9");
  EXPECT_EQ(xmpValue("tiff:Make=\"" + Bytes(201, 'a') + "\"", "tiff:Make"), std::nullopt);
  EXPECT_EQ(xmpValue("tiff:Make=\"" + Bytes(200, 'a') + "\"", "tiff:Make"), Bytes(200, 'a'));
  EXPECT_EQ(xmpValue(R"(a.b a_b="y" a.b="x")", "a.b"), "x") << "the key is matched literally";

  MetaReport before;
  before.make = "ExifMake";
  const MetaReport r = xmp(R"(tiff:Make="XmpMake" tiff:Model="XmpModel" xmp:CreatorTool="Tool 1"
      photoshop:DateCreated="2021-01-01" xmp:CreateDate="2022-02-02")",
                           before);
  EXPECT_EQ(r.make, "ExifMake");
  EXPECT_EQ(r.model, "XmpModel");
  EXPECT_EQ(r.software, "Tool 1");
  EXPECT_EQ(r.taken, "2021-01-01");
  EXPECT_FALSE(r.hasEditHistory);
  EXPECT_TRUE(xmp(R"(<xmpMM:DerivedFrom stRef:documentID="x"/>)").hasEditHistory);
}

TEST(MetaXmp, ZeroPacketsAreIgnored) {
  const MetaReport r = xmp(zeros(4));
  EXPECT_FALSE(r.hasXmp);
  EXPECT_FALSE(r.anything());
}

TEST(MetaXmp, Signals) {
  struct Case {
    const char* text;
    bool MetaReport::*flag;
    bool on;
  };
  const Case cases[] = {
      {R"(hdrgm:Version="1.0")", &MetaReport::hasGainMap, true},
      {R"(Item:Semantic="GainMap")", &MetaReport::hasGainMap, true},
      {"<Item:Semantic>GainMap</Item:Semantic>", &MetaReport::hasGainMap, true},
      {R"(Semantic = "MotionPhoto")", &MetaReport::hasMotionVideo, true},
      {R"(Camera:MotionPhoto="1")", &MetaReport::hasMotionVideo, true},
      {R"(Camera:MicroVideoOffset="1")", &MetaReport::hasMotionVideo, true},
      {R"(Semantic="Primary")", &MetaReport::hasMotionVideo, false},
      {R"(GPano:ProjectionType="equirectangular")", &MetaReport::hasPanorama, true},
      {R"(GDepth:Format="RangeInverse")", &MetaReport::hasDepth, true},
      {R"(GImage:Mime="image/jpeg")", &MetaReport::hasOriginal, true},
      {R"(Iptc4xmpExt:DigitalSourceType="http://cv.iptc.org/newscodes/digitalsourcetype/compositeSynthetic")",
       &MetaReport::aiMade, true},
      {R"(Iptc4xmpExt:DigitalSourceType="http://cv.iptc.org/newscodes/digitalsourcetype/digitalCapture")",
       &MetaReport::aiMade, false},
      {R"(trainedAlgorithmicMedia without the key)", &MetaReport::aiMade, false},
  };
  for (const auto& c : cases) EXPECT_EQ(xmp(c.text).*c.flag, c.on) << c.text;
}

TEST(MetaXmp, LargePacketsAreSearchedWithoutTrouble) {
  // A megabyte of near misses: the patterns keep their work off the stack.
  Bytes big;
  while (big.size() < (1u << 20)) big += "GPSLatitude=\"12,34 tiff:Make=\"" + Bytes(150, ' ');
  const MetaReport r = xmp(big + R"(GPSLatitude="1,2N" GPSLongitude="3,4E")");
  ASSERT_TRUE(r.gps);
  EXPECT_NEAR(r.gps->lat, 1 + 2 / 60.0, 1e-9);
}
