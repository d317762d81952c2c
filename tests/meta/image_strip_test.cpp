// Kinds, the PNG, WebP and GIF strippers, the send gate and pictures cleaned in
// place, over byte fixtures built here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "meta/icc.h"
#include "meta/image_strip.h"
#include "meta/tiff.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "tests/meta/meta_bytes.h"

namespace velmo::metatest {
namespace {

using meta::Picture;
using meta::PictureKind;

Bytes turnBlock(int v) {
  auto t = meta::orientationTiff(v);
  return Bytes(t.begin(), t.end());
}
Bytes exifTurn(int v) { return leTiff.build({Dir{{leTiff.shortOf(0x0112, v), leTiff.ascii(0x010F, "Phone Maker")}}}); }
const Bytes kIdat = chunk("IDAT", Bytes("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10));
Bytes pngOf(const Bytes& before, const Bytes& after = "") {
  return pngSig() + ihdr() + before + kIdat + after + chunk("IEND", "");
}

TEST(PictureKinds, FirstBytes) {
  struct Case {
    Bytes head;
    PictureKind kind;
  };
  const Bytes heifAt12 = be32(24) + "ftyp" + "isom" + "heic" + "mp41" + "mp42";
  const Bytes heifAt16 = be32(24) + "ftyp" + "isom" + "0000" + "heic" + "mp42";
  const std::vector<Case> cases = {
      {Bytes("\xff\xd8", 2), PictureKind::other},
      {Bytes("\xff\xd8\xff", 3), PictureKind::jpeg},
      {Bytes("GIF88a"), PictureKind::other},
      {Bytes("GIF89b"), PictureKind::other},
      {Bytes("GIF87a"), PictureKind::gif},
      {pngSig(), PictureKind::png},
      {Bytes("RIFF") + le32(4) + "WEBP", PictureKind::webp},
      {Bytes("RIFF") + le32(4) + "WAVE", PictureKind::other},
      {heifAt12, PictureKind::other},
      {heifAt16, PictureKind::heif},
      {be32(19) + "ftyp" + "isom" + "0000" + "heic", PictureKind::other},  // box ends before offset 20
      {be32(8) + "ftyp" + "avif" + "0000", PictureKind::heif},            // size raised to 16
      {be32(9999) + "ftyp" + "isom" + "0000" + "avis", PictureKind::heif},  // size lowered to the data
      {be32(24) + "ftyp" + "mp42" + "0000" + "isom" + "mp41", PictureKind::other},
      {Bytes("II*\0", 4) + be32(8), PictureKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(meta::pictureKind(kitBytes(c.head)), c.kind) << c.head;
  EXPECT_EQ(meta::pictureExt(kitBytes(heifAt16)), "heic");
  EXPECT_EQ(meta::pictureExt(kitBytes(Bytes("BM"))), "jpg");
}

struct TempDir {
  std::string path = rt::plainFileSystem()->directory("/tmp")->createTemp("strip_test_")->path();
  ~TempDir() { rt::plainFileSystem()->directory(path)->remove(true); }
  std::string put(const std::string& name, const Bytes& b) const {
    rt::file(path + "/" + name)->writeAsBytes(kitBytes(b));
    return path + "/" + name;
  }
};

TEST(PictureKinds, HeadOfAFile) {
  TempDir dir;
  auto headOf = [](const std::string& p) {
    auto f = rt::file(p)->open(rt::FileMode::read);
    auto h = meta::pictureHead(*f);
    f->close();
    return h.size();
  };
  EXPECT_EQ(headOf(dir.put("short", Bytes(100, 'x'))), 100u);
  EXPECT_EQ(headOf(dir.put("ftyp", be32(10000) + "ftyp" + Bytes(20000, 'a'))), 4096u);
  EXPECT_EQ(headOf(dir.put("long", Bytes(20000, 'a'))), 256u);
}

TEST(PngStrip, Cases) {
  const Bytes clean = pngOf(chunk("gAMA", be32(45455)) + chunk("pHYs", be32(1) + be32(1) + Bytes(1, '\1')));
  const auto same = pic(clean);
  EXPECT_EQ(meta::stripPictureBytes(same), same);

  struct Case {
    const char* name;
    Bytes in;
    Bytes want;  // empty: refused
  };
  const Bytes eXIf6 = chunk("eXIf", turnBlock(6));
  ASSERT_EQ(eXIf6.size(), 38u);
  const std::vector<Case> cases = {
      {"text chunk", pngOf(chunk("tEXt", Bytes("Author\0Me", 9))), pngOf("")},
      {"bytes after IEND", pngOf("") + "trailing", pngOf("")},
      {"sPLT goes", pngOf(chunk("sPLT", Bytes("my secret palette\0\x08", 19) + Bytes(6, '\1'))), pngOf("")},
      {"orientation 6 before IDAT", pngOf(chunk("eXIf", exifTurn(6))), pngOf(eXIf6)},
      {"orientation 6 in a raw profile text",
       pngOf(chunk("zTXt", lit(std::string_view("Raw profile type exif\0\0", 23)) +
                               deflate("\nexif\n      50" + hexLines(lit(std::string_view("Exif\0\0", 6)) + exifTurn(6))))),
       pngOf(eXIf6)},
      {"late orientation 3", pngOf("", chunk("eXIf", exifTurn(3))), pngOf(chunk("eXIf", turnBlock(3)))},
      {"no IEND", (pngSig() + ihdr() + kIdat), ""},
      {"length 0x80000000", pngSig() + ihdr() + be32(0x80000000) + "tEXt" + zeros(20) + chunk("IEND", ""), ""},
  };
  for (const auto& c : cases) {
    const auto out = meta::stripPictureBytes(pic(c.in));
    if (c.want.empty()) {
      EXPECT_FALSE(out) << c.name;
      continue;
    }
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(str(out), c.want) << c.name;
    EXPECT_EQ(meta::stripPictureBytes(out), out) << c.name << ": a second strip changes nothing";
  }
}

TEST(PngStrip, ProfileNameScrubbedAndBombDropped) {
  const Bytes custom = icc("RGB ", {{"desc", iccDesc("Owner's calibrated panel")}});
  auto iccp = [](std::string_view name, const Bytes& packed) { return chunk("iCCP", Bytes(name) + Bytes(2, '\0') + packed); };
  auto iccpOf = [](const Picture& p) -> Bytes {
    const Bytes s = str(p);
    const auto at = s.find("iCCP");
    if (at == Bytes::npos) return "";
    const std::size_t len = (std::uint8_t(s[at - 4]) << 24) | (std::uint8_t(s[at - 3]) << 16) |
                            (std::uint8_t(s[at - 2]) << 8) | std::uint8_t(s[at - 1]);
    return s.substr(at - 4, len + 12);
  };
  // A custom profile: scrubbed, re-deflated, the neutral name, a valid CRC.
  {
    const auto out = meta::stripPictureBytes(pic(pngOf(iccp("Jane's monitor", deflate(custom)))));
    ASSERT_TRUE(out);
    const Bytes c = iccpOf(out);
    const Bytes data = c.substr(8, c.size() - 12);
    EXPECT_EQ(c, chunk("iCCP", data));
    const Bytes name = meta::detail::kNeutralIccName;
    ASSERT_EQ(data.substr(0, name.size() + 2), name + Bytes(2, '\0'));
    uLongf n = 1 << 20;
    Bytes raw(n, '\0');
    const Bytes packed = data.substr(name.size() + 2);
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &n, reinterpret_cast<const Bytef*>(packed.data()),
                         uLong(packed.size())),
              Z_OK);
    raw.resize(n);
    EXPECT_EQ(kitBytes(raw), *meta::scrubIcc(kitBytes(custom)));
    EXPECT_EQ(str(meta::stripPictureBytes(out)), str(out));
  }
  // A profile that needs no scrub under another name: only the name changes.
  {
    Bytes plain = custom;
    const auto scrubbed = meta::scrubIcc(kitBytes(custom));
    plain.assign(scrubbed->begin(), scrubbed->end());
    const Bytes packed = deflate(plain);
    const auto out = meta::stripPictureBytes(pic(pngOf(iccp("Studio 4 proof", packed))));
    ASSERT_TRUE(out);
    EXPECT_EQ(iccpOf(out), iccp(meta::detail::kNeutralIccName, packed));
  }
  // A bomb (8 MiB of zeros in a few KiB) and a corrupt stream are dropped.
  for (const Bytes& packed : {deflate(zeros(8 << 20)), Bytes("\x78\x9c\xde\xad\xbe\xef", 6)}) {
    ASSERT_LT(packed.size(), 16384u);
    const auto out = meta::stripPictureBytes(pic(pngOf(iccp("x", packed))));
    ASSERT_TRUE(out);
    EXPECT_EQ(str(out), pngOf(""));
  }
}

Bytes vp8x(std::uint8_t flags) { return riffChunk("VP8X", Bytes(1, char(flags)) + zeros(3) + zeros(6)); }

TEST(WebpStrip, Cases) {
  const Bytes exif6 = riffChunk("EXIF", lit(std::string_view("Exif\0\0", 6)) + exifTurn(6));
  const Bytes turn = Bytes("EXIF") + le32(26) + turnBlock(6);
  ASSERT_EQ(turn.size(), 34u);
  struct Case {
    const char* name;
    Bytes in;
    Bytes want;  // empty: refused
  };
  const Bytes odd = riffChunk("ALPH", Bytes("\x01\x02\x03", 3));
  const Bytes oddNoPad = odd.substr(0, odd.size() - 1);
  const std::vector<Case> cases = {
      {"no VP8X: the orientation is lost", webp(vp8l() + exif6), webp(vp8l())},
      {"VP8X: trailing EXIF and the flag", webp(vp8x(0x00) + vp8l() + exif6), webp(vp8x(0x08) + vp8l() + turn)},
      {"XMP and its flag go", webp(vp8x(0x04) + vp8l() + riffChunk("XMP ", "<x:xmpmeta/>")), webp(vp8x(0x00) + vp8l())},
      {"missing last pad, something else changes", webp(vp8l() + riffChunk("XMP ", "<x/>") + oddNoPad),
       webp(vp8l() + odd)},
      {"RIFF size past the file", webp(vp8l()).substr(0, 20), ""},
      {"chunk data past the file", Bytes("RIFF") + le32(24) + "WEBP" + "VP8L" + le32(100) + zeros(12), ""},
  };
  for (const auto& c : cases) {
    const auto out = meta::stripPictureBytes(pic(c.in));
    if (c.want.empty()) {
      EXPECT_FALSE(out) << c.name;
      continue;
    }
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(str(out), c.want) << c.name;
    const Bytes o = str(out);
    EXPECT_EQ(std::uint32_t(std::uint8_t(o[4]) | std::uint8_t(o[5]) << 8 | std::uint8_t(o[6]) << 16), o.size() - 8)
        << c.name;
    EXPECT_EQ(meta::stripPictureBytes(out), out) << c.name;
  }
  // The missing pad byte alone is accepted and nothing changes.
  const auto alone = pic(webp(vp8l() + oddNoPad));
  EXPECT_EQ(meta::stripPictureBytes(alone), alone);
}

TEST(GifStrip, Cases) {
  const Bytes loop = gifApp("NETSCAPE2.0", Bytes("\x01\x00\x00", 3));
  const Bytes gce = Bytes("!\xf9\x04\x00\x00\x00\x00\x00", 8);
  struct Case {
    const char* name;
    Bytes in;
    Bytes want;
  };
  const std::vector<Case> cases = {
      {"comment and XMP go, loop stays",
       gifHead() + loop + gifComment("secret") + gifApp("XMP DataXMP", "<x:xmpmeta/>") + gce + gifImage() + ";",
       gifHead() + loop + gce + gifImage() + ";"},
      {"bytes after the trailer", gifHead() + gifImage() + ";junk", gifHead() + gifImage() + ";"},
      {"no trailer", gifHead() + gifImage(), ""},
      {"ends inside the colour table", Bytes("GIF89a") + le16(1) + le16(1) + Bytes("\x87\x00\x00", 3) + zeros(100), ""},
      {"sub-blocks past the end", gifHead() + Bytes("!\xfe\x20short", 8), ""},
      {"unknown block", gifHead() + "x;", ""},
  };
  for (const auto& c : cases) {
    const auto out = meta::stripPictureBytes(pic(c.in));
    if (c.want.empty()) {
      EXPECT_FALSE(out) << c.name;
      continue;
    }
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(str(out), c.want) << c.name;
  }
  const auto clean = pic(gifHead() + loop + gifImage() + ";");
  EXPECT_EQ(meta::stripPictureBytes(clean), clean);
}

TEST(SendGate, RefusesWhatCannotBeCleaned) {
  // A TIFF with a position, and a bitmap: kinds without a stripper.
  TiffWriter w(true);
  const Bytes tiff = w.build({Dir{{w.pointer(0x8825, 1)}}, Dir{{w.rationals(2, {{48, 1}, {8, 1}, {0, 1}})}}});
  for (const Bytes& in : {tiff, Bytes("BM") + zeros(60), pngSig() + ihdr() + kIdat,
                          be32(24) + "ftyp" + "heic" + "0000" + "mif1" + "heic"}) {
    EXPECT_FALSE(meta::stripPictureBytes(pic(in)));
    EXPECT_FALSE(meta::photoToSend(pic(in)));
  }
  // A JPEG with text in a reserved segment comes out without it.
  const Bytes jpg = jpeg(seg(0xF0, Bytes("where I live: 12 Elm Road")) + seg(0xDB, Bytes(65, '\1')));
  const auto out = meta::photoToSend(pic(jpg));
  ASSERT_TRUE(out);
  EXPECT_EQ(str(out).find("Elm Road"), Bytes::npos);
}

// A file whose writes are recorded, to see how the old tail is zeroed.
struct Recorded {
  std::vector<std::int64_t> writes;
  std::int64_t zeroBytes = 0;
  std::int64_t truncatedTo = -1;
  bool flushedAfterTruncate = false;
  bool closed = false;
  rt::FileMode mode = rt::FileMode::read;
};
class RecordingOpen : public rt::OpenFile {
 public:
  explicit RecordingOpen(Recorded& r) : r_(r) {}
  const std::string& path() const override { return path_; }
  std::int64_t readInto(std::uint8_t*, std::int64_t) override { return 0; }
  void write(const std::uint8_t* buf, std::int64_t count) override {
    r_.writes.push_back(count);
    if (r_.writes.size() > 1)
      for (std::int64_t i = 0; i < count; ++i) r_.zeroBytes += buf[i] == 0;
    pos_ += count;
  }
  std::int64_t position() override { return pos_; }
  void setPosition(std::int64_t p) override { pos_ = p; }
  std::int64_t length() override { return 200000; }
  void truncate(std::int64_t n) override { r_.truncatedTo = n; }
  void flush() override { r_.flushedAfterTruncate = r_.truncatedTo >= 0; }
  void close() override { r_.closed = true; }

 private:
  Recorded& r_;
  std::string path_ = "/recorded";
  std::int64_t pos_ = 0;
};
class RecordingFile : public rt::File {
 public:
  explicit RecordingFile(Recorded& r) : r_(r) {}
  const std::string& path() const override { return path_; }
  std::unique_ptr<rt::OpenFile> open(rt::FileMode mode) override {
    r_.mode = mode;
    return std::make_unique<RecordingOpen>(r_);
  }
  std::int64_t length() override { return 200000; }
  bool exists() override { return true; }
  rt::FileStat stat() override { return {}; }
  void create(bool) override {}
  void remove() override {}
  std::shared_ptr<rt::File> rename(const std::string&) override { return nullptr; }
  std::shared_ptr<rt::File> copy(const std::string&) override { return nullptr; }

 private:
  Recorded& r_;
  std::string path_ = "/recorded";
};

TEST(InPlace, WriteOverZeroesTheTailInPieces) {
  Recorded r;
  RecordingFile f(r);
  meta::detail::writeOver(f, kitBytes(Bytes(100, '\x55')), 200000);
  EXPECT_EQ(r.mode, rt::FileMode::append);
  EXPECT_EQ(r.writes, (std::vector<std::int64_t>{100, 65536, 65536, 65536, 3292}));
  EXPECT_EQ(r.zeroBytes, 199900);
  EXPECT_EQ(r.truncatedTo, 100);
  EXPECT_TRUE(r.flushedAfterTruncate);
  EXPECT_TRUE(r.closed);

  // On a real file: the new bytes, nothing of the old tail; a missing file is not made.
  TempDir dir;
  const std::string p = dir.put("photo", Bytes(200000, 'A'));
  meta::detail::writeOver(*rt::file(p), kitBytes(Bytes(100, 'B')), 200000);
  EXPECT_EQ(rt::file(p)->readAsBytes(), kitBytes(Bytes(100, 'B')));
  EXPECT_THROW(meta::detail::writeOver(*rt::file(dir.path + "/none"), kitBytes(Bytes(1, 'x')), 0), rt::FileSystemError);
  EXPECT_FALSE(rt::file(dir.path + "/none")->exists());
}

TEST(InPlace, StripAndCleanFiles) {
  TempDir dir;
  const Bytes clean = pngOf("");
  const std::string cleanPath = dir.put("clean.png", clean);
  const auto before = rt::file(cleanPath)->stat();
  ::usleep(20000);
  EXPECT_EQ(rt::waitFor(meta::cleanSavedPhoto(cleanPath)), std::optional<bool>(false));
  EXPECT_EQ(rt::file(cleanPath)->stat().modifiedMs, before.modifiedMs);
  EXPECT_EQ(meta::stripPictureFile(cleanPath), std::optional<bool>(true));
  EXPECT_EQ(rt::file(cleanPath)->stat().modifiedMs, before.modifiedMs);

  const std::string texty = dir.put("text.png", pngOf(chunk("tEXt", Bytes("Author\0Jane Doe", 15))));
  EXPECT_EQ(rt::waitFor(meta::cleanSavedPhoto(texty)), std::optional<bool>(true));
  EXPECT_EQ(rt::file(texty)->readAsBytes(), kitBytes(clean));

  const std::string broken = dir.put("broken.png", pngSig() + ihdr() + kIdat);
  EXPECT_EQ(rt::waitFor(meta::cleanSavedPhoto(broken)), std::nullopt);
  EXPECT_EQ(meta::stripPictureFile(broken), std::nullopt);
  EXPECT_EQ(rt::waitFor(meta::cleanSavedPhoto(dir.path + "/missing.png")), std::nullopt);

  const std::string video = dir.put("clip.mp4", be32(24) + "ftyp" + "mp42" + "0000" + "isom" + "mp41" + zeros(300));
  EXPECT_EQ(meta::stripPictureFile(video), std::optional<bool>(false));
  const std::string gif = dir.put("a.gif", gifHead() + gifComment("hello") + gifImage() + ";");
  EXPECT_EQ(meta::stripPictureFile(gif), std::optional<bool>(true));
  EXPECT_EQ(rt::file(gif)->readAsBytes(), kitBytes(gifHead() + gifImage() + ";"));
}

TEST(SendGate, OffTheInterfaceThread) {
  rt::bindInterfaceThread();
  // About 12 megapixels' worth of scan data.
  const Bytes big = jpeg(exifSeg(exifTurn(6)) + seg(0xDB, Bytes(65, '\1')), Bytes(12 << 20, '\x21'));
  auto task = meta::photoToSendOffUi(pic(big));
  EXPECT_FALSE(task.done());
  std::atomic<bool> ran = false;
  rt::post([&] { ran = true; });
  EXPECT_TRUE(rt::pumpUntil([&] { return ran.load(); }, std::chrono::seconds(10)));
  const Picture out = rt::waitFor(task);
  ASSERT_TRUE(out);
  EXPECT_FALSE(meta::jpegHasExif(*out));
  EXPECT_EQ(out->size(), big.size() - exifSeg(exifTurn(6)).size() + 36);
}

}  // namespace
}  // namespace velmo::metatest
