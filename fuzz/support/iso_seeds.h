#pragma once
// Seeds of the movie fuzz targets, built with the tests' ISO fixtures: a plain
// movie, one with every kind of metadata the reader knows, a fragmented one,
// telemetry tracks, credentials and a trailer.
#include <string>
#include <utility>
#include <vector>

#include "tests/meta/iso_bytes.h"

namespace velmo::fuzz {

inline std::vector<std::pair<std::string, std::string>> movieSeeds() {
  using namespace velmo::metatest;
  std::vector<std::pair<std::string, std::string>> s;
  MovieSpec plain;
  plain.tracks.push_back({.samples = {"vvvv", "VVVVVV"}, .id = 1});
  plain.tracks.push_back({.handler = "soun", .entry = plainEntry("mp4a"), .samples = {"ss", "SS"}, .id = 2, .constant = true});
  s.emplace_back("movie_plain", movie(plain));

  MovieSpec full = plain;
  full.created = 3786912000u;
  full.tracks[0].entry = visualEntry("avc1", "Lavc h264");
  full.tracks[0].handlerName = "VideoHandler";
  full.tracks[0].trakExtra = box("tref", box("tmcd", be32(3))) + box("udta", box("name", "x"));
  full.tracks.push_back({.handler = "tmcd", .entry = plainEntry("tmcd"), .samples = {"TC01"}, .id = 3});
  const Bytes gps5 = Bytes("DEVC") + '\0' + char(1) + be16(24) + Bytes("GPS5") + 'l' + char(20) + be16(1) + Bytes(20, 'g');
  full.tracks.push_back({.handler = "meta", .entry = plainEntry("gpmd"), .samples = {gps5}, .id = 4});
  const Bytes camm = le16(0) + le16(6) + zeros(56) + le16(0) + le16(2) + zeros(12);
  full.tracks.push_back({.handler = "camm", .entry = plainEntry("camm"), .samples = {camm}, .id = 5});
  const Bytes keys = be32(2) + be32(8 + 36) + "mdta" + "com.apple.quicktime.location.ISO6709" + be32(8 + 24) +
                     "mdta" + "com.apple.quicktime.make";
  const Bytes items = box(be32(1), box("data", be32(1) + be32(0) + "+48.8582+002.2945/")) +
                      box(be32(2), box("data", be32(1) + be32(0) + "Pear"));
  full.moovExtra = box("udta", box("\xA9xyz", be16(10) + be16(0) + "+1.5-2.25/") +
                                   fullBox("loci", 0, 0, be16(0) + "p" + '\0' + '\0' + be32(65536) + be32(65536) + be32(0))) +
                   box("meta", hdlr("mdta") + fullBox("keys", 0, 0, keys) + box("ilst", items)) + box("free", "f");
  full.before = box("uuid", Bytes(16, 'u') + "jumbc2pa claim_generator" + char(0x63) + "Cam");
  full.mdatTail = Bytes(8, 'h');
  full.after = box("abc!", "x");
  s.emplace_back("movie_full", withSef(movie(full)));

  MovieSpec frag;
  frag.tracks.push_back({.id = 1});
  frag.tracks.push_back({.handler = "meta", .entry = plainEntry("gpmd"), .id = 2});
  frag.moovExtra = box("mvex", fullBox("trex", 0, 0, be32(1) + be32(1) + be32(0) + be32(4) + be32(0)) +
                                   fullBox("trex", 0, 0, be32(2) + be32(1) + be32(0) + be32(4) + be32(0)));
  const Bytes moof = box("moof", fullBox("mfhd", 0, 0, be32(1)) +
                                     box("traf", fullBox("tfhd", 0, 0x20000, be32(1)) +
                                                     fullBox("trun", 0, 0x201, be32(2) + be32(60) + be32(3) + be32(5))) +
                                     box("traf", fullBox("tfhd", 0, 0x20010, be32(2) + be32(4)) +
                                                     fullBox("trun", 0, 0, be32(1)) + box("xtra", "x")));
  s.emplace_back("movie_fragments", movie(frag) + moof + box("mdat", Bytes(12, 'd')) +
                                        box("mfra", fullBox("tfra", 1, 0, be32(2) + zeros(8))));

  MovieSpec stz;
  stz.tracks.push_back({.samples = {"a"}, .id = 1});
  Bytes small = movie(stz);
  const auto p = small.find("stsz");
  if (p != std::string::npos) small.replace(p, 4, "stz2");
  s.emplace_back("movie_stz2", small);
  s.emplace_back("movie_wide", box64("ftyp", "qt  " + be32(0)) + box("wide", "") + box("mdat", "m") +
                                   box("moov", mvhd(1, 2) + box("trak", box("mdia", hdlr("vide") + box("minf", ""))) +
                                                   fullBox("co64", 0, 0, be32(0))));
  return s;
}

}  // namespace velmo::fuzz
