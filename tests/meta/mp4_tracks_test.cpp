// The track layout: roles, sample ranges from the tables (stsz, stz2, stsc,
// stco, co64) and from fragments (trex, tfhd, trun), the open-ended extension,
// compressor names, telemetry of data tracks, and every refusal.
#include <gtest/gtest.h>

#include "iso_bytes.h"
#include "meta/mp4_tracks.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

Mp4Layout layoutOf(const Bytes& b) {
  MemorySource s(b);
  BoxCounter c;
  return readMp4LayoutOf(s, isoBoxes(s, 0, s.length(), c), c);
}

std::string layoutError(const Bytes& b) {
  try {
    layoutOf(b);
  } catch (const IsoError& e) {
    return e.what();
  } catch (const ByteRangeError& e) {
    return std::string("range: ") + e.what();
  }
  return "";
}

// A track whose sample table is given whole (children of "stbl" after "stsd").
Bytes trakWithTable(std::string_view handler, const Bytes& table, std::uint32_t id = 1,
                    const Bytes& entry = visualEntry("avc1")) {
  return box("trak", tkhd(id) + box("mdia", mdhd() + hdlr(handler) +
                                                box("minf", dinf() + box("stbl", stsd(entry) + table))));
}
Bytes stsc(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  Bytes b = be32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) b += be32(e[0]) + be32(e[1]) + be32(e[2]);
  return fullBox("stsc", 0, 0, b);
}
Bytes stco(std::initializer_list<std::uint32_t> offsets) {
  Bytes b = be32(static_cast<std::uint32_t>(offsets.size()));
  for (const auto o : offsets) b += be32(o);
  return fullBox("stco", 0, 0, b);
}
Bytes stszConst(std::uint32_t size, std::uint32_t count) { return fullBox("stsz", 0, 0, be32(size) + be32(count)); }

std::vector<Ranges::Pair> added(const Ranges& r) {
  std::vector<Ranges::Pair> out;
  for (std::size_t i = 0; i < r.starts().size(); ++i) out.emplace_back(r.starts()[i], r.ends()[i]);
  return out;
}

// A movie of a header, one "mdat" of `media` bytes at offset 8 and a "moov"
// with the given children.
Bytes withMedia(const Bytes& media, const Bytes& moovKids, const Bytes& after = "") {
  return box("mdat", media) + box("moov", mvhd(0) + moovKids) + after;
}

}  // namespace

TEST(Mp4Layout, TracksAndRoles) {
  MovieSpec m;
  m.tracks.push_back({.handler = "vide", .samples = {"aaaa", "bbbbbb"}, .id = 1});
  m.tracks.push_back({.handler = "soun", .entry = plainEntry("mp4a"), .samples = {"cc"}, .id = 2});
  m.tracks.push_back({.handler = "tmcd", .entry = plainEntry("tmcd"), .samples = {"tttt"}, .id = 3});
  const Bytes file = movie(m);
  const Mp4Layout l = layoutOf(file);
  ASSERT_TRUE(l.moov);
  ASSERT_EQ(l.tracks.size(), 3u);
  EXPECT_EQ(l.tracks[0].handler, "vide");
  EXPECT_EQ(l.tracks[0].entryType, "avc1");
  EXPECT_EQ(l.tracks[0].trackId, 1);
  EXPECT_EQ(l.tracks[0].sampleCount, 2);
  EXPECT_EQ(l.tracks[0].handlers.size(), 1u);
  ASSERT_TRUE(l.tracks[0].tkhd && l.tracks[0].mdhd && l.tracks[0].stsd);
  const std::int64_t media = 24 + 8;
  EXPECT_EQ(l.tracks[0].samples.merged(), (std::vector<Ranges::Pair>{{media, media + 10}}));
  EXPECT_EQ(l.tracks[1].role(), TrackRole::sound);
  EXPECT_EQ(l.tracks[2].role(), TrackRole::timecode);
  EXPECT_FALSE(l.tracks[2].kept());
  EXPECT_EQ(l.keptSamples().merged(), (std::vector<Ranges::Pair>{{media, media + 12}}));
  EXPECT_EQ(l.mdats().size(), 1u);

  EXPECT_TRUE(layoutOf(ftyp() + box("mdat", "x")).tracks.empty());
  EXPECT_FALSE(layoutOf(ftyp() + box("mdat", "x")).moov);
  EXPECT_EQ(layoutError(file + box("moov", "")), "two movie boxes");

  struct Role {
    std::string handler;
    std::optional<std::string> urn;
    TrackRole role;
  };
  for (const Role& r : {Role{"vide", {}, TrackRole::picture}, Role{"pict", {}, TrackRole::picture},
                        Role{"auxv", "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha", TrackRole::picture},
                        Role{"auxv", "urn:mpeg:hevc:2015:auxid:1", TrackRole::picture},
                        Role{"auxv", "urn:com:apple:photo:2020:aux:hdrgainmap", TrackRole::data},
                        Role{"auxv", {}, TrackRole::data}, Role{"soun", {}, TrackRole::sound},
                        Role{"sbtl", {}, TrackRole::subtitle}, Role{"clcp", {}, TrackRole::subtitle},
                        Role{"tmcd", {}, TrackRole::timecode}, Role{"meta", {}, TrackRole::data},
                        Role{"", {}, TrackRole::data}})
    EXPECT_EQ(trackRole(r.handler, r.urn), r.role) << r.handler;

  // The auxiliary URN is read from an "auxi" box inside the sample description.
  for (const bool alpha : {true, false}) {
    const Bytes auxi = fullBox("auxi", 0, 0, Bytes(alpha ? "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" : "") + '\0');
    const Bytes t = trakWithTable("auxv", stszConst(0, 0) + stsc({}) + stco({}), 1, visualEntry("hvc1", "", auxi));
    const Mp4Layout a = layoutOf(withMedia("", t));
    ASSERT_EQ(a.tracks.size(), 1u);
    EXPECT_EQ(a.tracks[0].kept(), alpha);
    EXPECT_EQ(a.tracks[0].auxUrn.has_value(), alpha);
  }
}

TEST(Mp4Layout, SampleTables) {
  // One stsc entry (1, 3 per chunk) over 4 chunks and 10 samples of 100 bytes.
  const Bytes media(2000, 'm');
  const Bytes table = stszConst(100, 10) + stsc({{1, 3, 1}}) + stco({8, 508, 1008, 1508});
  const Mp4Layout data = layoutOf(withMedia(media, trakWithTable("meta", table, 1, plainEntry("mett"))));
  EXPECT_EQ(added(data.tracks[0].samples),
            (std::vector<Ranges::Pair>{{8, 308}, {508, 808}, {1008, 1308}, {1508, 1608}}));
  EXPECT_TRUE(data.tracks[0].openEnded);
  EXPECT_EQ(data.tracks[0].chunkOffsets, (std::vector<std::int64_t>{8, 508, 1008, 1508}));
  // Kept, it reaches to the next chunk of any track, the last one to the end of its "mdat".
  const Mp4Layout sound = layoutOf(withMedia(media, trakWithTable("soun", table, 1, plainEntry("lpcm"))));
  EXPECT_EQ(sound.tracks[0].samples.merged(), (std::vector<Ranges::Pair>{{8, 2008}}));
  const Bytes twoTracks = trakWithTable("soun", stszConst(2, 2) + stsc({{1, 1, 1}}) + stco({8, 600}), 1,
                                        plainEntry("lpcm")) +
                          trakWithTable("vide", fullBox("stsz", 0, 0, be32(0) + be32(1) + be32(50)) +
                                                    stsc({{1, 1, 1}}) + stco({300}), 2);
  const Mp4Layout mixed = layoutOf(withMedia(media, twoTracks));
  EXPECT_EQ(added(mixed.tracks[0].samples), (std::vector<Ranges::Pair>{{8, 10}, {600, 602}, {8, 300}, {600, 2008}}));
  EXPECT_EQ(added(mixed.tracks[1].samples), (std::vector<Ranges::Pair>{{300, 350}}));

  // stz2 with 4-bit entries 0x12 0x34: samples of 1, 2, 3, 4 bytes.
  const Bytes stz2 = fullBox("stz2", 0, 0, be32(4) + be32(4) + "\x12\x34");
  const Mp4Layout nib = layoutOf(withMedia(media, trakWithTable("vide", stz2 + stsc({{1, 1, 1}}) + stco({8, 20, 40, 60}))));
  EXPECT_EQ(added(nib.tracks[0].samples), (std::vector<Ranges::Pair>{{8, 9}, {20, 22}, {40, 43}, {60, 64}}));
  const Bytes stz16 = fullBox("stz2", 0, 0, be32(16) + be32(2) + be16(7) + be16(9));
  const Bytes co64 = fullBox("co64", 0, 0, be32(1) + be32(0) + be32(100));
  const Mp4Layout wide = layoutOf(withMedia(media, trakWithTable("vide", stz16 + stsc({{1, 2, 1}}) + co64)));
  EXPECT_EQ(added(wide.tracks[0].samples), (std::vector<Ranges::Pair>{{100, 116}}));

  // A track without sample tables, media or header is no fault.
  const Mp4Layout bare = layoutOf(withMedia("", box("trak", box("mdia", hdlr("vide")))));
  EXPECT_EQ(bare.tracks[0].trackId, 0);
  EXPECT_EQ(bare.tracks[0].handler, "vide");
  EXPECT_TRUE(bare.tracks[0].samples.empty());
}

TEST(Mp4Layout, Fragments) {
  const Bytes trex = fullBox("trex", 0, 0, be32(1) + be32(1) + be32(0) + be32(10) + be32(0));
  const Bytes moov = box("moov", mvhd(0) + trakWithTable("vide", "") + box("mvex", trex));
  const auto trun = [](std::uint32_t flags, std::uint32_t count, const Bytes& rest) {
    return fullBox("trun", 0, flags, be32(count) + rest);
  };
  const auto tfhd = [](std::uint32_t flags, const Bytes& rest) { return fullBox("tfhd", 0, flags, be32(1) + rest); };
  // Two trafs that continue each other: the second starts where the first ended.
  const Bytes traf1 = box("traf", tfhd(0, "") + trun(0, 3, ""));
  const Bytes traf2 = box("traf", tfhd(0x10, be32(4)) + trun(0x200, 2, be32(5) + be32(6)));
  const Bytes moof1 = box("moof", fullBox("mfhd", 0, 0, be32(1)) + traf1 + traf2);
  // A trun data offset of FF FF FF F8 starts 8 bytes before the base (the moof's start).
  const Bytes traf3 = box("traf", tfhd(0x20000, "") + trun(0x1 | 0x100 | 0x200, 1, be32(0xFFFFFFF8) + be32(1) + be32(7)));
  const Bytes moof2 = box("moof", traf3);
  // A base data offset given in 64 bits.
  const Bytes traf4 = box("traf", tfhd(0x1, be32(0) + be32(3)) + trun(0, 1, ""));
  const Bytes moof3 = box("moof", traf4);
  const Bytes head = ftyp() + moov;
  const Bytes file = head + moof1 + box("mdat", Bytes(100, 'd')) + moof2 + moof3 + box("mdat", Bytes(60, 'e'));
  const Mp4Layout l = layoutOf(file);
  const std::int64_t m1 = static_cast<std::int64_t>(head.size());
  const std::int64_t m2 = m1 + static_cast<std::int64_t>(moof1.size()) + 108;
  EXPECT_EQ(added(l.tracks[0].samples),
            (std::vector<Ranges::Pair>{{m1, m1 + 30}, {m1 + 30, m1 + 41}, {m2 - 8, m2 - 1}, {3, 13}}));
  EXPECT_EQ(l.tracks[0].sampleCount, 7);

  struct Case {
    Bytes moof;
    const char* message;
  };
  for (const Case& c : {Case{box("moof", box("traf", trun(0, 1, ""))), "track fragment without a header"},
                        Case{box("moof", box("traf", fullBox("tfhd", 0, 0, ""))), "track fragment without a header"},
                        Case{box("moof", box("traf", fullBox("tfhd", 0, 0, be32(9)))), "fragment of no track"},
                        Case{box("moof", box("traf", tfhd(0x12, be32(1)))), "short fragment header"},
                        Case{box("moof", box("traf", tfhd(0, "") + fullBox("trun", 0, 0, ""))), "short run"},
                        Case{box("moof", box("traf", tfhd(0, "") + trun(0x300, 2, be32(1)))), "short run"},
                        Case{box("moof", box("traf", tfhd(0, "") + trun(0, 100000, ""))), "too many samples"},
                        Case{box("moof", box("traf", tfhd(1, be32(0x8000) + be32(0)))), "offset too large"},
                        Case{box("moof", box("traf", tfhd(0, "") + trun(1, 1, be32(0x7FFFFFFF)))), "sample past the file"}})
    EXPECT_EQ(layoutError(head + c.moof), c.message);
}

TEST(Mp4Layout, RefusedTables) {
  const Bytes media(100, 'm');
  const Bytes sizes = stszConst(10, 2);
  const Bytes chunks = stco({8, 20});
  struct Case {
    Bytes table;
    const char* message;
  };
  const Bytes url0 = box("dinf", fullBox("dref", 0, 0, be32(1) + fullBox("url ", 0, 0, "")));
  const Bytes shortRef = box("dinf", fullBox("dref", 0, 0, be32(1) + box("url ", "ab")));
  for (const Case& c : {
           Case{sizes + chunks, "sample table missing a part"},
           Case{stsc({{1, 1, 1}}) + chunks, "sample table missing a part"},
           Case{sizes + stsc({{1, 1, 1}}), "sample table missing a part"},
           Case{sizes + fullBox("stsc", 0, 0, be32(2) + zeros(12)) + chunks, "short stsc"},
           Case{sizes + stsc({{1, 1, 1}}) + fullBox("stco", 0, 0, be32(3) + be32(8)), "short chunk table"},
           Case{sizes + stsc({{1, 1, 1}}) + fullBox("co64", 0, 0, be32(1) + be32(0)), "short chunk table"},
           Case{sizes + stsc({{1, 1, 1}, {1, 1, 1}}) + chunks, "sample to chunk table out of range"},
           Case{sizes + stsc({{0, 1, 1}}) + chunks, "sample to chunk table out of range"},
           Case{sizes + stsc({{1, 0, 1}}) + chunks, "sample to chunk table out of range"},
           Case{sizes + stsc({{3, 1, 1}}) + chunks, "sample to chunk table out of range"},
           Case{fullBox("stsz", 0, 0, be32(0)) + stsc({{1, 1, 1}}) + chunks, "short sample sizes"},
           Case{fullBox("stsz", 0, 0, be32(0) + be32(2) + be32(1)) + stsc({{1, 1, 1}}) + chunks, "short sample sizes"},
           Case{fullBox("stz2", 0, 0, be32(5) + be32(2) + "ab") + stsc({{1, 1, 1}}) + chunks, "odd sample size width"},
           Case{sizes + stsc({{1, 1, 1}}) + stco({8, 0x7FFFFFF0}), "sample past the file"},
           Case{sizes + stsc({{1, 1, 1}}) + fullBox("co64", 0, 0, be32(2) + be32(0x8000) + be32(0) + zeros(8)),
                "offset too large"},
       }) {
    EXPECT_EQ(layoutError(withMedia(media, trakWithTable("vide", c.table))), c.message) << c.message;
  }
  const auto withDinf = [&](const Bytes& d) {
    return withMedia(media, box("trak", box("mdia", hdlr("vide") + box("minf", d))));
  };
  EXPECT_EQ(layoutError(withDinf(url0)), "data in another file");
  EXPECT_EQ(layoutError(withDinf(shortRef)), "short data reference");
  EXPECT_EQ(layoutError(withDinf(dinf())), "");
  // Sizes over 64 MiB are refused before they are read.
  const Bytes big = be32(12 + 67108865) + "stsz" + zeros(12);
  MemorySource s(big);
  BoxCounter c;
  EXPECT_THROW(isoPayload(s, IsoBox{"stsz", 0, 8, 8 + 67108865}, kChunkTableMax), IsoError);
}

TEST(Mp4Layout, CompressorNamesAndTelemetry) {
  MovieSpec m;
  m.tracks.push_back({.entry = visualEntry("avc1", "Lavc h264"), .samples = {"v"}});
  const Bytes file = movie(m);
  MemorySource s(file);
  BoxCounter c;
  const Mp4Layout l = readMp4LayoutOf(s, isoBoxes(s, 0, s.length(), c), c);
  const auto names = compressorNames(s, l.tracks[0], c);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(file.substr(static_cast<std::size_t>(names[0].first) + 1, 9), "Lavc h264");
  EXPECT_EQ(names[0].second - names[0].first, 32);

  // Telemetry: GPS5 with 3 fixes inside a nested stream, GPS9 with 2, and an accelerometer.
  const auto klv = [](std::string_view key, char type, std::uint8_t size, std::uint16_t repeat, const Bytes& data) {
    Bytes d = data;
    while (d.size() % 4) d += '\0';
    return Bytes(key) + type + char(size) + be16(repeat) + d;
  };
  const Bytes inner = klv("GPS5", 'l', 20, 3, zeros(60)) + klv("ACCL", 's', 6, 1, zeros(6));
  const Bytes gpmd = klv("DEVC", '\0', 1, static_cast<std::uint16_t>(inner.size()), inner) + klv("GPS9", 'l', 4, 2, zeros(8));
  // Camera motion: packets 6 (a fix), 2 (motion), then 9 ends the walk.
  const Bytes camm = le16(0) + le16(6) + zeros(56) + le16(0) + le16(2) + zeros(12) + le16(0) + le16(9) + le16(0) +
                     le16(5) + zeros(24);
  struct Case {
    std::string entry;
    Bytes sample;
    std::int64_t fixes;
    bool motion;
  };
  for (const Case& k : {Case{"gpmd", gpmd, 5, true}, Case{"camm", camm, 1, true}, Case{"mett", gpmd, 0, false}}) {
    MovieSpec t;
    t.tracks.push_back({.handler = "meta", .entry = plainEntry(k.entry), .samples = {k.sample}});
    const Bytes f = movie(t);
    MemorySource fs(f);
    BoxCounter fc;
    const Mp4Layout fl = readMp4LayoutOf(fs, isoBoxes(fs, 0, fs.length(), fc), fc);
    const TimedData d = timedData(fs, fl.tracks[0]);
    EXPECT_EQ(d.fixes, k.fixes) << k.entry;
    EXPECT_EQ(d.motion, k.motion) << k.entry;
    EXPECT_TRUE(compressorNames(fs, fl.tracks[0], fc).empty()) << "not a picture track";
  }
}
