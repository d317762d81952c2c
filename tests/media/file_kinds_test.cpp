// File kinds from names and first bytes, and the ZIP directories behind them:
// the fixture archives are made by Python's zipfile and Debian's zip, and the
// walker must list exactly what unzip lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/file_facts.h"
#include "media/file_kinds.h"
#include "media/zip_dir.h"
#include "runtime/loop.h"

namespace velmo::media {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::literals;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes padded(std::string_view s, std::size_t n = 64) {
  Bytes b = bytesOf(s);
  b.resize(std::max(n, b.size()), 0);
  return b;
}
Bytes isoHead(std::string_view brand) {
  Bytes b = {0, 0, 0, 24};
  for (char c : std::string_view("ftyp")) b.push_back(static_cast<std::uint8_t>(c));
  for (char c : brand) b.push_back(static_cast<std::uint8_t>(c));
  b.resize(64, 0);
  return b;
}
const Bytes kJpeg = padded("\xFF\xD8\xFF\xE0 JFIF");
const Bytes kPng = padded(std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
const Bytes kZip = padded(std::string_view("PK\x03\x04", 4));

std::string show(const FileFacts& f) {
  return std::string(kindName(f.kind)) + " " + f.ext + " " + f.mime.value_or("-") + (f.isoMedia ? " iso" : "") +
         (f.raw ? " raw" : "");
}

TEST(FileKinds, FactsOfNameAndHead) {
  struct Case {
    std::optional<std::string> name;
    Bytes head;
    std::string facts;
  };
  const Case cases[] = {
      {"letter.docx", kZip, "document docx -"},
      {"archive.dat", kZip, "archive zip application/zip"},
      {"a.png", kJpeg, "picture png -"},
      {"a.bin", kJpeg, "picture jpg image/jpeg"},
      {"a.jpg", kPng, "picture jpg -"},
      {"song.m4a", isoHead("isom"), "audio m4a - iso"},
      {"clip.bin", isoHead("isom"), "video mp4 video/mp4 iso"},
      {"clip.mp4", isoHead("M4A "), "video mp4 - iso"},
      {"voice.bin", isoHead("M4A "), "audio m4a audio/mp4 iso"},
      {"x.bin", isoHead("qt  "), "video mov video/quicktime iso"},
      {"x.bin", isoHead("3gp5"), "video 3gp video/3gpp iso"},
      {"photo.bin", isoHead("heic"), "picture heic image/heif"},
      {"raw.bin", isoHead("crx "), "picture cr3 image/x-canon-cr3 raw"},
      {"shot.tif", padded(std::string_view("II*\0", 4)), "picture tif - raw"},
      {"shot.bin", padded(std::string_view("MM\0*", 4)), "picture tiff image/tiff raw"},
      {"x.webm", padded("OggS"), "video webm -"},
      {"x.txt", padded("%PDF-1.7"), "pdf pdf application/pdf"},
      {"x.txt", padded("MZ\x90"), "other exe application/octet-stream"},
      {"x.doc", padded("{\\rtf1"), "document doc -"},
      {"x.xls", padded("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), "document xls -"},
      {"x.bin", padded("RIFF\x10\0\0\0WAVE"sv), "audio wav audio/wav"},
      {"x.bin", padded("RIFF\x10\0\0\0AVI "sv), "video avi video/x-msvideo"},
      {"x.mkv", padded("\x1A\x45\xDF\xA3"), "video mkv -"},
      {"x.mp3", padded("\x1A\x45\xDF\xA3"), "audio mp3 -"},
      {"x.bin", padded("\x1A\x45\xDF\xA3"), "video mkv video/x-matroska"},
      {"x.gz", padded("\x1F\x8B\x08"), "archive gz -"},
      {"x.zip", padded("\x37\x7A\xBC\xAF\x27\x1C"), "archive zip -"},
      {"x.pdf", padded("\x37\x7A\xBC\xAF\x27\x1C"), "archive 7z application/x-7z-compressed"},
      {"notes.txt", padded("just text"), "text txt -"},
      {"report.pdf.apk", kJpeg, "installer apk -"},
      {std::nullopt, padded("nothing known"), "other  -"},
      {std::nullopt, kJpeg, "picture jpg image/jpeg"},
      // SVG by its content: a byte-order mark and "<?xml" with "<svg" in the head.
      {"logo.bin", bytesOf("\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<SVG xmlns=\"x\"/>"), "picture svg image/svg+xml raw"},
      {"data.bin", bytesOf("<?xml version=\"1.0\"?><data/>"), "other bin -"},
      {"data.xml", bytesOf("<?xml version=\"1.0\"?><data/>"), "text xml -"},
      {"pic.svg", bytesOf("<svg/>"), "picture svg - raw"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(factsOf(c.name, c.head)), c.facts) << c.name.value_or("(none)");
  }
}

TEST(FileKinds, InstallersFromNamesAndDirectories) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(show(factsOf("photo.jpg", kZip, Names{"base.apk"})), "installer apk -");
  EXPECT_EQ(show(factsOf("game.xapk", kJpeg, Names{"a.txt"})), "installer xapk -");
  EXPECT_EQ(show(factsOf("doc.pdf", kJpeg, std::nullopt, true)), "installer apk -");
  EXPECT_TRUE(zipHoldsInstaller({"AndroidManifest.xml"}));
  EXPECT_FALSE(zipHoldsInstaller({"res/AndroidManifest.xml", "androidmanifest.xml"}));
  EXPECT_TRUE(zipHoldsInstaller({"res/AndroidManifest.xml", "split/x.AAB"}));
  EXPECT_FALSE(zipHoldsInstaller({"apk", "x.apk.txt"}));
  EXPECT_TRUE(nameSaysInstaller("report.pdf.apk"));
  EXPECT_FALSE(nameSaysInstaller("report.apk.pdf"));
  EXPECT_EQ(kindOfName("x.APKM"), FileKind::installer);
}

TEST(FileKinds, NameTests) {
  EXPECT_EQ(extOf(".bashrc"), "");
  EXPECT_EQ(extOf("name."), "");
  EXPECT_EQ(extOf("a.abcdefghijk"), "");
  EXPECT_EQ(extOf("a.abcdefghij"), "abcdefghij");
  EXPECT_EQ(extOf("A.JPG"), "jpg");
  EXPECT_EQ(extOf("a.j_g"), "");
  EXPECT_TRUE(nameSaysVideo(".mp4"));
  EXPECT_TRUE(nameSaysVideo("x.WEBM"));
  EXPECT_FALSE(nameSaysVideo("x.avi"));
  EXPECT_FALSE(nameSaysVideo("mp4"));
  EXPECT_FALSE(nameSaysVideo(std::nullopt));
  EXPECT_EQ(fileShapeOf(factsOf("a.avif", Bytes{})), FileShape::card);
  EXPECT_EQ(fileShapeOf(factsOf("a.heic", Bytes{})), FileShape::picture);
  EXPECT_EQ(fileShapeOf(factsOf("a.mkv", Bytes{})), FileShape::video);
  EXPECT_EQ(fileShapeOf(factsOf("a.tif", Bytes{})), FileShape::card);
}

// --- ZIP directories -----------------------------------------------------

// A ZIP assembled by hand, for the archives no tool writes.
struct ZipBytes {
  Bytes b;
  void u16(std::uint64_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u32(std::uint64_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void dirRecord(std::string_view name) {
    u32(0x02014B50);
    b.resize(b.size() + 24, 0);
    u16(name.size());
    u16(0);
    u16(0);
    b.resize(b.size() + 12, 0);
    b.insert(b.end(), name.begin(), name.end());
  }
  void end(std::uint64_t total, std::uint64_t size, std::uint64_t offset, std::uint64_t comment = 0) {
    u32(0x06054B50);
    u16(0);
    u16(0);
    u16(total);
    u16(total);
    u32(size);
    u32(offset);
    u16(comment);
  }
  void zip64(std::uint64_t at, std::uint64_t total, std::uint64_t size) {
    u32(0x06064B50);
    u64(44);
    u16(45);
    u16(45);
    u32(0);
    u32(0);
    u64(total);
    u64(total);
    u64(size);
    u64(0);
  }
  void locator(std::uint64_t q) {
    u32(0x07064B50);
    u32(0);
    u64(q);
    u32(1);
    (void)q;
  }
};

TEST(ZipDirs, CraftedArchivesGiveClearAnswers) {
  // A sound one: two records, then the end record.
  ZipBytes ok;
  ok.dirRecord("a.txt");
  ok.dirRecord("b/c.txt");
  const std::uint64_t size = ok.b.size();
  ok.end(2, size, 0);
  EXPECT_EQ(zipDirIn(ok.b), (ZipDir{std::vector<std::string>{"a.txt", "b/c.txt"}, false}));

  struct Case {
    std::string what;
    Bytes bytes;
    ZipDir dir;
  };
  std::vector<Case> cases;
  {
    // The count promises more records than there are.
    ZipBytes z = ok;
    z.b.resize(size);
    z.end(3, size, 0);
    cases.push_back({"short count", z.b, ZipDir{std::nullopt, true}});
  }
  {
    // The directory size reaches before the start of the file.
    ZipBytes z = ok;
    z.b.resize(size);
    z.end(2, size + 1000, 0);
    cases.push_back({"size before start", z.b, ZipDir{std::nullopt, true}});
  }
  {
    // A record's name runs past the directory.
    ZipBytes z;
    z.dirRecord("name");
    z.b[28] = 0xFF;
    const std::uint64_t s = z.b.size();
    z.end(1, s, 0);
    cases.push_back({"name past the end", z.b, ZipDir{std::nullopt, true}});
  }
  {
    // Offsets pointing anywhere are ignored; the directory points into itself.
    ZipBytes z = ok;
    z.b.resize(size);
    z.end(2, size, 0xFFFFFFF0);
    cases.push_back({"offset ignored", z.b, ZipDir{std::vector<std::string>{"a.txt", "b/c.txt"}, false}});
    ZipBytes y = ok;
    y.b.resize(size);
    y.end(2, size, 0xFFFFFFFF);
    cases.push_back({"zip64 claimed, no locator", y.b, ZipDir{std::nullopt, true}});
  }
  {
    // A Zip64 record that counts 2^32 - 1 entries.
    ZipBytes z = ok;
    z.b.resize(size);
    const std::uint64_t q = z.b.size();
    z.zip64(q, 0xFFFFFFFF, size);
    z.locator(q);
    z.end(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    cases.push_back({"2^32-1 entries", z.b, ZipDir{std::nullopt, true}});
  }
  {
    // The locator names a record past the end of the file.
    ZipBytes z = ok;
    z.b.resize(size);
    z.locator(0xFFFFFFFFFFFFFFF0ull);
    z.end(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    cases.push_back({"zip64 record past the end", z.b, ZipDir{std::nullopt, true}});
  }
  {
    // A sound Zip64 archive written by hand.
    ZipBytes z = ok;
    z.b.resize(size);
    const std::uint64_t q = z.b.size();
    z.zip64(q, 2, size);
    z.locator(q);
    z.end(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    cases.push_back({"zip64", z.b, ZipDir{std::vector<std::string>{"a.txt", "b/c.txt"}, false}});
  }
  {
    // Truncated in the middle of the end record: no record found at all.
    Bytes cut(ok.b.begin(), ok.b.end() - 5);
    cases.push_back({"truncated end record", cut, ZipDir{}});
  }
  {
    // A comment length that runs past the end: only a loose match, and none here.
    ZipBytes z = ok;
    z.b.resize(size);
    z.end(2, size, 0, 500);
    cases.push_back({"comment past the end", z.b, ZipDir{}});
  }
  {
    // Stray bytes after the comment: listed when it can be, not broken otherwise.
    ZipBytes z = ok;
    z.b.push_back('x');
    cases.push_back({"stray bytes", z.b, ZipDir{std::vector<std::string>{"a.txt", "b/c.txt"}, false}});
    ZipBytes bad = ok;
    bad.b.resize(size);
    bad.end(9, size, 0);
    bad.b.push_back('x');
    cases.push_back({"stray bytes, unlistable", bad.b, ZipDir{std::nullopt, false}});
  }
  cases.push_back({"empty", Bytes{}, ZipDir{}});
  cases.push_back({"only a signature", bytesOf(std::string_view("PK\x05\x06", 4)), ZipDir{}});
  for (const auto& c : cases) EXPECT_EQ(zipDirIn(c.bytes), c.dir) << c.what;

  // Reads outside the bytes fail as none.
  const Bytes three = {1, 2, 3};
  EXPECT_FALSE(zipU32(three, 0));
  EXPECT_FALSE(zipU16(three, 2));
  EXPECT_FALSE(zipU64(three, ~0ull));
  EXPECT_EQ(zipU16(three, 1), 0x0302u);
  EXPECT_EQ(zipNamesIn(Bytes{}, 0), std::vector<std::string>{});
  EXPECT_FALSE(zipNamesIn(Bytes{}, 100'001));
}

// The fixture archives, made once for the program.
class ZipFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir() = (std::filesystem::temp_directory_path() / ("velmo-zips-" + std::to_string(::getpid()))).string();
    const char* src = std::getenv("VELMO_SOURCE");
    const std::string script = std::string(src ? src : ".") + "/tests/media/make_zips.py";
    const std::string cmd = "python3 '" + script + "' '" + dir() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(dir(), ec);
  }
  static std::string& dir() {
    static std::string d;
    return d;
  }
  static std::string at(const std::string& name) { return dir() + "/" + name; }
  static std::vector<std::string> unzipNames(const std::string& path) {
    std::vector<std::string> out;
    const std::string cmd = "unzip -Z1 '" + path + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string all;
    std::array<char, 4096> buf;
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) all.append(buf.data(), n);
    ::pclose(p);
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  static FileFacts factsFresh(const std::string& file, const std::string& name) {
    auto f = rt::waitFor(readFileFactsFresh(at(file), name), std::chrono::seconds(60));
    EXPECT_TRUE(f.has_value()) << file;
    return f.value_or(FileFacts{});
  }
};

TEST_F(ZipFixtures, WalkerAgreesWithUnzip) {
  for (const char* name : {"plain.zip", "office.zip", "base_apk.zip", "manifest_root.zip", "manifest_res.zip",
                           "jpeg_game.bin", "zip64_forced.zip", "zip64_many.zip", "info.zip",
                           "info64.zip", "bigdir_stray.zip"}) {
    const ZipDir d = rt::waitFor(zipDirOf(at(name)), std::chrono::seconds(60));
    const auto expected = unzipNames(at(name));
    ASSERT_FALSE(expected.empty()) << name;
    if (std::string(name) == "bigdir_stray.zip") {
      EXPECT_EQ(d, ZipDir{}) << "a directory above 16 MiB is not listed";
      continue;
    }
    ASSERT_TRUE(d.names.has_value()) << name;
    EXPECT_EQ(*d.names, expected) << name;
    EXPECT_FALSE(d.broken);
  }
}

TEST_F(ZipFixtures, FactsOfFixtureFiles) {
  struct Case {
    const char* file;
    const char* name;
    const char* facts;
  };
  const Case cases[] = {
      {"office.zip", "letter.docx", "document docx -"},
      {"plain.zip", "archive.dat", "archive zip application/zip"},
      {"base_apk.zip", "photo.jpg", "installer apk -"},
      {"manifest_root.zip", "bundle.zip", "installer apk -"},
      {"manifest_res.zip", "bundle.zip", "archive zip -"},
      {"manifest_res_apks.zip", "bundle.zip", "installer apk -"},
      {"jpeg_game.bin", "holiday.jpg", "installer apk -"},
      {"many.zip", "many.zip", "installer apk -"},
      {"many_stray.zip", "many.zip", "archive zip -"},
      {"bigdir.zip", "notes.txt", "installer apk -"},
      {"bigdir_stray.zip", "notes.zip", "archive zip -"},
      {"zip64_many.zip", "data.zip", "archive zip -"},
      {"info64.zip", "info.dat", "archive zip application/zip"},
      {"many.zip", "game.xapk", "installer xapk -"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(factsFresh(c.file, c.name)), c.facts) << c.file << " as " << c.name;
}

TEST_F(ZipFixtures, RememberedFactsShareOneReadAndKeep300) {
  forgetFileFactsForTesting();
  const std::int64_t before = fileFactsRead().value();
  const std::string p = at("base_apk.zip");
  EXPECT_EQ(fileShapeNow(p, "photo.jpg"), FileShape::picture);  // from the name while the read runs
  auto a = readFileFacts(p, "photo.jpg");
  auto b = readFileFacts(p, "photo.jpg");
  EXPECT_EQ(rt::waitFor(a).kind, FileKind::installer);
  EXPECT_EQ(rt::waitFor(b).kind, FileKind::installer);
  EXPECT_EQ(fileFactsRead().value(), before + 1) << "one read for the three asks";
  EXPECT_EQ(fileShapeNow(p, "photo.jpg"), FileShape::card);
  EXPECT_TRUE(knownInstaller(p, "photo.jpg"));
  EXPECT_FALSE(knownInstaller(p, "other.jpg"));

  // A file that cannot be read gives name-only facts and is read again later.
  const std::string missing = at("missing.jpg");
  EXPECT_EQ(show(rt::waitFor(readFileFacts(missing, "x.jpg"))), "picture jpg -");
  EXPECT_FALSE(fileFactsNow(missing, "x.jpg"));
  std::filesystem::copy_file(at("plain.zip"), missing);
  EXPECT_EQ(show(rt::waitFor(readFileFacts(missing, "x.jpg"))), "archive zip application/zip");

  // The 301st remembered file pushes the first one out.
  forgetFileFactsForTesting();
  for (int i = 0; i < 301; ++i) rt::waitFor(readFileFacts(at("plain.zip"), "n" + std::to_string(i) + ".zip"));
  EXPECT_FALSE(fileFactsNow(at("plain.zip"), "n0.zip"));
  EXPECT_TRUE(fileFactsNow(at("plain.zip"), "n1.zip"));
  EXPECT_TRUE(fileFactsNow(at("plain.zip"), "n300.zip"));
}

TEST_F(ZipFixtures, CleaningDecisions) {
  const std::string dirPath = dir();
  const auto write = [&](const std::string& name, const Bytes& b) {
    std::ofstream(dirPath + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return dirPath + "/" + name;
  };
  const std::string jpeg = write("c.jpg", kJpeg);
  const std::string mp4 = write("c.mp4", isoHead("isom"));
  const std::string m4a = write("c.m4a", isoHead("M4A "));
  const std::string tiff = write("c.tif", padded(std::string_view("II*\0", 4)));
  const std::string text = write("c.txt", padded("words"));
  EXPECT_TRUE(rt::waitFor(sendLaneCleans(jpeg, "c.jpg")));
  EXPECT_TRUE(rt::waitFor(sendLaneCleans(mp4, "c.bin")));
  EXPECT_FALSE(rt::waitFor(sendLaneCleans(m4a, "c.m4a")));
  EXPECT_TRUE(rt::waitFor(sendLaneCleans(m4a, "c.mov")));
  EXPECT_FALSE(rt::waitFor(sendLaneCleans(tiff, "c.mp4")));
  EXPECT_FALSE(rt::waitFor(sendLaneCleans(text, "c.txt")));
  EXPECT_FALSE(rt::waitFor(sendLaneCleans(dirPath + "/none", "c.jpg")));
  EXPECT_TRUE(rt::waitFor(bytesSayIsoVideo(mp4)));
  EXPECT_FALSE(rt::waitFor(bytesSayIsoVideo(m4a)));
  EXPECT_FALSE(rt::waitFor(bytesSayIsoVideo(dirPath + "/none")));
}

}  // namespace
}  // namespace velmo::media
