// Cleaned copies: what each kind of file becomes when copied for sending or
// saving, that the work folder is gone on every path, the redraw over the
// platform channel, and the media trace.
#include <gtest/gtest.h>

#include "media/clean_copies.h"
#include "runtime/channels.h"
#include "runtime/files.h"
#include "tests/media/media_tmp.h"
#include "tests/meta/meta_bytes.h"

namespace velmo::media::cleantest {
using Bytes = metatest::Bytes;
namespace {

using namespace metatest;
using test::MediaTmp;

Bytes exifJpeg() {
  const Bytes tiff = leTiff.build({Dir{{leTiff.ascii(271, "Maker Cam"), leTiff.ascii(272, "M7")}}});
  return jpeg(exifSeg(tiff) + xmpSeg("<x:xmpmeta>Ann</x:xmpmeta>"));
}
// A PNG whose picture data ends early: the stripper refuses it.
Bytes brokenPng() { return pngSig() + ihdr() + chunk("tEXt", Bytes("Author\0Ann", 10)); }
Bytes pdf() { return "%PDF-1.4\n1 0 obj\n<< /Author (Ann) >>\nendobj\n%%EOF\n"; }
// An MP4 head with no movie box: the video stripper refuses it.
Bytes notAMovie() { return be32(24) + "ftyp" + "mp42" + "0000" + "isom" + "mp41" + zeros(300); }
// A TIFF-based raw camera picture.
Bytes rawTiff() { return leTiff.build({Dir{{leTiff.ascii(271, "Raw Cam")}}}); }

TEST(CleanNames, SafeWorkNamesAndLeaves) {
  struct Case {
    const char* name;
    const char* safe;
  };
  for (const Case& c : {Case{"my photo (1).jpg", "my_photo__1_.jpg"}, Case{"", "file"}, Case{"..", "file"},
                        Case{"a/../b.png", "a_.._b.png"}, Case{"\xc3\xa9t\xc3\xa9.mp4", "__t__.mp4"},
                        Case{"clip-2_v.MOV", "clip-2_v.MOV"}}) {
    EXPECT_EQ(safeWorkName(c.name), c.safe) << c.name;
  }
  const std::string a = workLeaf(), b = workLeaf();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(CleanNames, TraceCodes) {
  struct Case {
    const char* text;
    const char* code;
  };
  for (const Case& c : {Case{"error: Drop FAILED (timeout)!", "drop failed timeout"}, Case{"  plain  ", "plain"},
                        Case{"error: ", ""},
                        Case{"error: a very long reason that goes on and on", "a very long reason that goes on "},
                        Case{"no error: here", "no here"}}) {
    EXPECT_EQ(traceCode(c.text), c.code) << c.text;
  }
}

class CleanCopies : public MediaTmp {
 protected:
  void SetUp() override {
    MediaTmp::SetUp();
    forgetMediaTracesForTesting();
    mediaTraceSink() = [this](const std::string& line) { lines_.push_back(line); };
  }
  void TearDown() override {
    mediaTraceSink() = nullptr;
    rt::messenger().setAnswer("wrem/platform", nullptr);
    MediaTmp::TearDown();
  }
  std::vector<std::string> lines_;
};

TEST_F(CleanCopies, EachKindOfFile) {
  struct Case {
    const char* name;
    Bytes bytes;
    MediaClean result;
    bool video;
    bool unreadable;
    bool arrives;  // something is at the destination
    bool same;     // ... and it is the source unchanged
  };
  const Case cases[] = {
      {"a.jpg", exifJpeg(), MediaClean::clean, false, false, true, false},
      {"doc.pdf", pdf(), MediaClean::notMedia, false, false, true, true},
      {"b.png", brokenPng(), MediaClean::refused, false, false, false, false},
      {"clip.mp4", notAMovie(), MediaClean::refused, true, false, false, false},
      {"named.txt", notAMovie(), MediaClean::refused, true, false, false, false},  // the bytes say video
  };
  for (const Case& c : cases) {
    const std::string src = put(std::string("in/") + c.name, c.bytes);
    const std::string dst = media() + "/out_" + c.name;
    const MediaCleaned got = rt::waitFor(copyClean(src, dst, c.name));
    EXPECT_EQ(got, (MediaCleaned{c.result, c.video, c.unreadable})) << c.name;
    EXPECT_EQ(exists(dst), c.arrives) << c.name;
    if (c.arrives) {
      EXPECT_EQ(read(dst) == c.bytes, c.same) << c.name;
      if (!c.same) { EXPECT_TRUE(readsClean(dst)) << c.name; }
    }
    EXPECT_EQ(read(src), c.bytes) << "the source is never touched: " << c.name;
    EXPECT_TRUE(workFolders().empty()) << c.name;
  }
  const MediaCleaned missing = rt::waitFor(copyClean(at("in/gone.mov"), media() + "/gone.mov", "gone.mov"));
  EXPECT_EQ(missing, (MediaCleaned{MediaClean::refused, true, true}));
  EXPECT_FALSE(exists(media() + "/gone.mov"));
  EXPECT_TRUE(workFolders().empty());
}

TEST_F(CleanCopies, NoTemporaryFolderRefusesEverything) {
  mediaTemporaryFolder() = [] { return rt::ready(std::string()); };
  const std::string src = put("in/a.jpg", exifJpeg());
  const MediaCleaned got = rt::waitFor(copyClean(src, media() + "/a.jpg", "a.jpg"));
  EXPECT_EQ(got, (MediaCleaned{MediaClean::refused, false, true}));
  EXPECT_FALSE(exists(media() + "/a.jpg"));
}

TEST_F(CleanCopies, SendCopies) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool raw;
    bool sent;
    bool video;
    bool refused;
  };
  const Case cases[] = {
      {"a.jpg", exifJpeg(), false, true, false, false},
      {"doc.pdf", pdf(), false, true, false, false},
      // A picture the stripper refuses is not sent (it used to leave unchanged).
      {"b.png", brokenPng(), false, false, false, true},
      {"clip.mp4", notAMovie(), false, false, true, true},
      // A raw format the strippers do not know goes as it is.
      {"shot.dng", rawTiff(), true, true, false, false},
      {"odd.dng", brokenPng(), true, false, false, true},
  };
  for (const Case& c : cases) {
    const std::string src = put(std::string("in/") + c.name, c.bytes);
    const std::string dst = media() + "/send_" + c.name;
    const SendCopy got = rt::waitFor(copyForSend(src, dst, c.name, c.raw));
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.path.has_value(), c.sent) << c.name;
    if (c.sent) { EXPECT_EQ(*got.path, dst); }
    EXPECT_EQ(got.video, c.video) << c.name;
    EXPECT_EQ(got.refused, c.refused) << c.name;
    EXPECT_EQ(exists(dst), c.sent) << c.name;
    EXPECT_TRUE(workFolders().empty()) << c.name;
  }
  const SendCopy gone = rt::waitFor(copyForSend(at("in/none.png"), media() + "/none.png", "none.png", false));
  EXPECT_FALSE(gone.path);
  EXPECT_FALSE(gone.refused) << "a file that cannot be read is told as unreadable";
  EXPECT_FALSE(exists(media() + "/none.png"));
}

TEST_F(CleanCopies, ARedrawWhereThePlatformCanDrawTakesTheJpegName) {
  int asked = 0;
  Bytes answer = jpeg("");
  rt::messenger().setAnswer("wrem/platform",
                            rt::MethodChannel::answerer([&](const codec::MethodCall& call) -> rt::Task<codec::Value> {
                              if (call.method != "shrinkJpeg") throw rt::NotImplemented(call.method, "wrem/platform");
                              ++asked;
                              EXPECT_EQ(call.arguments.get("maxEdge")->asInt(), std::optional<std::int64_t>(4096));
                              EXPECT_EQ(call.arguments.get("quality")->asInt(), std::optional<std::int64_t>(90));
                              co_return codec::Value(kitBytes(answer));
                            }));
  const std::string src = put("in/b.png", brokenPng());
  const SendCopy drawn = rt::waitFor(copyForSend(src, media() + "/b.png", "b.png", false));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(drawn.name, "b.jpg");
  ASSERT_TRUE(drawn.path);
  EXPECT_EQ(*drawn.path, media() + "/b.jpg");
  EXPECT_EQ(read(*drawn.path), answer);
  EXPECT_FALSE(exists(media() + "/b.png"));

  // An answer that is not a JPEG counts as none.
  answer = brokenPng();
  const SendCopy kept = rt::waitFor(copyForSend(src, media() + "/c.png", "c.png", false));
  EXPECT_FALSE(kept.path);
  EXPECT_TRUE(kept.refused);
  EXPECT_FALSE(exists(media() + "/c.jpg"));
}

TEST_F(CleanCopies, WithoutARedrawThereIsNoneAndTheFailureIsTraced) {
  EXPECT_EQ(rt::waitFor(drawAsJpeg(kitBytes(exifJpeg()))), std::nullopt);
  EXPECT_EQ(rt::waitFor(drawAsJpeg({})), std::nullopt);
  ASSERT_EQ(lines_.size(), 1u) << "the empty input asks nothing";
  EXPECT_EQ(lines_[0].rfind("convert: ", 0), 0u) << lines_[0];
}

TEST_F(CleanCopies, WrittenCopiesAndTheirFailures) {
  EXPECT_TRUE(rt::waitFor(writeMadeCopy(media() + "/made.jpg", kitBytes(jpeg("")))));
  EXPECT_EQ(read(media() + "/made.jpg"), jpeg(""));
  EXPECT_FALSE(rt::waitFor(writeMadeCopy(media() + "/no/such/folder/made.jpg", kitBytes(jpeg("")))));
  EXPECT_FALSE(exists(media() + "/no"));
}

TEST_F(CleanCopies, CopiesForSaving) {
  const std::string jpg = put("media/in_a.jpg", exifJpeg());
  const SaveSource cleaned = rt::waitFor(cleanedForSave(jpg, "holiday photo.jpg", tmp()));
  ASSERT_TRUE(cleaned.folder && cleaned.path);
  EXPECT_EQ(cleaned.path->rfind(tmp() + "/save_clean/", 0), 0u);
  EXPECT_EQ(rt::baseName(*cleaned.path), "holiday_photo.jpg");
  EXPECT_TRUE(readsClean(*cleaned.path));
  EXPECT_EQ(read(jpg), exifJpeg()) << "the received file stays as it came";
  rt::waitFor(vault::shredTree(*cleaned.folder));

  const std::string doc = put("media/in_b.pdf", pdf());
  const SaveSource asIs = rt::waitFor(cleanedForSave(doc, "b.pdf", tmp()));
  EXPECT_FALSE(asIs.folder);
  EXPECT_EQ(asIs.path, doc);

  const std::string bad = put("media/in_c.png", brokenPng());
  const SaveSource none = rt::waitFor(cleanedForSave(bad, "c.png", tmp()));
  EXPECT_FALSE(none.folder);
  EXPECT_FALSE(none.path);
  EXPECT_TRUE(workFolders().empty());
}

TEST_F(CleanCopies, TracesOncePerKey) {
  const std::string jpg = put("in/a.jpg", exifJpeg());
  traceDecode(jpg);
  traceDecode(jpg);
  traceDecode(jpg, "FormatError");
  traceDecode(at("in/missing.png"), "FileSystemError");
  mediaTraceOnce("k1", "blur made");
  mediaTraceOnce("k1", "blur made");
  const std::vector<std::string> want = {"media decode ok jpeg", "media decode failed jpeg FormatError",
                                         "media decode failed unread FileSystemError FileSystemError",
                                         "media blur made"};
  EXPECT_EQ(lines_, want);
  EXPECT_EQ(mediaKindOf(put("in/p.pdf", pdf())), "other");
}

}  // namespace
}  // namespace velmo::media::cleantest
