// The TIFF and Exif reader: directories, texts, times, GPS checks, the
// thumbnail and the maker-note pairing identifier.
#include <gtest/gtest.h>

#include "meta/tiff.h"
#include "meta_bytes.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

std::optional<TiffInfo> tiff(const Bytes& b) {
  return readTiff({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
}


// A first directory that points at a GPS directory with the given entries.
Bytes withGps(std::vector<Entry> gps) {
  return leTiff.build({Dir{{leTiff.pointer(34853, 1)}}, Dir{std::move(gps)}});
}

}  // namespace

TEST(MetaTiff, HeadAndFirstDirectory) {
  EXPECT_FALSE(tiff(Bytes("II*\0\x08\0\0", 7)));                                 // 7 bytes
  EXPECT_FALSE(tiff(Bytes("II") + le16(42) + le32(8)));                  // directory runs past the end
  EXPECT_FALSE(tiff(Bytes("IX") + le16(42) + le32(8) + zeros(6)));       // no byte order
  EXPECT_FALSE(tiff(Bytes("II") + le16(43) + le32(8) + zeros(6)));       // wrong magic
  EXPECT_TRUE(tiff(Bytes("II") + le16(42) + le32(8) + zeros(6)));        // an empty directory

  for (const bool little : {true, false}) {
    const TiffWriter w(little);
    const auto info = tiff(w.build({Dir{{w.ascii(271, " Acme\x01 "), w.ascii(272, "Z-1"), w.shortOf(274, 6),
                                         w.ascii(305, "Editor 2"), w.ascii(306, "2020:01:01 00:00:00"),
                                         w.ascii(315, "Ann"), w.ascii(33432, "(c) Ann"), w.shortOf(282, 72)}}}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->make, "Acme");
    EXPECT_EQ(info->model, "Z-1");
    EXPECT_EQ(info->orientation, 6);
    EXPECT_EQ(info->software, "Editor 2");
    EXPECT_EQ(info->taken, "2020:01:01 00:00:00");
    EXPECT_EQ(info->owner, "Ann");
    EXPECT_EQ(info->copyright, "(c) Ann");
    EXPECT_EQ(info->otherTags, 1) << "the resolution tag counts";
  }
  const auto cleaned = tiff(leTiff.build({Dir{{leTiff.ascii(271, " Acme\x01 "), leTiff.shortOf(274, 9)}}}));
  EXPECT_EQ(cleaned->make, "Acme");
  EXPECT_EQ(cleaned->orientation, 1);
  EXPECT_EQ(cleaned->otherTags, 0) << "an orientation out of range is ignored, not counted";
}

TEST(MetaTiff, ExifDirectoryRules) {
  const auto info = tiff(leTiff.build(
      {Dir{{leTiff.ascii(306, "2001:01:01 01:01:01"), leTiff.ascii(315, "Artist"), leTiff.pointer(34665, 1)}},
       Dir{{leTiff.ascii(36868, "2002:02:02 02:02:02"), leTiff.ascii(36867, "2003:03:03 03:03:03"),
            leTiff.ascii(36881, "+02:00"), leTiff.ascii(36880, "+03:00"), leTiff.ascii(42032, "Owner"),
            leTiff.ascii(42033, "SN123"), leTiff.ascii(42036, "Lens 50mm"), leTiff.rationals(33434, {{1, 250}}),
            leTiff.rationals(33437, {{28, 10}}), leTiff.undefined(37510, lit(std::string_view("ASCII\0\0\0hi", 10))), leTiff.shortOf(41729, 1),
            leTiff.rationals(33434, {{1, 0}})}}}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->taken, "2003:03:03 03:03:03") << "DateTimeOriginal wins though read last";
  EXPECT_EQ(info->offsetTime, "+02:00");
  EXPECT_EQ(info->owner, "Artist") << "the artist wins over the camera owner";
  EXPECT_EQ(info->serialNumber, "SN123");
  EXPECT_EQ(info->lens, "Lens 50mm");
  EXPECT_EQ(info->exposureSeconds, std::nullopt) << "a zero denominator later replaces the value";
  EXPECT_DOUBLE_EQ(*info->fNumber, 2.8);
  EXPECT_TRUE(info->hasComment);
  EXPECT_EQ(info->otherTags, 4);  // exposure twice, f-number, 41729
}

TEST(MetaTiff, DirectoriesThatPointAtEachOther) {
  // The first directory's next is the second, whose next is the first; the Exif
  // pointer names the first directory again.
  const auto info = tiff(leTiff.build({Dir{{leTiff.shortOf(282, 1), leTiff.pointer(34665, 0)}, 1},
                                   Dir{{leTiff.longOf(513, 0), leTiff.longOf(514, 4)}, 0}}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->otherTags, 1) << "each directory is read once";
  EXPECT_EQ(info->thumbBytes, 4);
}

TEST(MetaTiff, GpsChecks) {
  const auto dms = [](std::uint16_t tag, std::uint32_t d, std::uint32_t m, std::uint32_t s) {
    return leTiff.rationals(tag, {{d, 1}, {m, 1}, {s, 1}});
  };
  struct Case {
    const char* name;
    std::vector<Entry> gps;
    std::optional<double> lat, lon, alt;
    bool blanked;
    std::int64_t other;
  };
  const Case cases[] = {
      {"zero position is blanked", {leTiff.ascii(1, "N"), dms(2, 0, 0, 0), leTiff.ascii(3, "E"), dms(4, 0, 0, 0)},
       {}, {}, {}, true, 0},
      {"latitude 91", {dms(2, 91, 0, 0), dms(4, 10, 0, 0)}, {}, {}, {}, true, 1},
      {"longitude 181", {dms(2, 10, 0, 0), dms(4, 181, 0, 0)}, {}, {}, {}, true, 1},
      {"no longitude", {dms(2, 10, 0, 0)}, {}, {}, {}, true, 0},
      {"south west below sea",
       {leTiff.ascii(1, "S"), dms(2, 33, 30, 0), leTiff.ascii(3, "W"), dms(4, 70, 15, 36), leTiff.byteOf(5, 1),
        leTiff.rationals(6, {{50, 1}}), leTiff.rationals(31, {{5, 1}}), leTiff.shortOf(18, 0)},
       -33.5, -70.26, -50.0, false, 2},
      {"a wrong type leaves the field out", {leTiff.shortOf(2, 10), dms(4, 10, 0, 0)}, {}, {}, {}, true, 0},
  };
  for (const auto& c : cases) {
    const auto info = tiff(withGps(c.gps));
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->lat.has_value(), c.lat.has_value()) << c.name;
    if (c.lat) {
      EXPECT_NEAR(*info->lat, *c.lat, 1e-9) << c.name;
      EXPECT_NEAR(*info->lon, *c.lon, 1e-9) << c.name;
    }
    EXPECT_EQ(info->altitude, c.alt) << c.name;
    EXPECT_EQ(info->locationBlanked, c.blanked) << c.name;
    EXPECT_EQ(info->otherTags, c.other) << c.name;
  }
}

TEST(MetaTiff, Thumbnail) {
  const auto thumb = [](std::uint32_t off, std::uint32_t len) {
    return leTiff.build({Dir{{}, 1}, Dir{{leTiff.longOf(513, off), leTiff.longOf(514, len)}}});
  };
  const Bytes fits = thumb(8, 10);
  EXPECT_EQ(tiff(fits)->thumbBytes, 10);
  const auto size = static_cast<std::uint32_t>(fits.size());
  EXPECT_EQ(tiff(thumb(size - 10, 10))->thumbBytes, 10);
  const auto over = tiff(thumb(size - 9, 10));
  EXPECT_EQ(over->thumbBytes, 0);
  EXPECT_EQ(over->otherTags, 1);
  const auto lengthOnly = tiff(leTiff.build({Dir{{}, 1}, Dir{{leTiff.longOf(514, 3), leTiff.shortOf(259, 6)}}}));
  EXPECT_EQ(lengthOnly->thumbBytes, 0);
  EXPECT_EQ(lengthOnly->otherTags, 1) << "only the thumbnail tags count there";
}

TEST(MetaTiff, AppleLiveId) {
  const auto note = [](std::vector<std::tuple<std::uint16_t, std::uint16_t, Bytes>> entries) {
    Bytes n = lit(std::string_view("Apple iOS\0\0\x01MM", 14)) + be16(static_cast<std::uint32_t>(entries.size()));
    Bytes data;
    const std::uint32_t dataAt = 16 + 12 * static_cast<std::uint32_t>(entries.size());
    for (const auto& [tag, type, value] : entries) {
      n += be16(tag) + be16(type) + be32(static_cast<std::uint32_t>(value.size()));
      if (value.size() <= 4) {
        n += value + zeros(4 - value.size());
      } else {
        n += be32(dataAt + static_cast<std::uint32_t>(data.size()));
        data += value;
      }
    }
    return n + data;
  };
  const auto liveId = [](const Bytes& makerNote) {
    const auto info = tiff(leTiff.build({Dir{{leTiff.pointer(34665, 1)}}, Dir{{leTiff.undefined(37500, makerNote)}}}));
    EXPECT_TRUE(info->hasMakerNotes);
    return info->liveId;
  };
  const Bytes id = "1F2E3D4C-0000-1111-2222-333344445555";
  EXPECT_EQ(liveId(note({{8, 2, "x"}, {17, 7, "BINARYDATA"}, {17, 2, id + '\0'}})), id)
      << "tag 17 of another type is passed over";
  EXPECT_EQ(liveId(note({{17, 2, id + '\0'}, {17, 2, "later"}})), id);
  EXPECT_EQ(liveId(note({{17, 2, Bytes(129, 'a')}})), std::nullopt) << "over 128 bytes";
  Bytes notApple = note({{17, 2, id}});
  notApple[0] = 'B';
  EXPECT_EQ(liveId(notApple), std::nullopt);
}

TEST(MetaTiff, TakeExifFillsOnlyEmptyFields) {
  MetaReport r;
  r.make = "First";
  takeExif({}, r);
  EXPECT_TRUE(r.also.empty());
  const Bytes zerosBlock = zeros(40);
  takeExif({reinterpret_cast<const std::uint8_t*>(zerosBlock.data()), zerosBlock.size()}, r);
  EXPECT_TRUE(r.also.empty()) << "a block of zeros is no finding";
  const Bytes junk = "random bytes that are no tiff";
  takeExif({reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}, r);
  EXPECT_EQ(r.also, std::vector<std::string>{"exif that cannot be read"});

  const Bytes b = leTiff.build({Dir{{leTiff.ascii(271, "Second"), leTiff.ascii(272, "M"), leTiff.pointer(34853, 1)}, 2},
                            Dir{{leTiff.rationals(2, {{10, 1}, {30, 1}, {0, 1}}), leTiff.rationals(4, {{20, 1}, {0, 1}, {0, 1}})}},
                            Dir{{leTiff.longOf(513, 8), leTiff.longOf(514, 6)}}});
  takeExif({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}, r);
  EXPECT_EQ(r.make, "First");
  EXPECT_EQ(r.model, "M");
  ASSERT_TRUE(r.gps);
  EXPECT_NEAR(r.gps->lat, 10.5, 1e-9);
  EXPECT_NEAR(r.gps->lon, 20.0, 1e-9);
  EXPECT_EQ(r.exifThumbBytes, 6);
  takeExif({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}, r);
  EXPECT_EQ(r.exifThumbBytes, 6) << "the largest thumbnail, not a sum";
}
