// The JPEG reader: segments, scans, what lies after the picture, and how much
// of a large file it reads.
#include <gtest/gtest.h>

#include "meta/meta_reader.h"
#include "meta_bytes.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

// Counts the reads and the largest one.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(const Bytes& b) : inner_(b) {}
  std::int64_t length() const override { return inner_.length(); }
  Block read(std::int64_t offset, std::int64_t count) override {
    ++reads;
    largest = std::max(largest, count);
    if (offset >= tailFrom) tailReads += count >= 4096 ? 1 : 0;
    return inner_.read(offset, count);
  }
  int reads = 0;
  int tailReads = 0;
  std::int64_t largest = 0;
  std::int64_t tailFrom = INT64_MAX;

 private:
  MemorySource inner_;
};

Bytes iccSeg(int seq, int total, const Bytes& part) {
  return seg(0xE2, lit(std::string_view("ICC_PROFILE\0", 12)) + char(seq) + char(total) + part);
}

Bytes mpf(std::uint32_t images) {
  const Bytes index = Bytes("II*\0", 4) + le32(8) + le16(1) + le16(45057) + le16(4) + le32(1) + le32(images) + le32(0);
  return seg(0xE2, lit(std::string_view("MPF\0", 4)) + index);
}

}  // namespace

TEST(MetaJpeg, BrokenFiles) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"header segments end with the file", soi() + seg(0xFE, "a comment") + seg(0xE0, "JFIF")},
      {"end of picture before a scan, length 00 00", soi() + eoi() + zeros(2) + sos() + "x" + eoi()},
      {"length field 1", soi() + Bytes("\xff\xe1\x00\x01", 4) + sos() + "x" + eoi()},
      {"FF 00 between segments", soi() + Bytes("\xff\x00\x00\x04", 4) + sos() + "x" + eoi()},
      {"no FF where a segment starts", soi() + seg(0xFE, "c") + Bytes("\x12\xe1\x00\x04", 4) + sos() + "x" + eoi()},
      {"scan without end", soi() + sos() + Bytes(100, '\x42')},
      {"scan ending in a lone FF", soi() + sos() + Bytes(10, '\x42') + "\xff"},
      {"FF 01 after a scan", soi() + sos() + "ab" + Bytes("\xff\x01", 2)},
      {"scan header past the file", soi() + seg(0xFE, "c") + Bytes("\xff\xda\x00\x40", 4) + "ab" + eoi()},
  };
  for (const auto& c : cases) {
    const MetaReport r = read(c.bytes);
    EXPECT_EQ(r.kind, MetaKind::jpeg) << c.name;
    EXPECT_EQ(r.status, MetaStatus::unreadable) << c.name;
  }
  // Findings made before the failure stay.
  const MetaReport kept = read(soi() + seg(0xFE, "comment") + Bytes("\xff\x00", 2) + zeros(10));
  EXPECT_EQ(kept.status, MetaStatus::unreadable);
  EXPECT_TRUE(kept.hasComment);
}

TEST(MetaJpeg, ScansAndMarkersInData) {
  // FF 00 (a stuffed byte), FF D3 (a restart marker) and fill bytes are data.
  const Bytes scan = Bytes("\x01\xff\x00\x02\xff\xd3\x03\xff\xff\xff\x00\x04", 12);
  MetaReport r = read(jpeg("", scan) + Bytes(100, '\x77'));
  EXPECT_EQ(r.status, MetaStatus::found);
  EXPECT_EQ(r.trailingBytes, 100);

  // Progressive: several scans with tables and an Exif segment between them.
  const Bytes exif = exifSeg(leTiff.build({Dir{{leTiff.ascii(271, "Between")}}}));
  const Bytes progressive = soi() + sos() + "\x10\x20" + seg(0xC4, "table") + exif + sos() + "\x30" + sos() +
                            Bytes("\xff\x00", 2) + eoi();
  r = read(progressive);
  EXPECT_EQ(r.status, MetaStatus::found);
  EXPECT_EQ(r.make, "Between");
  EXPECT_EQ(r.trailingBytes, 0);

  r = read(jpeg(seg(0xDB, "quant") + seg(0xC0, "frame")));
  EXPECT_EQ(r.status, MetaStatus::nothing);
}

TEST(MetaJpeg, SegmentsTable) {
  struct Case {
    const char* name;
    Bytes segment;
    std::vector<std::string> also;
    std::int64_t thumbnails = 0;
  };
  const Case cases[] = {
      {"app1 unknown", seg(0xE1, "something"), {"app1"}},
      {"app2 unknown", seg(0xE2, "FPXR"), {"app2"}},
      {"app7", seg(0xE7, "x"), {"app7"}},
      {"adobe app14", seg(0xEE, "Adobe\x00\x64"), {}},
      {"other app14", seg(0xEE, "Ducky"), {"app14"}},
      {"app15", seg(0xEF, ""), {"app15"}},
      {"app13 not photoshop", seg(0xED, "Other"), {"app13"}},
      {"app11 not JP", seg(0xEB, "XX123456789"), {"app11"}},
      {"app11 JUMBF that is no credentials", seg(0xEB, Bytes("JP\0\x01\0\0\0\x01", 8) + "jumbxxxx"), {"app11"}},
      {"app0 unknown", seg(0xE0, "AVI1"), {"app0"}},
      {"jfif 14 bytes without thumbnail", seg(0xE0, lit(std::string_view("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14))), {}},
      {"jfif 2x2 thumbnail", seg(0xE0, lit(std::string_view("JFIF\0\x01\x02\0\0\x01\0\x01\x02\x02", 14)) + zeros(12)),
       {}, 1},
      {"jfxx", seg(0xE0, lit(std::string_view("JFXX\0\x10", 6))), {}, 1},
  };
  for (const auto& c : cases) {
    const MetaReport r = read(jpeg(c.segment));
    EXPECT_EQ(r.status, c.also.empty() && c.thumbnails == 0 ? MetaStatus::nothing : MetaStatus::found) << c.name;
    EXPECT_EQ(r.also, c.also) << c.name;
    EXPECT_EQ(r.thumbnails, c.thumbnails) << c.name;
  }
  EXPECT_TRUE(read(jpeg(seg(0xFE, "hello"))).hasComment);
}

TEST(MetaJpeg, PhotoshopIptcAndThumbnails) {
  const auto resource = [](std::uint16_t id, const Bytes& name, const Bytes& data) {
    Bytes r = Bytes("8BIM") + be16(id) + char(name.size()) + name;
    if ((6 + 1 + name.size()) % 2) r += '\0';
    r += be32(static_cast<std::uint32_t>(data.size())) + data;
    if (data.size() % 2) r += '\0';
    return r;
  };
  const Bytes ps = lit(std::string_view("Photoshop 3.0\0", 14)) + resource(1028, "", "iptc!") +
                   resource(1036, "thumb", zeros(30)) + resource(1033, "", zeros(7));
  const MetaReport r = read(jpeg(seg(0xED, ps)));
  EXPECT_TRUE(r.hasIptc);
  EXPECT_EQ(r.thumbnails, 2);
}

TEST(MetaJpeg, MultiPictureAndGainMap) {
  EXPECT_EQ(read(jpeg(mpf(3))).extraPictures, 2);
  MetaReport r = read(jpeg(mpf(3) + xmpSeg(R"(<x hdrgm:Version="1.0"/>)")));
  EXPECT_TRUE(r.hasSecondPicture);
  EXPECT_TRUE(r.hasGainMap);
  EXPECT_EQ(r.extraPictures, 1) << "the gain map is one of the declared pictures";
  r = read(jpeg(mpf(1)));
  EXPECT_TRUE(r.hasSecondPicture);
  EXPECT_EQ(r.extraPictures, 0);
}

TEST(MetaJpeg, IccChunksAreJoinedInOrder) {
  const Bytes profile = icc("RGB ", {{"desc", iccDesc("Camera Maker Profile")}});
  const Bytes a = profile.substr(0, 100);
  const Bytes b = profile.substr(100);
  MetaReport r = read(jpeg(iccSeg(2, 2, b) + iccSeg(1, 2, a)));
  EXPECT_EQ(r.also, std::vector<std::string>{"colour profile name"});
  // In the wrong order the profile is no profile.
  r = read(jpeg(iccSeg(1, 2, b) + iccSeg(2, 2, a)));
  EXPECT_TRUE(r.also.empty());
  const Bytes srgb = icc("RGB ", {{"desc", iccDesc("sRGB IEC61966-2.1")}});
  EXPECT_EQ(read(jpeg(iccSeg(1, 1, srgb))).status, MetaStatus::nothing);
}

TEST(MetaJpeg, ExtendedXmpAndCredentials) {
  MetaReport r = read(jpeg(seg(0xE1, lit(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35)) +
                                         Bytes(32, 'A') + be32(100) + be32(0) + "GPano:FullPanoWidthPixels")));
  EXPECT_TRUE(r.hasXmp);
  EXPECT_TRUE(r.hasPanorama);

  const Bytes store = Bytes("\0\0\0\x40jumbc2pa claim_generator", 28) + Bytes(1, char(0x6a)) + "Cam_X/2.0 ";
  const Bytes half1 = Bytes("JP\0\x01\0\0\0\x01", 8) + store.substr(0, 10);
  const Bytes half2 = Bytes("JP\0\x01\0\0\0\x02", 8) + store.substr(10);
  r = read(jpeg(seg(0xEB, half1) + seg(0xFE, "c") + seg(0xEB, half2)));
  EXPECT_TRUE(r.hasCredentials);
  EXPECT_EQ(r.generator, "Cam X");
}

TEST(MetaJpeg, AfterThePicture) {
  const Bytes pic = jpeg("");
  struct Case {
    const char* name;
    Bytes after;
    bool motion, gain;
    std::vector<std::string> also;
  };
  const Case cases[] = {
      {"a video", be32(24) + "ftypmp42" + zeros(100), true, false, {}},
      {"gain map", Bytes("<x hdrgm:Version>"), false, true, {}},
      {"iso gain map", Bytes("urn:iso:std:iso:ts:21496:-1"), false, true, {}},
      {"damaged trailer head", Bytes("xxSEFHxx"), false, false, {"samsung trailer"}},
      {"plain bytes", Bytes(10, 'z'), false, false, {}},
  };
  for (const auto& c : cases) {
    const MetaReport r = read(pic + c.after);
    EXPECT_EQ(r.trailingBytes, static_cast<std::int64_t>(c.after.size())) << c.name;
    EXPECT_EQ(r.hasMotionVideo, c.motion) << c.name;
    EXPECT_EQ(r.hasGainMap, c.gain) << c.name;
    EXPECT_EQ(r.also, c.also) << c.name;
  }
  // A damaged trailer with its head in the first window and its end in the last: the line twice.
  const Bytes damaged = pic + "SEFH" + Bytes(70000, '\x01') + le32(5) + "SEFT";
  EXPECT_EQ(read(damaged).also, (std::vector<std::string>{"samsung trailer", "samsung trailer"}));
}

TEST(MetaJpeg, BoundedReads) {
  // 50 MiB of scan data is walked in windows of at most 64 KiB, and the bytes
  // after the picture in at most two windows.
  Bytes scan(50u << 20, '\x5a');
  for (std::size_t i = 7; i < scan.size(); i += 65536 + 13) scan[i] = '\xff', scan[i + 1] = '\0';
  scan[65535] = '\xff';  // an FF at the very end of the first window, 00 after it
  scan[65536] = '\0';
  const Bytes pic = jpeg(exifSeg(leTiff.build({Dir{{leTiff.ascii(271, "Big")}}})), scan);
  const Bytes file = pic + Bytes(10u << 20, '\x01');
  CountingSource s(file);
  s.tailFrom = static_cast<std::int64_t>(pic.size());
  const MetaReport r = readMeta(s);
  EXPECT_EQ(r.status, MetaStatus::found);
  EXPECT_EQ(r.make, "Big");
  EXPECT_EQ(r.trailingBytes, 10 << 20);
  EXPECT_LE(s.largest, 65536);
  EXPECT_LE(s.reads, 50 * 16 + 40);
  EXPECT_LE(s.tailReads, 2);
}
