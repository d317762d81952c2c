#pragma once
// Seeds of the HEIF fuzz targets, built with the tests' HEIF fixtures: a phone
// picture with a grid, thumbnail, Exif and XMP; a tone-mapped HDR picture; an
// AVIF with alpha; a depth map; data in "idat"; a "mini" box; a sequence.
#include <string>
#include <utility>
#include <vector>

#include "tests/meta/heif_bytes.h"

namespace velmo::fuzz {

inline std::vector<std::pair<std::string, std::string>> heifSeeds() {
  using namespace velmo::metatest;
  std::vector<std::pair<std::string, std::string>> s;
  HeifSpec phone;
  phone.props = {ispe(), hvcC(), auxC("urn:mpeg:hevc:2015:auxid:2"),
                 box("colr", Bytes("prof") + icc("RGB ", {{"desc", iccDesc("Camera profile")}}))};
  phone.handlerName = "Handler";
  phone.items = {{.id = 1, .type = "grid", .data = Bytes("\0\0\0\x01", 4) + be16(64) + be16(48), .props = {1, 4}},
                 {.id = 2, .data = "tile1", .props = {-2}},
                 {.id = 3, .data = "tile2", .props = {-2}},
                 {.id = 4, .data = "thumb", .props = {-2}},
                 {.id = 5, .type = "Exif", .data = be32(0) + leTiff.build({Dir{{leTiff.ascii(271, "Cam")}}})},
                 {.id = 6, .type = "mime", .data = "<x:xmpmeta/>", .contentType = "application/rdf+xml"},
                 {.id = 7, .data = "depth", .props = {3}},
                 {.id = 8, .type = "abcd", .data = Bytes(10, 'i'), .inIdat = true}};
  phone.refs = {{"dimg", 1, {2, 3}}, {"thmb", 4, {1}}, {"cdsc", 5, {1}}, {"cdsc", 6, {1}}, {"auxl", 7, {1}}};
  phone.idatTail = "tail";
  phone.mdatTail = "hidden";
  s.emplace_back("heif_phone", heif(phone));

  HeifSpec hdr;
  hdr.brands = {"heic", "mif1", "tmap"};
  hdr.props = {ispe(), auxC("urn:com:apple:photo:2020:aux:hdrgainmap")};
  hdr.items = {{.id = 1, .type = "tmap", .data = "tm"}, {.id = 5, .data = "base", .props = {1}}, {.id = 6, .data = "gain", .props = {2}}};
  hdr.refs = {{"dimg", 1, {5, 6}}};
  s.emplace_back("heif_tmap", heif(hdr));

  HeifSpec avif;
  avif.brands = {"avif", "mif1"};
  avif.props = {ispe(), box("av1C", "\x81\x00\x0c\x00"), auxC("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")};
  avif.items = {{.id = 1, .type = "av01", .data = "colour", .props = {1, -2}},
                {.id = 2, .type = "av01", .data = "alpha", .props = {1, -2, 3}}};
  avif.refs = {{"auxl", 2, {1}}};
  avif.after = box("ftyp", Bytes("mp42") + be32(0)) + box("mdat", "video");
  s.emplace_back("avif_alpha_motion", heif(avif));

  s.emplace_back("heif_mini", heifFtyp({"heic", "mif3"}) + box("mini", "compact"));
  MovieSpec seq;
  seq.tracks.push_back({.handler = "pict", .entry = visualEntry("hvc1"), .samples = {"frame"}});
  Bytes sequence = movie(seq);
  sequence.replace(8, 4, "msf1");
  HeifSpec still;
  still.items = {{.id = 1, .data = "still"}};
  const Bytes stillBytes = heif(still);
  s.emplace_back("heif_sequence", stillBytes.substr(0, 8) + "msf1" + stillBytes.substr(12) + box("moov", mvhd(5)));
  (void)sequence;
  return s;
}

}  // namespace velmo::fuzz
