// The spine: byte sources and their range errors, the kind of a file by its
// first bytes, the status rule and the error kinds of the two entry points.
#include <gtest/gtest.h>

#include <new>

#include "meta/file_source.h"
#include "meta/meta_reader.h"
#include "meta_bytes.h"
#include "runtime/files.h"

using namespace velmo;
using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

std::string rangeError(ByteSource& s, std::int64_t offset, std::int64_t count) {
  try {
    s.read(offset, count);
  } catch (const ByteRangeError& e) {
    return e.what();
  }
  return "no error";
}

// A source that fails in a way no reader expects.
class FailingSource : public ByteSource {
 public:
  explicit FailingSource(Bytes b) : b_(std::move(b)), inner_(b_) {}
  std::int64_t length() const override { return inner_.length(); }
  Block read(std::int64_t offset, std::int64_t count) override {
    if (offset > 2) throw std::bad_alloc();
    return inner_.read(offset, count);
  }

 private:
  Bytes b_;
  MemorySource inner_;
};

}  // namespace

TEST(MetaSource, MemoryViewsAndRangeMessages) {
  const Bytes empty;
  MemorySource none(empty);
  EXPECT_EQ(none.read(0, 0).size(), 0u);
  EXPECT_EQ(rangeError(none, 1, 0), "read 0 at 1 of 0");

  const Bytes b = "abcdef";
  MemorySource s(b);
  const Block view = s.read(2, 3);
  EXPECT_EQ(view.chars(), "cde");
  EXPECT_EQ(view.data(), reinterpret_cast<const std::uint8_t*>(b.data()) + 2);  // a view, no copy
  struct Case {
    std::int64_t offset, count;
    const char* message;
  };
  for (const Case& c : {Case{-1, 1, "read 1 at -1 of 6"}, Case{0, -1, "read -1 at 0 of 6"},
                        Case{4, 3, "read 3 at 4 of 6"}, Case{7, 0, "read 0 at 7 of 6"},
                        Case{1, INT64_MAX, "read 9223372036854775807 at 1 of 6"}})
    EXPECT_EQ(rangeError(s, c.offset, c.count), c.message);
  EXPECT_EQ(s.read(6, 0).size(), 0u);
}

TEST(MetaSource, FileSourceReadsPiecesAndShortReads) {
  const std::string dir = rt::plainFileSystem()->directory("/tmp")->createTemp("meta_src_")->path();
  const std::string path = dir + "/pic.bin";
  rt::file(path)->writeAsBytes(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  auto src = FileSource::open(path);
  EXPECT_EQ(src->length(), 8);
  EXPECT_EQ(src->read(5, 3)[2], 8);
  EXPECT_EQ(rangeError(*src, 6, 3), "read 3 at 6 of 8");
  // The length was taken at open: a file cut afterwards gives a short read.
  rt::file(path)->open(rt::FileMode::append)->truncate(4);
  EXPECT_EQ(rangeError(*src, 2, 4), "short read at 2");
  src->close();
  src->close();
  rt::directory(dir)->remove(true);
}

TEST(MetaKindOf, FirstBytesDecide) {
  const auto ftyp = [](std::uint32_t size, const Bytes& brands) { return be32(size) + "ftyp" + brands; };
  struct Case {
    const char* name;
    Bytes bytes;
    MetaKind kind;
  };
  const Case cases[] = {
      {"eleven bytes of jpeg", Bytes("\xff\xd8\xff", 3) + zeros(8), MetaKind::unknown},
      {"jpeg head then garbage", Bytes("\xff\xd8\xff", 3) + zeros(9), MetaKind::jpeg},
      {"png", pngSig() + zeros(4), MetaKind::png},
      {"webp", Bytes("RIFF") + le32(4) + "WEBP", MetaKind::webp},
      {"riff that is not webp", Bytes("RIFF") + le32(4) + "AVI ", MetaKind::unknown},
      {"gif", Bytes("GIF89a") + zeros(6), MetaKind::gif},
      {"heic major brand", ftyp(24, "heic" + zeros(4) + "mif1" + "heic"), MetaKind::heif},
      {"mif1 among compatible brands", ftyp(24, "isom" + zeros(4) + "mp41" + "mif1"), MetaKind::heif},
      {"no heif brand", ftyp(24, "isom" + zeros(4) + "mp41" + "avc1"), MetaKind::mp4},
      {"size 12 looks at the major brand only", ftyp(12, "mp42" + zeros(4) + "heic"), MetaKind::mp4},
      {"minor version is no brand", ftyp(16, "mp42" + Bytes("avif") + zeros(8)), MetaKind::mp4},
      {"brand past 64 bytes", ftyp(80, "isom" + zeros(4) + zeros(52) + "heic" + zeros(12)), MetaKind::mp4},
      {"moov first", be32(8) + "moov" + zeros(4), MetaKind::mp4},
      {"free first", be32(8) + "free" + zeros(4), MetaKind::mp4},
      {"text", Bytes("hello world, this is text"), MetaKind::unknown},
  };
  for (const auto& c : cases) {
    MemorySource s(c.bytes);
    EXPECT_EQ(kindOf(s), c.kind) << c.name;
  }
}

TEST(MetaRead, StatusRule) {
  MetaReport r;
  EXPECT_FALSE(r.anything());
  // Describing fields do not count.
  r.offsetTime = "+02:00";
  r.fNumber = 2.8;
  r.exposureSeconds = 0.01;
  r.gpsErrorMetres = 5;
  r.tracks = {"vide/avc1"};
  EXPECT_FALSE(r.anything());
  const std::vector<std::function<void(MetaReport&)>> findings = {
      [](MetaReport& m) { m.gps = GpsFix{1, 2, {}}; },  [](MetaReport& m) { m.locationBlanked = true; },
      [](MetaReport& m) { m.created = std::chrono::system_clock::now(); },
      [](MetaReport& m) { m.cameraSettings = 1; },     [](MetaReport& m) { m.hiddenBytes = 1; },
      [](MetaReport& m) { m.also = {"x"}; },            [](MetaReport& m) { m.aiFields = {"prompt"}; },
      [](MetaReport& m) { m.hasHandlerNames = true; }, [](MetaReport& m) { m.generator = "x"; },
  };
  for (std::size_t i = 0; i < findings.size(); ++i) {
    MetaReport m;
    findings[i](m);
    EXPECT_TRUE(m.anything()) << i;
  }
}

TEST(MetaRead, EntryPointsAndErrorKinds) {
  // Too short to tell: nothing is read.
  MetaReport r = read(Bytes("\xff\xd8\xff", 3) + zeros(8));
  EXPECT_EQ(r.kind, MetaKind::unknown);
  EXPECT_EQ(r.status, MetaStatus::unknown);

  // Garbage after the JPEG head is a broken file.
  r = read(Bytes("\xff\xd8\xff\xe0", 4) + Bytes(20, '\x01'));
  EXPECT_EQ(r.kind, MetaKind::jpeg);
  EXPECT_EQ(r.status, MetaStatus::unreadable);

  // Movies and HEIF are not read yet: never clean.
  const Bytes movieBytes = be32(16) + "ftypisom" + zeros(4) + be32(8) + "mdat";
  MemorySource movie(movieBytes);
  EXPECT_EQ(readMeta(movie).status, MetaStatus::unreadable);
  EXPECT_EQ(readMetaStrict(movie).status, MetaStatus::unreadable);

  // An unexpected error reaches the strict caller; the other entry reads it as unreadable.
  FailingSource failing(jpeg(seg(0xFE, "comment")));
  EXPECT_EQ(readMeta(failing).status, MetaStatus::unreadable);
  EXPECT_THROW(readMetaStrict(failing), std::bad_alloc);

  // Plain and clean.
  r = read(jpeg(""));
  EXPECT_EQ(r.status, MetaStatus::nothing);
}
