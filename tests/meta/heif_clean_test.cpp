// The HEIF cleaner: tables rebuilt for the picture items at the old length,
// dropped items' data zeroed, the slack rules, tone-mapped pictures, alpha,
// appended files, leftover movies, refusals, and the send gate over HEIF.
#include <gtest/gtest.h>

#include "heif_bytes.h"
#include "meta/heif_clean.h"
#include "meta/heif_items.h"
#include "meta/image_strip.h"
#include "meta/meta_reader.h"
#include "runtime/files.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

HeifSpec phoneSpec() {
  HeifSpec s;
  s.props = {ispe(), hvcC(), auxC("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")};
  s.handlerName = "Phone Pict Handler";
  s.items.push_back({.id = 1, .type = "grid", .data = Bytes("\0\0\x00\x01", 4) + be16(64) + be16(48), .props = {1}, .name = "Grid"});
  s.items.push_back({.id = 2, .data = "TILE-ONE", .props = {-2}});
  s.items.push_back({.id = 3, .data = "TILE-TWO", .props = {-2}});
  s.items.push_back({.id = 4, .data = "THUMBNAIL", .props = {-2, 1}});
  const Bytes tiff = leTiff.build({Dir{{leTiff.ascii(271, "Phone Maker")}}});
  s.items.push_back({.id = 5, .type = "Exif", .data = be32(6) + zeros(6) + tiff});
  s.items.push_back({.id = 6, .type = "mime", .data = "<x:xmpmeta>XMP-SECRET</x:xmpmeta>", .contentType = "application/rdf+xml"});
  s.refs = {{"dimg", 1, {2, 3}}, {"thmb", 4, {1}}, {"cdsc", 5, {1}}, {"cdsc", 6, {1}}};
  return s;
}

Bytes cleanedBytes(const Bytes& in) {
  const Picture p = cleanHeif(pic(in));
  return p ? str(p) : Bytes("REFUSED");
}

HeifMeta modelOf(const Bytes& b) {
  MemorySource s(b);
  BoxCounter c;
  const auto boxes = isoBoxes(s, 0, s.length(), c);
  return readHeifMeta(s, *firstOf(boxes, "meta"), c);
}

}  // namespace

TEST(HeifClean, PhonePictureKeepsOnlyItsPicture) {
  const Bytes in = heif(phoneSpec());
  ASSERT_EQ(read(in).status, MetaStatus::found);
  const Bytes out = cleanedBytes(in);
  ASSERT_NE(out, "REFUSED");
  EXPECT_EQ(out.size(), in.size());
  for (const char* gone : {"THUMBNAIL", "Phone Maker", "XMP-SECRET", "Phone Pict Handler", "Grid", "rdf+xml"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone;
  EXPECT_EQ(out.find("TILE-ONE"), in.find("TILE-ONE"));
  EXPECT_EQ(out.find("TILE-TWO"), in.find("TILE-TWO"));
  const HeifMeta m = modelOf(out);
  EXPECT_EQ(m.items.size(), 3u);
  EXPECT_EQ(m.places.size(), 3u);
  ASSERT_EQ(m.refs.size(), 1u);
  EXPECT_EQ(m.refs[0].to, (std::vector<std::int64_t>{2, 3}));
  EXPECT_FALSE(m.assocs.contains(4));
  // The meta box keeps its length, so every offset after it stays valid.
  MemorySource s(out);
  EXPECT_EQ(read(out).status, MetaStatus::nothing);
  // A second clean gives the input back.
  const Picture once = pic(out);
  EXPECT_EQ(cleanHeif(once), once);
  // Through the gate.
  const Picture sent = photoToSend(pic(in));
  ASSERT_TRUE(sent);
  EXPECT_EQ(str(sent), out);
}

TEST(HeifClean, ToneMapAlphaAndTails) {
  // A tone-mapped HDR picture becomes its base, the brand replaced.
  HeifSpec t;
  t.brands = {"heic", "mif1", "tmap"};
  t.props = {ispe()};
  t.items = {{.id = 1, .type = "tmap", .data = "TMAP-DATA"}, {.id = 5, .data = "BASE", .props = {1}},
             {.id = 6, .data = "GAIN-MAP"}};
  t.refs = {{"dimg", 1, {5, 6}}};
  const Bytes tout = cleanedBytes(heif(t));
  ASSERT_NE(tout, "REFUSED");
  EXPECT_EQ(tout.find("tmap"), std::string::npos);
  EXPECT_EQ(tout.find("GAIN-MAP"), std::string::npos);
  EXPECT_EQ(modelOf(tout).primary, 5);
  EXPECT_EQ(read(tout).status, MetaStatus::nothing);

  // AVIF keeps alpha and its auxl.
  HeifSpec a;
  a.brands = {"avif", "mif1"};
  a.props = {ispe(), box("av1C", "\x81\x00\x0c\x00"), auxC("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")};
  a.items = {{.id = 1, .type = "av01", .data = "COLOUR", .props = {1, -2}},
             {.id = 2, .type = "av01", .data = "ALPHA", .props = {1, -2, 3}}};
  a.refs = {{"auxl", 2, {1}}};
  const Bytes ain = heif(a);
  const Picture apic = pic(ain);
  EXPECT_EQ(cleanHeif(apic), apic) << "already clean";

  // An appended movie is cut; a leftover movie box in a still goes.
  HeifSpec m = phoneSpec();
  m.after = box("ftyp", Bytes("mp42") + be32(0)) + box("mdat", "MOTION-VIDEO");
  const Bytes min = heif(m);
  const Bytes mout = cleanedBytes(min);
  ASSERT_NE(mout, "REFUSED");
  EXPECT_EQ(mout.size(), heif(phoneSpec()).size());
  HeifSpec mv = phoneSpec();
  mv.after = box("moov", box("mvhd", "MOVIE-LEFT")) + box("free", "z");
  const Bytes mvout = cleanedBytes(heif(mv));
  ASSERT_NE(mvout, "REFUSED");
  EXPECT_EQ(mvout.find("MOVIE-LEFT"), std::string::npos);
  EXPECT_EQ(mvout.find("moov"), std::string::npos);
}

TEST(HeifClean, SlackAndEntries) {
  // An unknown non-essential property leaves slack; 8 or more becomes a free box.
  HeifSpec s = phoneSpec();
  s.props.push_back(box("zzzz", "12345678"));
  s.items[1].props.push_back(4);
  const Bytes out = cleanedBytes(heif(s));
  ASSERT_NE(out, "REFUSED");
  const HeifMeta m = modelOf(out);
  EXPECT_TRUE(firstOf(m.metaBoxes, "free"));

  // Slack of 5 grows the hdlr; without an hdlr it is refused.
  HeifSpec five;
  five.props = {ispe()};
  five.items = {{.id = 1, .data = "PIC", .props = {1}, .name = "abcde"}};
  const Bytes fin = heif(five);
  const Bytes fout = cleanedBytes(fin);
  ASSERT_NE(fout, "REFUSED");
  const HeifMeta fm = modelOf(fout);
  const IsoBox* h = firstOf(fm.metaBoxes, "hdlr");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->payloadLength(), 12 + 12 + 1 + 5);
  EXPECT_EQ(fout.size(), fin.size());
  // The named v2 entry is written unnamed with the same ID and type.
  ASSERT_TRUE(fm.items.find(1));
  EXPECT_EQ(fm.items.find(1)->type, "hvc1");
  EXPECT_EQ(fm.items.find(1)->infe.payloadLength(), 13);

  five.withHdlr = false;
  EXPECT_EQ(cleanedBytes(heif(five)), "REFUSED");

  // A version 1 entry has no item type, so a picture item of that form cannot
  // be told from an unknown item: refused.
  HeifSpec v1 = phoneSpec();
  v1.items[2].infeVersion = 1;
  v1.items[2].name = "v1name";
  EXPECT_EQ(cleanedBytes(heif(v1)), "REFUSED");

  // An essential property of unknown type is refused.
  HeifSpec ess = phoneSpec();
  ess.props.push_back(box("zzzz", "x"));
  ess.items[0].props.push_back(-4);
  EXPECT_EQ(cleanedBytes(heif(ess)), "REFUSED");

  // Refusals of the structure.
  EXPECT_EQ(cleanedBytes(heifFtyp({"heic"}) + box("mdat", "x")), "REFUSED");
  EXPECT_EQ(cleanedBytes(box("mdat", "x")), "REFUSED");
  HeifSpec none = phoneSpec();
  none.withPitm = false;
  EXPECT_EQ(cleanedBytes(heif(none)), "REFUSED");
}

TEST(HeifClean, PictureFileCleanedInPlace) {
  const std::string dir = velmo::rt::plainFileSystem()->directory("/tmp")->createTemp("heif_file_")->path();
  const std::string path = dir + "/photo.heic";
  const Bytes in = heif(phoneSpec());
  velmo::rt::file(path)->writeAsBytes(kitBytes(in));
  EXPECT_EQ(stripPictureFile(path), std::optional<bool>(true));
  const auto v = velmo::rt::file(path)->readAsBytes();
  EXPECT_EQ(Bytes(v.begin(), v.end()), cleanedBytes(in));
  EXPECT_EQ(stripPictureFile(path), std::optional<bool>(true)) << "already clean";
  velmo::rt::plainFileSystem()->directory(dir)->remove(true);
}
