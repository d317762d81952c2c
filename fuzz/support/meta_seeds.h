#pragma once
// Seeds of the metadata fuzz targets, built with the tests' byte fixtures:
// one small file per reader path (Exif, XMP, profiles, credentials, trailers,
// raw profiles, flags, extensions).
#include <string>
#include <utility>
#include <vector>

#include "tests/meta/meta_bytes.h"

namespace velmo::fuzz {

using Seeds = std::vector<std::pair<std::string, std::string>>;
namespace mt = velmo::metatest;

inline std::string seedTiff() {
  const mt::TiffWriter w(true);
  return w.build({mt::Dir{{w.ascii(271, "Make"), w.ascii(272, "Model"), w.shortOf(274, 6), w.pointer(34665, 1),
                           w.pointer(34853, 2)},
                          3},
                  mt::Dir{{w.ascii(36867, "2024:01:02 03:04:05"), w.ascii(36881, "+01:00"),
                           w.rationals(33437, {{28, 10}}), w.ascii(42036, "Lens")}},
                  mt::Dir{{w.ascii(1, "N"), w.rationals(2, {{48, 1}, {51, 1}, {24, 1}}), w.ascii(3, "E"),
                           w.rationals(4, {{2, 1}, {21, 1}, {3, 1}}), w.byteOf(5, 0), w.rationals(6, {{35, 1}})}},
                  mt::Dir{{w.longOf(513, 8), w.longOf(514, 16)}}});
}

inline std::string seedIcc() { return mt::icc("RGB ", {{"desc", mt::iccDesc("Camera profile")}, {"cprt", mt::iccText("(c) x")}}); }
inline std::string seedXmp() {
  return R"(<x:xmpmeta><rdf:Description tiff:Make="M" tiff:Model="Q" xmp:CreatorTool="T" )"
         R"(exif:GPSLatitude="48,51.4N" exif:GPSLongitude="2,21,3.5E" GCamera:MotionPhoto="1" hdrgm:Version="1" )"
         R"(Iptc4xmpExt:DigitalSourceType="compositeSynthetic"><xmpMM:History/></rdf:Description></x:xmpmeta>)";
}
inline std::string seedStore() {
  return std::string("\0\0\0\x40jumbc2pa", 12) + "claim_generator" + std::string(1, char(0x6a)) + "Cam_X/2.0 " +
         R"("exif:GPSLatitude":"48.5","exif:GPSLongitude":"2.25" trainedAlgorithmicMedia)";
}
inline std::string seedSef(const std::string& before) {
  const std::string data = std::string("\0\0\x01\0", 4) + mt::le32(8) + "MCC_Data" + "262";
  const auto h = static_cast<std::uint32_t>(before.size() + data.size());
  const std::string head = std::string("SEFH") + mt::le32(106) + mt::le32(1) + mt::le32(0) +
                           mt::le32(h - static_cast<std::uint32_t>(before.size())) +
                           mt::le32(static_cast<std::uint32_t>(data.size()));
  return before + data + head + mt::le32(static_cast<std::uint32_t>(head.size())) + "SEFT";
}

inline Seeds metaSeeds() {
  using namespace velmo::metatest;
  const std::string exif = seedTiff();
  Seeds s;
  s.emplace_back("jpeg_exif_xmp_icc", jpeg(exifSeg(exif) + xmpSeg(seedXmp()) +
                                           seg(0xE2, lit(std::string_view("ICC_PROFILE\0\x01\x01", 14)) + seedIcc()) +
                                           seg(0xFE, "comment")));
  s.emplace_back("jpeg_progressive", soi() + sos() + "ab" + seg(0xC4, "t") + sos() + "c" + eoi());
  s.emplace_back("jpeg_credentials_trailer",
                 seedSef(jpeg(seg(0xEB, std::string("JP\0\x01\0\0\0\x01", 8) + seedStore())) + "ftyp"));
  s.emplace_back("png_texts", png(chunk("eXIf", exif) + chunk("tEXt", std::string("parameters\0steps", 16)) +
                                  chunk("zTXt", std::string("Raw profile type exif\0\0", 23) +
                                                    deflate("\nexif\n 4\n49492a00\n")) +
                                  chunk("iCCP", std::string("icc\0\0", 5) + deflate(seedIcc())) +
                                  chunk("tIME", zeros(7)) + chunk("prVt", "x")));
  s.emplace_back("webp_vp8x", webp(riffChunk("VP8X", std::string("\x2c", 1) + zeros(9)) + riffChunk("ICCP", seedIcc()) +
                                   vp8l() + riffChunk("EXIF", exif) + riffChunk("XMP ", seedXmp())));
  s.emplace_back("gif_extensions", gifHead() + gifApp("NETSCAPE2.0", std::string("\x01\x00\x00", 3)) +
                                       gifComment("hi") + gifApp("C2PA_GIFxyz", seedStore()) +
                                       gifApp("OTHERAPP1.0", "d") + gifImage() + ";");
  return s;
}

inline Seeds metaTiffSeeds() {
  return {{"exif", seedTiff()}, {"big_endian", mt::TiffWriter(false).build({mt::Dir{{mt::TiffWriter(false).ascii(271, "M")}}})}};
}
inline Seeds metaIccSeeds() {
  return {{"desc", seedIcc()},
          {"mluc", mt::icc("GRAY", {{"desc", mt::iccMluc({{"enUS", "Own"}, {"deDE", "Eigen"}})}})}};
}
inline Seeds metaXmpSeeds() { return {{"packet", seedXmp()}}; }
inline Seeds metaCredentialSeeds() {
  return {{"store", std::string(1, '\0') + seedStore()}, {"trailer", std::string(1, '\x01') + seedSef(std::string(40, 'p'))}};
}

}  // namespace velmo::fuzz
