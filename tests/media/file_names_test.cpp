// File names from peers: what the user sees, what leaves the application and
// what the application's own files are called.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "media/file_kinds.h"
#include "media/file_names.h"
#include "runtime/clock.h"
#include "runtime/utf8.h"

namespace velmo::media {
namespace {

std::string u8(std::u32string_view s) { return rt::toUtf8(s); }

TEST(FileNames, ShownNameTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      // An RTL override that would show "exe.txt" as a harmless name.
      {u8(U"invoice\u202Etxt.exe"), "invoicetxt.exe"},
      {u8(U"\u200B\u00AD \u200E\u2066 \uFEFF "), "file"},
      {"", "file"},
      // Joiners: kept between Arabic or Devanagari letters, not in Latin words,
      // between emoji or at the ends.
      {u8(U"\u0644\u200D\u0627.txt"), u8(U"\u0644\u200D\u0627.txt")},
      {u8(U"\u0915\u200C\u0937.pdf"), u8(U"\u0915\u200C\u0937.pdf")},
      {u8(U"ab\u200Dcd.txt"), "abcd.txt"},
      {u8(U"\U0001F468\u200D\U0001F469.png"), u8(U"\U0001F468\U0001F469.png")},
      {u8(U"\u200D\u0644\u0627\u200D"), u8(U"\u0644\u0627")},
      // A hidden code point between the joiner and its neighbour does not count.
      {u8(U"\u0644\u200D\u200B\u0627"), u8(U"\u0644\u200D\u0627")},
      // Composition.
      {u8(U"cafe\u0301.txt"), u8(U"caf\u00E9.txt")},
      {u8(U"A\u0308\u0304"), u8(U"\u01DE")},
      {u8(U"\u1100\u1161\u11A8"), u8(U"\uAC01")},
      // Marks in another order than the table's pairs stay partly decomposed.
      {u8(U"A\u0304\u0308"), u8(U"\u0100\u0308")},
      {"  padded name.doc \t", "padded name.doc"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownFileName(c.in), c.out) << c.in;
  EXPECT_EQ(shownFileName(std::nullopt), "file");
}

TEST(FileNames, CompositionTableIsThePrimaryComposites) {
  // The canonical primary composites wholly below U+10000 (Unicode 15).
  EXPECT_EQ(compositionPairs(), 928u);
  EXPECT_EQ(composed(U"<\u0338=\u0338>\u0338"), U"\u226E\u2260\u226F");
  EXPECT_EQ(composed(U"A\u0300A\u0301A\u0302A\u0303A\u0304"), U"\u00C0\u00C1\u00C2\u00C3\u0100");
  // Exclusions never compose: U+0958 (ka + nukta) stays two code points.
  EXPECT_EQ(composed(U"\u0915\u093C"), U"\u0915\u093C");
  // An LV syllable takes a final, an LVT one takes none.
  EXPECT_EQ(composed(U"\uAC00\u11A8\u11A8"), U"\uAC01\u11A8");
}

bool installerMayStay(const std::string& e) { return installerExt(e); }

TEST(FileNames, CleanNameTable) {
  struct Case {
    std::string in;
    bool installer;
    std::string out;
  };
  const Case cases[] = {
      {"report.pdf.exe", false, "report_pdf.exe"},
      {"archive.tar.gz", false, "archive_tar.gz"},
      {"notes.draft.txt", false, "notes.draft.txt"},
      {"invoice.PDF", false, "invoice.PDF"},
      {"....", false, "file"},
      {"name.abcdefghijk", false, "name.abcdefghijk"},
      {"game.zip", true, "game_zip.apk"},
      {"game.apkm", true, "game.apkm"},
      {"game", true, "game.apk"},
      {"report.pdf.apk", true, "report_pdf.apk"},
      {"a/b\\c:d*e?f\"g<h>i|j.txt", false, "a_b_c_d_e_f_g_h_i_j.txt"},
      {"  many    spaces .. .txt", false, "many spaces.txt"},
      {".hidden", false, "hidden"},
      {"..txt", false, "txt"},
      // Marks at the end of the base go before the extension; the extension's own are dropped.
      {u8(U"photo\u0353\u0353.j\u0353pg"), false, "photo.jpg"},
      {u8(U"\u0301\u0301.txt"), false, "file.txt"},
      // An inner piece is a known extension once its marks are gone.
      {u8(U"a.pd\u0301f.doc"), false, u8(U"a_pd\u0301f.doc")},
  };
  for (const auto& c : cases) {
    const auto forced = c.installer ? std::optional<std::string>("apk") : std::nullopt;
    EXPECT_EQ(cleanFileName(c.in, forced, installerMayStay), c.out) << c.in;
  }
  FileFacts installer;
  installer.kind = FileKind::installer;
  EXPECT_EQ(safeFileName("game.zip", installer), "game_zip.apk");
  EXPECT_EQ(safeFileName(std::nullopt), "file");
}

TEST(FileNames, LongNamesAreCutAtGraphemeBoundaries) {
  std::u32string longName;
  for (int i = 0; i < 300; ++i) longName += U'\u4E2D';  // three bytes each
  const std::string cut = cleanFileName(u8(longName) + ".pdf", std::nullopt, nullptr);
  ASSERT_TRUE(cut.ends_with(".pdf"));
  EXPECT_LE(cut.size(), kNameBudget);
  EXPECT_EQ(cut.size(), 65 * 3 + 4u);  // 196 bytes of base hold 65 whole characters
  EXPECT_TRUE(rt::isValidUtf8(cut));

  // A cluster of a letter and its marks is kept whole or dropped whole.
  std::u32string clusters;
  for (int i = 0; i < 100; ++i) clusters += U"x\u0301\u0302";  // 5 bytes a cluster, \u0301 composes with nothing here
  const std::string c = cleanFileName(u8(clusters) + ".txt", std::nullopt, nullptr);
  EXPECT_LE(c.size(), kNameBudget);
  const std::string base = c.substr(0, c.size() - 4);
  EXPECT_EQ(base.size() % 5, 0u) << base.size();
  EXPECT_EQ(base.size(), 195u);

  // Invalid bytes become U+FFFD and the result stays valid UTF-8.
  const std::string bad = cleanFileName(std::string("ab\xC0\xAF\xFF.txt"), std::nullopt, nullptr);
  EXPECT_TRUE(rt::isValidUtf8(bad));
  EXPECT_EQ(bad, "ab\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.txt");
}

TEST(FileNames, TypeLeaf) {
  EXPECT_EQ(typeLeaf("Holiday Photo.JPG"), ".jpg");
  EXPECT_EQ(typeLeaf("report"), "");
  EXPECT_EQ(typeLeaf("a.abcdefgh"), ".abcdefgh");
  EXPECT_EQ(typeLeaf("a.abcdefghi"), "");
  EXPECT_EQ(typeLeaf("a.tar.gz"), ".gz");
  EXPECT_EQ(typeLeaf("a.j-g"), "");
  EXPECT_EQ(typeLeaf("a."), "");
}

TEST(FileNames, SavedNamesUnderAFixedLocalClock) {
  const char* old = std::getenv("TZ");
  const std::string keep = old ? old : "";
  setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  tzset();
  const std::int64_t ms = 1'700'000'000'123;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(cameraName(true, false, ms), "IMG_20231115_001320.jpg");
  EXPECT_EQ(cameraName(true, true, ms), "VID_20231115_001320.mp4");
  EXPECT_EQ(cameraName(false, false, ms), "velmo_1700000000123.jpg");
  EXPECT_EQ(cameraName(false, true, ms), "velmo_1700000000123.mp4");
  EXPECT_EQ(backupName(true, ms), "backup_20231115_001320.bin");
  EXPECT_EQ(backupName(false, ms), "velmo-backup-1700000000.velmo");
  EXPECT_EQ(cardName("vcf", "Ana", true), "card-Ana.vcf");
  EXPECT_EQ(cardName("png", "Ana", false), "velmo-Ana.png");
  EXPECT_EQ(notesName("2024-03-05", "md.age", true), "notes-2024-03-05.md.age");
  EXPECT_EQ(notesName("2024-03-05", "txt", false), "velmo-notes-2024-03-05.txt");
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(nameStamp(t), "20240102_030405");
  {
    // The names of now come from the application clock.
    rt::ScopedVirtualClock clock(ms);
    clock->advance(61'000);
    EXPECT_EQ(cameraNameNow(true, false), "IMG_20231115_001421.jpg");
    EXPECT_EQ(backupNameNow(false), "velmo-backup-1700000061.velmo");
  }
  if (old) {
    setenv("TZ", keep.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace velmo::media
