// The movie reader: places (ISO 6709, 3GPP, QuickTime keys), header times from
// 1904, makers in user data, tracks and their roles, hidden bytes in filler
// boxes and unclaimed media data, credentials, trailers and unknown boxes.
#include <gtest/gtest.h>

#include <chrono>

#include "iso_bytes.h"
#include "meta/meta_reader.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

Bytes udtaAtom(std::string_view type, std::string_view text) {
  return box(type, be16(static_cast<std::uint16_t>(text.size())) + be16(0x15C7) + Bytes(text));
}
Bytes loci(double lat, double lon, double alt) {
  const auto fixed = [](double v) { return be32(static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536))); };
  return fullBox("loci", 0, 0, be16(0x15C7) + "Home" + '\0' + '\0' + fixed(lon) + fixed(lat) + fixed(alt) + "Earth\0\0");
}
Bytes keysMeta(const std::vector<std::pair<std::string, std::string>>& kv) {
  Bytes keys = be32(static_cast<std::uint32_t>(kv.size()));
  Bytes items;
  std::uint32_t n = 1;
  for (const auto& [k, v] : kv) {
    keys += be32(static_cast<std::uint32_t>(8 + k.size())) + "mdta" + k;
    items += box(Bytes(be32(n++)), box("data", be32(1) + be32(0) + v));
  }
  return box("meta", hdlr("mdta") + fullBox("keys", 0, 0, keys) + box("ilst", items));
}

MovieSpec plainMovie() {
  MovieSpec m;
  m.tracks.push_back({.samples = {"vvvv"}, .id = 1});
  m.tracks.push_back({.handler = "soun", .entry = plainEntry("mp4a"), .samples = {"ss"}, .id = 2});
  return m;
}

}  // namespace

TEST(Mp4Reader, CleanMovieReadsNothingAndListsTracks) {
  const MetaReport r = read(movie(plainMovie()));
  EXPECT_EQ(r.kind, MetaKind::mp4);
  EXPECT_EQ(r.status, MetaStatus::nothing);
  EXPECT_EQ(r.tracks, (std::vector<std::string>{"vide/avc1", "soun/mp4a"}));

  // Without a movie box the media data cannot be told from anything else.
  EXPECT_EQ(read(ftyp() + box("mdat", "data")).status, MetaStatus::unreadable);
  EXPECT_EQ(read(ftyp() + box("mdat", zeros(4))).status, MetaStatus::unreadable);
  EXPECT_EQ(read(movie(plainMovie()) + "abc").status, MetaStatus::unreadable);
}

TEST(Mp4Reader, PlacesTimesAndMakers) {
  struct Case {
    std::string name;
    MovieSpec spec;
    std::optional<GpsFix> gps;
  };
  std::vector<Case> cases;
  {
    MovieSpec m = plainMovie();
    m.moovExtra = box("udta", udtaAtom("\xA9xyz", "+48.8582+002.2945+035.000/") + udtaAtom("\xA9xyz", "-10.5+020.25/"));
    cases.push_back({"xyz first wins", m, GpsFix{48.8582, 2.2945, 35.0}});
  }
  {
    MovieSpec m = plainMovie();
    m.moovExtra = box("udta", loci(91.0, 10, 0) + udtaAtom("\xA9xyz", "-33.5+151.25/"));
    cases.push_back({"loci at 91 is ignored", m, GpsFix{-33.5, 151.25, std::nullopt}});
  }
  {
    MovieSpec m = plainMovie();
    m.moovExtra = box("udta", loci(45.5, -73.25, 12.5));
    cases.push_back({"loci", m, GpsFix{45.5, -73.25, 12.5}});
  }
  {
    MovieSpec m = plainMovie();
    m.moovExtra = box("udta", udtaAtom("\xA9xyz", "+95.0+010.0/") + udtaAtom("\xA9xyz", "+garbage"));
    cases.push_back({"out of range and no match", m, std::nullopt});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MetaReport r = read(movie(c.spec));
    EXPECT_EQ(r.gps, c.gps);
    EXPECT_EQ(r.status, MetaStatus::found);
  }

  MovieSpec m = plainMovie();
  m.created = 3786912000u;
  m.moovExtra = box("udta", udtaAtom("\xA9mak", "Velmo Optics") + udtaAtom("\xA9mod", " VX 100\x01") +
                                udtaAtom("\xA9swr", "Cutter 2") + box("\xA9swr", zeros(12)) + box("XTRA", "x"));
  const MetaReport r = read(movie(m));
  using namespace std::chrono;
  EXPECT_EQ(r.created, system_clock::time_point(sys_days{year{2024} / January / 1}));
  EXPECT_TRUE(r.hasTimeStamps);
  EXPECT_EQ(r.make, "Velmo Optics");
  EXPECT_EQ(r.model, "VX 100");
  EXPECT_EQ(r.software, "Cutter 2");
  EXPECT_EQ(r.videoTags, (std::vector<std::string>{"\u00A9mak", "\u00A9mod", "\u00A9swr", "XTRA"}));

  // Only a modification time: stamps, but no creation time.
  MovieSpec mod = plainMovie();
  mod.moovExtra = "";
  Bytes f = movie(mod);
  const auto at = f.find("mvhd") + 12;
  f.replace(at, 4, be32(5));
  const MetaReport rm = read(f);
  EXPECT_TRUE(rm.hasTimeStamps);
  EXPECT_FALSE(rm.created);
  // Track and media stamps count too.
  MovieSpec tk = plainMovie();
  tk.tracks[0].created = 99;
  const MetaReport rt = read(movie(tk));
  EXPECT_TRUE(rt.hasTimeStamps);
  EXPECT_FALSE(rt.created);
  // A header box too short for its version.
  Bytes shortHead = movie(plainMovie());
  const auto mv = shortHead.find("mvhd");
  shortHead[mv - 8 + 4 + 8] = 1;  // version 1 needs 20 bytes; the box holds 100, still fine
  EXPECT_NE(read(shortHead).status, MetaStatus::unreadable);
  MovieSpec tiny = plainMovie();
  tiny.moovExtra = box("trak", fullBox("tkhd", 0, 0, zeros(4)));
  EXPECT_EQ(read(movie(tiny)).status, MetaStatus::unreadable);
}

TEST(Mp4Reader, QuickTimeKeysAndItems) {
  MovieSpec m = plainMovie();
  m.moovExtra = keysMeta({{"com.apple.quicktime.location.ISO6709", "+35.6586+139.7454+010.000/"},
                          {"com.apple.quicktime.make", "Pear"},
                          {"com.apple.quicktime.creationdate", "2024-03-04T05:06:07+0900"},
                          {"com.apple.quicktime.content.identifier", "ABCD-1234"}});
  const MetaReport r = read(movie(m));
  ASSERT_TRUE(r.gps);
  EXPECT_NEAR(r.gps->lat, 35.6586, 1e-9);
  EXPECT_EQ(r.make, "Pear");
  EXPECT_EQ(r.taken, "2024-03-04T05:06:07+0900");
  EXPECT_EQ(r.liveId, "ABCD-1234");
  EXPECT_EQ(r.videoTags, (std::vector<std::string>{"com.apple.quicktime.location.ISO6709", "com.apple.quicktime.make",
                                                   "com.apple.quicktime.creationdate",
                                                   "com.apple.quicktime.content.identifier"}));
  // iTunes-style items in user data: an ISO meta box (version and flags first) without keys.
  MovieSpec it = plainMovie();
  it.moovExtra = box("udta", fullBox("meta", 0, 0, hdlr("mdir") + box("ilst", box("\xA9too", box("data", be32(1) + be32(0) + "Lavf60")))));
  const MetaReport ri = read(movie(it));
  EXPECT_EQ(ri.videoTags, (std::vector<std::string>{"\u00A9too", "ilst"}));
  EXPECT_EQ(ri.status, MetaStatus::found);
}

TEST(Mp4Reader, HiddenBytesTracksAndBoxes) {
  struct Case {
    std::string name;
    MovieSpec spec;
    std::int64_t hidden;
    std::vector<std::string> also;
  };
  std::vector<Case> cases;
  MovieSpec m = plainMovie();
  m.before = box("free", Bytes(100, 'x'));
  cases.push_back({"non-zero free", m, 100, {}});
  m.before = box("free", zeros(100)) + box("skip", "");
  cases.push_back({"zero padding", m, 0, {}});
  m = plainMovie();
  m.mdatTail = Bytes(16, '\x07');
  cases.push_back({"unclaimed media data", m, 16, {}});
  m.mdatTail = zeros(16);
  cases.push_back({"zero media tail", m, 0, {}});
  m = plainMovie();
  m.after = box("abc!", "payload");
  cases.push_back({"unknown top-level box", m, 0, {"abc? box"}});
  m.after = box("abc!", zeros(9));
  cases.push_back({"empty unknown box", m, 0, {}});
  m = plainMovie();
  m.moovExtra = box("wide", "ww");
  cases.push_back({"filler in moov", m, 2, {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MetaReport r = read(movie(c.spec));
    EXPECT_EQ(r.hiddenBytes, c.hidden);
    EXPECT_EQ(r.also, c.also);
    EXPECT_EQ(r.status, c.hidden || !c.also.empty() ? MetaStatus::found : MetaStatus::nothing);
  }

  // Timecode and data tracks: their samples count as hidden, the telemetry as fixes.
  MovieSpec t = plainMovie();
  t.tracks.push_back({.handler = "tmcd", .entry = plainEntry("tmcd"), .samples = {Bytes("\0\0\0\x05", 4)}, .id = 3});
  const Bytes gps5 = Bytes("GPS5") + 'l' + char(20) + be16(2) + zeros(40);
  t.tracks.push_back({.handler = "meta", .entry = plainEntry("gpmd"), .samples = {gps5}, .id = 4});
  const MetaReport r = read(movie(t));
  EXPECT_TRUE(r.hasTimecode);
  EXPECT_EQ(r.dataTracks, 1);
  EXPECT_EQ(r.gpsSamples, 2);
  EXPECT_EQ(r.hiddenBytes, 4 + static_cast<std::int64_t>(gps5.size()));
  EXPECT_EQ(r.tracks, (std::vector<std::string>{"vide/avc1", "soun/mp4a", "tmcd/tmcd", "meta/gpmd"}));

  // Handler and compressor names, and boxes inside tracks.
  MovieSpec n = plainMovie();
  n.tracks[1].handlerName = "SoundHandler";
  EXPECT_TRUE(read(movie(n)).hasHandlerNames);
  n = plainMovie();
  n.tracks[0].entry = visualEntry("avc1", "Lavc");
  EXPECT_TRUE(read(movie(n)).hasHandlerNames);
  n = plainMovie();
  n.tracks[0].trakExtra = box("udta", udtaAtom("name", "Track one")) + box("uuid", Bytes(16, 'u') + "x");
  n.tracks[0].minfExtra = box("free", "z");
  const MetaReport rn = read(movie(n));
  EXPECT_FALSE(rn.hasHandlerNames);
  EXPECT_EQ(rn.videoTags, (std::vector<std::string>{"name", "uuid"}));
  EXPECT_EQ(rn.hiddenBytes, 1);
}

TEST(Mp4Reader, CredentialsFragmentsAndTrailers) {
  MovieSpec c = plainMovie();
  const Bytes store = Bytes("\0\0\0\x40jumbc2pa", 12) + "claim_generator" + char(0x6a) + "Cam_X/2.0 ";
  c.after = box("uuid", Bytes(16, '\xd8') + store);
  const MetaReport rc = read(movie(c));
  EXPECT_TRUE(rc.hasCredentials);
  EXPECT_EQ(rc.generator, "Cam X");
  c.after = box("uuid", Bytes(16, '\xd8') + "other data");
  EXPECT_EQ(read(movie(c)).videoTags, (std::vector<std::string>{"uuid"}));

  // A trailer is not walked as boxes; it is reported.
  const MetaReport rs = read(withSef(movie(plainMovie())));
  EXPECT_EQ(rs.status, MetaStatus::found);
  EXPECT_EQ(rs.also, (std::vector<std::string>{"samsung trailer"}));
  EXPECT_EQ(rs.networkCountry, "262");

  // Fragments: a box off the lists inside a traf, or inside a moof.
  const Bytes trex = fullBox("trex", 0, 0, be32(1) + be32(1) + be32(0) + be32(4) + be32(0));
  MovieSpec f = plainMovie();
  f.tracks.pop_back();
  f.moovExtra = box("mvex", trex);
  f.after = box("moof", fullBox("mfhd", 0, 0, be32(1)) +
                            box("traf", fullBox("tfhd", 0, 0x20000, be32(1)) + box("xtra", "1") + box("sgpd", "2")) +
                            box("meta", "m"));
  const MetaReport rf = read(movie(f));
  EXPECT_EQ(rf.videoTags, (std::vector<std::string>{"xtra", "meta"}));
}
