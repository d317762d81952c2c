// The HEIF item model and reader: the shown item, the picture set, roles,
// the tables' versions and sizes, byte ranges, and what a picture reveals.
#include <gtest/gtest.h>

#include "heif_bytes.h"
#include "meta/heif_items.h"
#include "meta/image_strip.h"
#include "meta/meta_reader.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

struct Model {
  Bytes bytes;
  MemorySource src;
  HeifMeta meta;
  explicit Model(Bytes b) : bytes(std::move(b)), src(bytes), meta(load()) {}
  HeifMeta load() {
    BoxCounter c;
    const auto boxes = isoBoxes(src, 0, src.length(), c);
    return readHeifMeta(src, *firstOf(boxes, "meta"), c);
  }
};

std::string modelError(const Bytes& metaPayload) {
  const Bytes b = heifFtyp({"heic"}) + box("meta", metaPayload);
  try {
    Model m(b);
  } catch (const IsoError& e) {
    return e.what();
  } catch (const ByteRangeError& e) {
    return std::string("range: ") + e.what();
  }
  return "";
}

HeifSpec gridSpec() {
  HeifSpec s;
  s.props = {ispe(), hvcC(), auxC("urn:mpeg:hevc:2015:auxid:2"), auxC("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")};
  s.primary = 1;
  s.items.push_back({.id = 1, .type = "grid", .data = Bytes("\0\0\x01\x02", 4) + be16(64) + be16(48), .props = {1}});
  for (std::uint32_t t = 2; t <= 7; ++t) s.items.push_back({.id = t, .data = Bytes(10, char('a' + t)), .props = {-2}});
  s.refs.push_back({"dimg", 1, {2, 3, 4, 5, 6, 7}});
  return s;
}

}  // namespace

TEST(HeifModel, ShownItemPictureSetAndRoles) {
  HeifSpec s = gridSpec();
  s.items.push_back({.id = 8, .data = "alpha", .props = {4}});
  s.items.push_back({.id = 9, .data = "depth", .props = {3}});
  s.items.push_back({.id = 10, .data = "thumb"});
  s.items.push_back({.id = 11, .type = "Exif", .data = be32(0) + "MM\0*"});
  s.items.push_back({.id = 12, .type = "mime", .data = "<x/>", .contentType = "application/rdf+xml"});
  s.items.push_back({.id = 13, .type = "mime", .data = "zip", .contentType = "application/zip"});
  s.items.push_back({.id = 14, .data = "other picture"});
  s.items.push_back({.id = 15, .type = "grid", .data = "g2"});
  s.items.push_back({.id = 16, .data = "tile of g2"});
  s.items.push_back({.id = 17, .type = "abcd", .data = "?"});
  s.refs.push_back({"auxl", 8, {1}});
  s.refs.push_back({"auxl", 9, {1}});
  s.refs.push_back({"thmb", 10, {1}});
  s.refs.push_back({"cdsc", 11, {1}});
  s.refs.push_back({"dimg", 15, {16}});
  const Model m(heif(s));
  EXPECT_EQ(heifShownItem(m.meta), 1);
  MemorySource src(m.bytes);
  const HeifIdSet set = heifPictureItems(src, m.meta);
  EXPECT_EQ(set.order, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  struct Case {
    std::int64_t id;
    HeifRole role;
  };
  for (const Case& c : {Case{2, HeifRole::picture}, Case{8, HeifRole::picture}, Case{9, HeifRole::depth},
                        Case{10, HeifRole::thumbnail}, Case{11, HeifRole::exif}, Case{12, HeifRole::xmp},
                        Case{13, HeifRole::attached}, Case{14, HeifRole::another}, Case{15, HeifRole::another},
                        Case{16, HeifRole::another}, Case{17, HeifRole::other}, Case{99, HeifRole::other}})
    EXPECT_EQ(heifRole(src, m.meta, c.id, set), c.role) << c.id;

  // URNs in any case; the exact depth URN.
  for (const auto& [urn, role] : std::vector<std::pair<std::string, HeifRole>>{
           {"urn:com:apple:photo:2020:aux:HDRGainMap", HeifRole::hdr},
           {"urn:com:apple:photo:2018:aux:portraiteffectsMATTE", HeifRole::matte},
           {"urn:mpeg:hevc:2015:auxid:2", HeifRole::depth},
           {"urn:example:other", HeifRole::other}}) {
    HeifSpec a;
    a.props = {auxC(urn)};
    a.items = {{.id = 1, .data = "p"}, {.id = 2, .data = "aux", .props = {1}}};
    a.refs = {{"auxl", 2, {1}}};
    const Model am(heif(a));
    MemorySource as(am.bytes);
    EXPECT_EQ(heifRole(as, am.meta, 2, heifPictureItems(as, am.meta)), role) << urn;
  }

  // A tone-mapped primary shows its first base; without one nothing is shown.
  HeifSpec t;
  t.items = {{.id = 1, .type = "tmap", .data = "tm"}, {.id = 5, .data = "base"}, {.id = 6, .data = "gain"}};
  t.refs = {{"dimg", 1, {5, 6}}};
  const Model tm(heif(t));
  EXPECT_EQ(heifShownItem(tm.meta), 5);
  MemorySource ts(tm.bytes);
  EXPECT_EQ(heifRole(ts, tm.meta, 6, heifPictureItems(ts, tm.meta)), HeifRole::hdr);
  t.refs.clear();
  EXPECT_EQ(heifShownItem(Model(heif(t)).meta), std::nullopt);
}

TEST(HeifModel, TablesAndRanges) {
  // infe version 2 of 12 bytes reads, of 11 is refused.
  const Bytes iinfHead = Bytes("\0\0\0\0", 4) + be16(1);
  EXPECT_EQ(modelError(zeros(4) + fullBox("iinf", 0, 0, be16(1) + fullBox("infe", 2, 0, be16(1) + be16(0) + "hvc1"))), "");
  EXPECT_EQ(modelError(zeros(4) + fullBox("iinf", 0, 0, be16(1) + fullBox("infe", 2, 0, be16(1) + be16(0) + "hvc"))),
            "short infe");
  // A v0 iloc, offset and length of 4 bytes, no base, two extents: a 22-byte entry.
  const Bytes iloc0 = fullBox("iloc", 0, 0, Bytes{'\x44', '\x00'} + be16(1) + be16(3) + be16(0) + be16(2) + be32(100) +
                                                be32(10) + be32(200) + be32(20));
  const Model two(heifFtyp({"heic"}) + fullBox("meta", 0, 0, iloc0));
  const HeifPlace* p = two.meta.places.find(3);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->extents.size(), 2u);
  EXPECT_EQ(p->entryEnd - p->entryStart, 22);
  EXPECT_EQ(two.meta.fileRanges(3), (std::vector<Ranges::Pair>{{100, 110}, {200, 220}}));
  EXPECT_EQ(two.meta.fileRanges(4), std::vector<Ranges::Pair>{});
  const Bytes iloc1 = fullBox("iloc", 1, 0, Bytes{'\x44', '\x00'} + be16(1) + be16(3) + be16(1) + be16(0) + be16(1) +
                                                be32(0) + be32(10));
  EXPECT_EQ(Model(heifFtyp({"heic"}) + fullBox("meta", 0, 0, iloc1)).meta.fileRanges(3), std::nullopt);

  struct Case {
    Bytes payload;
    const char* message;
  };
  for (const Case& c : {Case{"", "short meta box"},
                        Case{zeros(4) + fullBox("iloc", 0, 0, Bytes{'\x24', '\x00'} + be16(0)), "odd field size"},
                        Case{zeros(4) + fullBox("iloc", 3, 0, zeros(4)), "unknown location table"},
                        Case{zeros(4) + fullBox("iloc", 0, 0, Bytes{'\x44', '\x00'} + be16(1) + be16(3)), "short iloc"},
                        Case{zeros(4) + fullBox("iloc", 2, 0, Bytes{'\x44', '\x00'} + be16(0)), "short iloc"},
                        Case{zeros(4) + fullBox("pitm", 0, 0, "\x01"), "short pitm"},
                        Case{zeros(4) + fullBox("iinf", 0, 0, "\x01"), "short iinf"},
                        Case{zeros(4) + fullBox("iinf", 0, 0, be16(1) + box("infe", "ab")), "short infe"},
                        Case{zeros(4) + box("iref", "ab"), "short iref"},
                        Case{zeros(4) + fullBox("iref", 0, 0, box("dimg", be16(1) + be16(2) + be16(3))), "short reference"},
                        Case{zeros(4) + box("iprp", fullBox("ipma", 0, 0, "")), "short ipma"},
                        Case{zeros(4) + box("iprp", fullBox("ipma", 0, 1, be32(1) + be16(1) + "\x01\x80")), "short ipma"},
                        Case{zeros(4) + box("grpl", box("altr", zeros(4) + be32(1) + be32(2))), "short group"}})
    EXPECT_EQ(modelError(c.payload), c.message) << c.message;
  (void)iinfHead;

  // ipma with 16-bit indexes: 80 05 is index 5, essential.
  const Model pm(heifFtyp({"heic"}) + fullBox("meta", 0, 0, box("iprp", fullBox("ipma", 0, 1, be32(1) + be16(7) + "\x01\x80\x05"))));
  const auto* a = pm.meta.assocs.find(7);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 1u);
  EXPECT_EQ((*a)[0].index, 5);
  EXPECT_TRUE((*a)[0].essential);
}

TEST(HeifReader, WhatAPictureReveals) {
  EXPECT_EQ(read(heifFtyp({"heic", "mif1"}) + box("mdat", "x")).status, MetaStatus::unreadable);
  EXPECT_EQ(read(heifFtyp({"heic", "mif1"}) + box("mini", "x")).status, MetaStatus::unreadable);

  const MetaReport clean = read(heif(gridSpec()));
  EXPECT_EQ(clean.kind, MetaKind::heif);
  EXPECT_EQ(clean.status, MetaStatus::nothing);

  // A grid with Exif, a depth map and a thumbnail.
  HeifSpec s = gridSpec();
  const Bytes tiff = leTiff.build({Dir{{leTiff.ascii(271, "Heif Cam")}}});
  s.items.push_back({.id = 20, .type = "Exif", .data = be32(6) + zeros(6) + tiff});
  s.items.push_back({.id = 21, .data = "depth", .props = {3}});
  s.items.push_back({.id = 22, .data = "thumb"});
  s.refs.push_back({"cdsc", 20, {1}});
  s.refs.push_back({"auxl", 21, {1}});
  s.refs.push_back({"thmb", 22, {1}});
  const MetaReport r = read(heif(s));
  EXPECT_EQ(r.make, "Heif Cam");
  EXPECT_TRUE(r.hasDepth);
  EXPECT_EQ(r.thumbnails, 1);
  EXPECT_EQ(r.extraPictures, 0);
  EXPECT_TRUE(r.also.empty());

  struct Case {
    std::string name;
    HeifSpec spec;
    MetaReport want;
  };
  const auto with = [](auto edit) {
    HeifSpec h = gridSpec();
    edit(h);
    return h;
  };
  const auto check = [](const std::string& name, const HeifSpec& h, auto expect) {
    SCOPED_TRACE(name);
    expect(read(heif(h)));
  };
  check("lone hvc1", with([](HeifSpec& h) { h.items.push_back({.id = 30, .data = "x"}); }),
        [](const MetaReport& m) { EXPECT_EQ(m.extraPictures, 1); });
  check("exif offset 16 in 20 bytes", with([](HeifSpec& h) { h.items.push_back({.id = 30, .type = "Exif", .data = be32(16) + Bytes(16, 'e')}); }),
        [](const MetaReport& m) { EXPECT_EQ(m.also, (std::vector<std::string>{"exif that cannot be read"})); });
  check("xmp item", with([](HeifSpec& h) {
          h.items.push_back({.id = 30, .type = "mime", .data = R"(<x:xmpmeta><rdf:Description tiff:Make="XmpCam"/></x:xmpmeta>)", .contentType = "application/rdf+xml"});
        }),
        [](const MetaReport& m) {
          EXPECT_TRUE(m.hasXmp);
          EXPECT_EQ(m.make, "XmpCam");
        });
  check("attached", with([](HeifSpec& h) { h.items.push_back({.id = 30, .type = "mime", .data = "PK", .contentType = "application/zip"}); }),
        [](const MetaReport& m) { EXPECT_EQ(m.also, (std::vector<std::string>{"attached data"})); });
  check("idat 100 with items over 0-40", with([](HeifSpec& h) {
          h.items.push_back({.id = 30, .type = "abcd", .data = Bytes(40, 'i'), .inIdat = true});
          h.idatTail = zeros(59) + "\x01";
        }),
        [](const MetaReport& m) { EXPECT_EQ(m.hiddenBytes, 60); });
  check("idat zero tail", with([](HeifSpec& h) {
          h.items.push_back({.id = 30, .type = "abcd", .data = Bytes(40, 'i'), .inIdat = true});
          h.idatTail = zeros(60);
        }),
        [](const MetaReport& m) { EXPECT_EQ(m.hiddenBytes, 0); });
  check("top-level wide of zeros", with([](HeifSpec& h) { h.after = box("wide", zeros(4)); }),
        [](const MetaReport& m) { EXPECT_EQ(m.also, (std::vector<std::string>{"wide box"})); });
  check("appended movie", with([](HeifSpec& h) { h.after = box("ftyp", Bytes("mp42") + be32(0)) + box("mdat", "video"); }),
        [](const MetaReport& m) {
          EXPECT_TRUE(m.hasMotionVideo);
          EXPECT_EQ(m.hiddenBytes, 5);
        });
  check("handler name and unknown property", with([](HeifSpec& h) {
          h.handlerName = "Pict Handler";
          h.props.push_back(box("zzzz", "p"));
          h.items[0].props.push_back(5);
        }),
        [](const MetaReport& m) {
          EXPECT_TRUE(m.hasHandlerNames);
          EXPECT_EQ(m.also, (std::vector<std::string>{"zzzz box"}));
        });
  check("mdat tail", with([](HeifSpec& h) { h.mdatTail = "hidden"; }),
        [](const MetaReport& m) { EXPECT_EQ(m.hiddenBytes, 6); });
}

TEST(HeifReader, SequencesAndLateBrands) {
  // An msf1 sequence: the movie's picture samples are claimed, its timecode samples are not.
  HeifSpec still;
  still.brands = {"msf1", "mif1"};
  still.items = {{.id = 1, .data = "STILL"}};
  const Bytes head = heif(still);
  MovieSpec m;
  m.tracks.push_back({.handler = "pict", .entry = visualEntry("hvc1"), .samples = {"FRAME"}, .id = 1});
  m.tracks.push_back({.handler = "tmcd", .entry = plainEntry("tmcd"), .samples = {"TIME"}, .id = 2});
  // The movie's boxes after the picture: its media data, then its movie box.
  const Bytes mv = movie(m);
  const std::size_t ftypLen = 24;
  Bytes tail = mv.substr(ftypLen);
  const auto shift = static_cast<std::uint32_t>(head.size());
  // Chunk offsets move by where the movie's media data now starts.
  for (std::size_t p = tail.find("stco"); p != std::string::npos; p = tail.find("stco", p + 4)) {
    const std::size_t at = p + 12;
    const std::uint32_t old = static_cast<std::uint8_t>(tail[at]) << 24 | static_cast<std::uint8_t>(tail[at + 1]) << 16 |
                              static_cast<std::uint8_t>(tail[at + 2]) << 8 | static_cast<std::uint8_t>(tail[at + 3]);
    tail.replace(at, 4, be32(old - ftypLen + shift));
  }
  const MetaReport r = read(head + tail);
  EXPECT_EQ(r.kind, MetaKind::heif);
  EXPECT_TRUE(r.hasTimecode);
  EXPECT_EQ(r.hiddenBytes, 4);
  EXPECT_EQ(r.tracks, (std::vector<std::string>{"pict/hvc1", "tmcd/tmcd"}));
  EXPECT_FALSE(r.hasMotionVideo);
  // The same movie box in a still is a motion video.
  HeifSpec plainStill = still;
  plainStill.brands = {"heic", "mif1"};
  EXPECT_TRUE(read(heif(plainStill) + box("moov", mvhd(0))).hasMotionVideo);
}

TEST(HeifGate, LateBrandIsCleanedAndCheckedAsHeif) {
  // The only HEIF brand lies past the first 64 bytes: the report's kind rule
  // takes the file for a movie, the gate still cleans and checks it as HEIF.
  HeifSpec s = gridSpec();
  s.brands = {"isom"};
  for (int i = 0; i < 13; ++i) s.brands.push_back("iso" + std::to_string(i % 10));
  s.brands.push_back("mif1");
  s.items.push_back({.id = 30, .type = "Exif", .data = be32(0) + leTiff.build({Dir{{leTiff.ascii(271, "Late Cam")}}})});
  s.refs.push_back({"cdsc", 30, {1}});
  const Bytes in = heif(s);
  EXPECT_EQ(read(in).kind, MetaKind::mp4);
  const Picture out = photoToSend(pic(in));
  ASSERT_TRUE(out);
  EXPECT_EQ(str(out).find("Late Cam"), std::string::npos);
  EXPECT_EQ(pictureKind(*out), PictureKind::heif);
}
