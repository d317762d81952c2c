// Content credentials (generator, AI-made, position) and the trailer
// directory at the end of a file.
#include <gtest/gtest.h>

#include "meta/c2pa.h"
#include "meta/sef.h"
#include "meta_bytes.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

Credentials creds(const Bytes& b) { return readCredentials({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}); }
Bytes cbor(std::string_view s) {
  if (s.size() < 24) return Bytes(1, char(0x60 + s.size())) + Bytes(s);
  if (s.size() < 256) return Bytes{char(0x78), char(s.size())} + Bytes(s);
  return Bytes(1, char(0x79)) + be16(static_cast<std::uint32_t>(s.size())) + Bytes(s);
}
const Bytes kStore = Bytes("\0\0\0\x20jumbc2pa", 12);

}  // namespace

TEST(MetaCredentials, StoreAndGenerator) {
  EXPECT_FALSE(creds("c2pa claim_generator" + cbor("Maker/1.0")).found) << "no jumb box";
  struct Case {
    const char* name;
    Bytes body;
    std::optional<std::string> generator;
  };
  const Case cases[] = {
      {"cbor text of 21 bytes cut at the slash", "claim_generator" + cbor("Photo_Studio/1.2 x/3"), "Photo Studio"},
      {"first word", "claim_generator" + cbor("Editor 5/1"), "Editor"},
      {"generator info with a name", "claim_generator_info" + Bytes("\xa1\x64", 2) + "name" + cbor("Big_Cam_App"),
       "Big Cam App"},
      {"name too far", "claim_generator_info" + Bytes(64, 'x') + "name" + cbor("Far"), std::nullopt},
      {"empty cbor text", "claim_generator" + cbor(""), std::nullopt},
      {"cbor text over 200", "claim_generator" + cbor(Bytes(201, 'a')), std::nullopt},
      {"cbor text of 200", "claim_generator" + cbor(Bytes(200, 'a')), Bytes(200, 'a')},
      {"a later key", "claim_generator\x01 claim_generator" + cbor("Later"), "Later"},
      {"head cut at the end", "claim_generator" + Bytes(1, char(0x78)), std::nullopt},
  };
  for (const auto& c : cases) {
    const Credentials got = creds(kStore + c.body);
    EXPECT_TRUE(got.found) << c.name;
    EXPECT_EQ(got.generator, c.generator) << c.name;
  }
  EXPECT_TRUE(creds(kStore + "digitalsourcetype/trainedAlgorithmicMedia").aiMade);
}

TEST(MetaCredentials, ExifAssertionPosition) {
  struct Case {
    const char* name;
    Bytes body;
    std::optional<std::pair<double, double>> at;
  };
  const Case cases[] = {
      {"decimal both", R"("exif:GPSLatitude": "48.5", "exif:GPSLongitude":"-2.25")", std::pair{48.5, -2.25}},
      {"dms with letters", R"("EXIF:GPSLatitude":"33,30S","EXIF:GPSLongitude":"70,15.6W")", std::pair{-33.5, -70.26}},
      {"decimal latitude alone", R"("exif:GPSLatitude":"48.5")", std::nullopt},
      {"95 degrees is dropped", R"("exif:GPSLatitude":"95,0N","exif:GPSLongitude":"2,0E")", std::nullopt},
      {"not a number", R"("exif:GPSLatitude":"north","exif:GPSLongitude":"2.0")", std::nullopt},
  };
  for (const auto& c : cases) {
    const Credentials got = creds(kStore + c.body);
    ASSERT_EQ(got.lat.has_value(), c.at.has_value()) << c.name;
    if (c.at) {
      EXPECT_NEAR(*got.lat, c.at->first, 1e-9) << c.name;
      EXPECT_NEAR(*got.lon, c.at->second, 1e-9) << c.name;
    }
  }
}

namespace {

struct SefSpec {
  Bytes name;
  Bytes payload;
  bool named = true;
};

// Picture bytes, then the entries' data, the head with its directory, the size and "SEFT".
Bytes withSef(const Bytes& before, const std::vector<SefSpec>& entries, int countOverride = -1) {
  Bytes data;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> at;  // start in data, length
  for (const auto& e : entries) {
    const Bytes one = Bytes(e.named ? zeros(2) : Bytes("\x01\x00", 2)) + le16(1) +
                      le32(static_cast<std::uint32_t>(e.name.size())) + e.name + e.payload;
    at.emplace_back(static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(one.size()));
    data += one;
  }
  const auto h = static_cast<std::uint32_t>(before.size() + data.size());
  Bytes head = Bytes("SEFH") + le32(106) + le32(countOverride >= 0 ? static_cast<std::uint32_t>(countOverride)
                                                                     : static_cast<std::uint32_t>(entries.size()));
  for (const auto& [start, len] : at)
    head += le32(0) + le32(h - static_cast<std::uint32_t>(before.size()) - start) + le32(len);
  return before + data + head + le32(static_cast<std::uint32_t>(head.size())) + "SEFT";
}

}  // namespace

TEST(MetaSef, DirectoryAndFindings) {
  const Bytes picture = Bytes(100, '\x11');
  const Bytes file = withSef(picture, {{"Hidden", "skipped entry", false},
                                       {"MCC_Data", Bytes("262\0", 4)},
                                       {"MotionPhoto_Data", "not a video at all"},
                                       {"Image_UTC_Data", Bytes("\xff\xd8\xff\xe0", 4) + zeros(20)},
                                       {"Rear_DepthMap_1", "x"}});
  MemorySource s(file);
  const auto t = readSef(s, 100);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->start, 100) << "the unnamed entry still counts for the start";
  ASSERT_EQ(t->entries.size(), 4u);
  EXPECT_EQ(t->entries[0].name, "MCC_Data");
  EXPECT_EQ(t->networkCountry(s), "262");
  MetaReport r;
  sefFindings(s, *t, r);
  EXPECT_EQ(r.networkCountry, "262");
  EXPECT_EQ(r.sefNames, (std::vector<std::string>{"MCC_Data", "MotionPhoto_Data", "Image_UTC_Data", "Rear_DepthMap_1"}));
  EXPECT_TRUE(r.hasMotionVideo);
  EXPECT_TRUE(r.hasDepth);
  EXPECT_EQ(r.extraPictures, 1);

  EXPECT_FALSE(readSef(s, 101)) << "an entry before `from` makes the trailer absent";
}

TEST(MetaSef, BrokenTrailersAreAbsent) {
  const Bytes picture = Bytes(50, '\x11');
  std::vector<SefSpec> many(257, SefSpec{"e", "payload"});
  const Bytes tooMany = withSef(picture, many);
  MemorySource a(tooMany);
  EXPECT_FALSE(readSef(a));
  std::vector<SefSpec> most(256, SefSpec{"e", "payload"});
  const Bytes ok = withSef(picture, most);
  MemorySource b(ok);
  ASSERT_TRUE(readSef(b));
  EXPECT_EQ(readSef(b)->entries.size(), 256u);

  Bytes small = withSef(picture, {{"A", "b"}});
  small.replace(small.size() - 8, 4, le32(11));
  MemorySource c(small);
  EXPECT_FALSE(readSef(c)) << "a size of 11";

  const Bytes countTooBig = withSef(picture, {{"A", "b"}}, 2);
  MemorySource d(countTooBig);
  EXPECT_FALSE(readSef(d)) << "the directory does not fit the size";

  MemorySource e(Bytes("SEFT"));
  EXPECT_FALSE(readSef(e));
}
