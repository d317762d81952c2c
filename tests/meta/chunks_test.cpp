// The PNG, WebP and GIF readers: chunk and block walks, texts and raw
// profiles, flags, and what follows the structure.
#include <gtest/gtest.h>

#include "meta/meta_reader.h"
#include "meta/meta_reader_readers.h"
#include "meta_bytes.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

Bytes exifTiff() { return leTiff.build({Dir{{leTiff.ascii(271, "PngCam"), leTiff.ascii(272, "P1")}}}); }
Bytes text(std::string_view keyword, const Bytes& value) { return chunk("tEXt", Bytes(keyword) + '\0' + value); }

Bytes rawProfileText(std::string_view name, const Bytes& bytes) {
  return "\n" + Bytes(name) + "\n" + std::string(8 - std::min<std::size_t>(8, std::to_string(bytes.size()).size()), ' ') +
         std::to_string(bytes.size()) + hexLines(bytes);
}

}  // namespace

TEST(MetaPng, ChunksAndTexts) {
  MetaReport r = read(png(chunk("prVt", "private")));
  EXPECT_EQ(r.status, MetaStatus::found);
  EXPECT_EQ(r.also, std::vector<std::string>{"chunk prVt"});

  EXPECT_EQ(read(png(chunk("gAMA", be32(45455)) + chunk("pHYs", zeros(9)))).status, MetaStatus::nothing);

  r = read(png(text("Comment", "hi") + text("parameters", "steps: 20") + text("invokeai_metadata", "{}") +
               text("Description", "Job ID: 7") + text("Title", "x trainedAlgorithmicMedia")));
  EXPECT_EQ(r.textFields, (std::vector<std::string>{"Comment", "parameters", "invokeai_metadata", "Description", "Title"}));
  EXPECT_EQ(r.aiFields, (std::vector<std::string>{"parameters", "invokeai_metadata", "Description"}));
  EXPECT_TRUE(r.aiMade);
  EXPECT_TRUE(r.also.empty()) << "text chunks are findings of their own, not chunk lines";

  r = read(png(chunk("tEXt", Bytes(100, 'k'))));
  EXPECT_EQ(r.textFields, std::vector<std::string>{Bytes(79, 'k')}) << "no zero byte: the first 79 bytes";

  r = read(png(chunk("eXIf", exifTiff()) + chunk("tIME", zeros(7)) +
               chunk("iTXt", Bytes("XML:com.adobe.xmp") + Bytes(5, '\0') + R"(<x tiff:Make="XmpCam"/>)")));
  EXPECT_EQ(r.make, "PngCam");
  EXPECT_TRUE(r.hasXmp);
  EXPECT_TRUE(r.hasSaveTime);
}

TEST(MetaPng, RawProfiles) {
  const Bytes exifBlock = lit(std::string_view("Exif\0\0", 6)) + exifTiff();
  const Bytes raw = rawProfileText("exif", exifBlock);
  // zTXt: keyword, zero, method, compressed text.
  MetaReport r = read(png(chunk("zTXt", Bytes("Raw profile type exif") + '\0' + '\0' + deflate(raw))));
  EXPECT_EQ(r.make, "PngCam") << "read like an eXIf chunk";
  EXPECT_EQ(r.model, "P1");
  EXPECT_EQ(r.textFields, std::vector<std::string>{"Raw profile type exif"});

  // iTXt, compressed and not.
  const Bytes xmpRaw = rawProfileText("xmp", R"(<x xmp:CreatorTool="Raw Tool"/>)");
  r = read(png(chunk("iTXt", Bytes("Raw profile type xmp") + '\0' + '\1' + '\0' + "en" + '\0' + '\0' + deflate(xmpRaw))));
  EXPECT_EQ(r.software, "Raw Tool");
  r = read(png(chunk("iTXt", Bytes("Raw profile type iptc") + '\0' + '\0' + '\0' + '\0' + '\0' +
                                 rawProfileText("iptc", "abc"))));
  EXPECT_TRUE(r.hasIptc);

  // Ten bytes declared and 19 hex digits: nothing.
  r = read(png(text("Raw profile type exif", "\nexif\n 10\n" + Bytes(19, 'a') + "\n")));
  EXPECT_FALSE(r.make);
  EXPECT_TRUE(r.also.empty());
  EXPECT_EQ(r.textFields.size(), 1u);
  // A pair that is not hex: nothing.
  r = read(png(text("Raw profile type iptc", "\niptc\n 2\nab zz\n")));
  EXPECT_FALSE(r.hasIptc);
  // Broken compressed data drops only that text.
  r = read(png(chunk("zTXt", Bytes("Raw profile type iptc") + '\0' + '\0' + "not zlib") + chunk("tIME", zeros(7))));
  EXPECT_FALSE(r.hasIptc);
  EXPECT_TRUE(r.hasSaveTime);
  EXPECT_EQ(r.status, MetaStatus::found);
}

TEST(MetaPng, ProfilesEndsAndLimits) {
  const Bytes custom = icc("RGB ", {{"desc", iccDesc("Scanner 9 profile")}});
  const Bytes srgb = icc("RGB ", {{"desc", iccDesc("sRGB")}});
  EXPECT_EQ(read(png(chunk("iCCP", Bytes("icc") + '\0' + '\0' + deflate(custom)))).also,
            std::vector<std::string>{"colour profile name"});
  EXPECT_EQ(read(png(chunk("iCCP", Bytes("icc") + '\0' + '\0' + deflate(srgb)))).status, MetaStatus::nothing);

  EXPECT_EQ(read(png("") + Bytes(33, 'x')).trailingBytes, 33);
  EXPECT_EQ(read(pngSig() + ihdr() + chunk("IDAT", "x")).status, MetaStatus::unreadable) << "no IEND";
  Bytes cut = png("");
  cut.replace(8, 4, be32(1000));
  EXPECT_EQ(read(cut).status, MetaStatus::unreadable) << "chunk runs past the file";
  EXPECT_EQ(read(png(chunk("eXIf", Bytes((1 << 20) + 1, 'x')))).status, MetaStatus::unreadable) << "exif too large";

  Bytes many = pngSig();
  for (int i = 0; i < 20000; ++i) many += chunk("tRNS", "");
  EXPECT_EQ(read(many + chunk("IEND", "")).status, MetaStatus::unreadable) << "the 20,001st chunk";
  Bytes most = pngSig();
  for (int i = 0; i < 19999; ++i) most += chunk("tRNS", "");
  EXPECT_EQ(read(most + chunk("IEND", "")).status, MetaStatus::nothing);
}

TEST(MetaPng, InflateCap) {
  const Bytes four = deflate(Bytes(4u << 20, 'a'));
  const Bytes over = deflate(Bytes((4u << 20) + 1, 'a'));
  const auto sp = [](const Bytes& b) { return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()); };
  EXPECT_EQ(inflateCapped(sp(four))->size(), 4u << 20);
  EXPECT_FALSE(inflateCapped(sp(over)));
  EXPECT_FALSE(inflateCapped(sp(four.substr(0, four.size() - 3)))) << "cut short";
  EXPECT_FALSE(inflateCapped(sp("")));
}

TEST(MetaWebp, ChunksAndFlags) {
  const Bytes exifChunk = riffChunk("EXIF", lit(std::string_view("Exif\0\0", 6)) + exifTiff());
  const auto vp8x = [](std::uint8_t flags) { return riffChunk("VP8X", Bytes(1, char(flags)) + zeros(9)); };
  struct Case {
    const char* name;
    Bytes chunks;
    std::vector<std::string> also;
  };
  const Case cases[] = {
      {"exif flag without exif", vp8x(8) + vp8l(), {"exif flag set"}},
      {"exif flag with exif", vp8x(8) + vp8l() + exifChunk, {}},
      {"xmp flag without xmp", vp8x(4) + vp8l(), {"xmp flag set"}},
      {"xmp flag with xmp", vp8x(4) + vp8l() + riffChunk("XMP ", "<x/>"), {"xmp flag set"}},
      {"unknown chunk", vp8l() + riffChunk("ZZZZ", "abc"), {"chunk ZZZZ"}},
      {"custom profile",
       vp8x(0x20) + riffChunk("ICCP", icc("RGB ", {{"desc", iccDesc("Cam profile")}})) + vp8l(),
       {"colour profile name"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(webp(c.chunks)).also, c.also) << c.name;

  MetaReport r = read(webp(vp8x(8) + vp8l() + exifChunk));
  EXPECT_EQ(r.make, "PngCam");
  EXPECT_EQ(read(webp(vp8l())).status, MetaStatus::nothing);
  EXPECT_TRUE(read(webp(vp8l() + riffChunk("C2PA", "not a store"))).hasCredentials);
}

TEST(MetaWebp, SizesAndEnds) {
  // An odd RIFF size equal to the file length minus 9: the pad byte ends it.
  const Bytes odd = Bytes("RIFF") + le32(17) + "WEBPVP8L" + le32(5) + Bytes("\x2f\0\0\0\0", 5) + '\0';
  ASSERT_EQ(odd.size(), 26u);
  EXPECT_EQ(read(odd).trailingBytes, 0);
  EXPECT_EQ(read(webp(vp8l()) + "tail").trailingBytes, 4);
  Bytes past = webp(vp8l());
  past.replace(4, 4, le32(1000));
  EXPECT_EQ(read(past).status, MetaStatus::unreadable);
  Bytes chunkPast = webp(vp8l());
  chunkPast.replace(16, 4, le32(1000));
  EXPECT_EQ(read(chunkPast).status, MetaStatus::unreadable);
}

TEST(MetaGif, Blocks) {
  const Bytes loop = gifApp("NETSCAPE2.0", Bytes("\x01\x00\x00", 3));
  MetaReport r = read(gifHead() + loop + gifImage() + ";");
  EXPECT_EQ(r.kind, MetaKind::gif);
  EXPECT_EQ(r.status, MetaStatus::nothing) << "the loop extension reports nothing";

  r = read(gifHead() + gifComment("made by me") + gifImage() + ";");
  EXPECT_TRUE(r.hasComment);

  // The packet is followed by the 258-byte tail that makes any sub-block walk
  // land on the terminator.
  Bytes magic(1, '\x01');
  for (int v = 255; v >= 0; --v) magic += char(v);
  magic += '\0';
  const Bytes packet = R"(<x:xmpmeta xmp:CreatorTool="GifTool"/>)";
  r = read(gifHead() + Bytes("!\xff\x0bXMP DataXMP", 14) + packet + magic + gifImage() + ";");
  EXPECT_TRUE(r.hasXmp);
  EXPECT_EQ(r.software, "GifTool");

  r = read(gifHead() + gifApp("OTHERAPP1.0", "data") + gifImage() + ";" + "junk");
  EXPECT_EQ(r.also, std::vector<std::string>{"app block OTHERAPP1.0"});
  EXPECT_EQ(r.trailingBytes, 4);

  const Bytes store = Bytes("\0\0\0\x40jumbc2pa", 12) + "claim_generator" + Bytes(1, char(0x64)) + "GifX";
  r = read(gifHead() + gifApp("C2PA_GIFxyz", store) + gifImage() + ";");
  EXPECT_TRUE(r.hasCredentials);
  EXPECT_EQ(r.generator, "GifX");
}

TEST(MetaGif, BrokenFiles) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no trailer", gifHead() + gifImage()},
      {"too short", Bytes("GIF89a") + zeros(6)},
      {"not a gif block", gifHead() + "?"},
      {"block runs past the file", gifHead() + Bytes("!\xfe\x10", 3) + "abc"},
      {"colour table past the file", Bytes("GIF89a") + le16(1) + le16(1) + Bytes("\x87\x00\x00", 3)},
  };
  for (const auto& c : cases) {
    const MetaReport r = read(c.bytes);
    EXPECT_EQ(r.status, MetaStatus::unreadable) << c.name;
  }
}
