// Movie box cleaning through the memory patch, and videos stripped in place:
// stamps and names zeroed, dropped tracks and their references, fragments and
// index entries neutered, unclaimed media zeroed, the tail zeroed then cut,
// the refusals, and the count of what a video still carries.
#include <gtest/gtest.h>

#include <algorithm>

#include "iso_bytes.h"
#include "meta/iso.h"
#include "meta/meta_reader.h"
#include "meta/mp4_clean.h"
#include "meta/mp4_strip.h"
#include "meta/mp4_tracks.h"
#include "runtime/files.h"

using namespace velmo;
using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

// cleanMoov over a copy of the bytes; the error message, if any.
Bytes cleaned(const Bytes& in, std::string* error = nullptr) {
  Bytes out = in;
  MemorySource src(in);
  BoxCounter c;
  std::span<std::uint8_t> view(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  MemoryPatch patch(view);
  try {
    const Mp4Layout l = readMp4LayoutOf(src, isoBoxes(src, 0, src.length(), c), c);
    cleanMoov(src, patch, l);
  } catch (const IsoError& e) {
    if (error) *error = e.what();
  }
  return out;
}

std::size_t at(const Bytes& b, std::string_view what, std::size_t from = 0) {
  const auto p = b.find(what, from);
  EXPECT_NE(p, std::string::npos) << what;
  return p;
}

// An open file in memory that checks, when it is shortened, that the bytes
// cut off were zeroed first.
class TailCheckFile final : public rt::OpenFile {
 public:
  explicit TailCheckFile(Bytes b) : b_(std::move(b)) {}
  const std::string& path() const override { return path_; }
  std::int64_t readInto(std::uint8_t* buf, std::int64_t count) override {
    const auto n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, static_cast<std::int64_t>(b_.size()) - pos_));
    std::copy_n(b_.data() + pos_, n, reinterpret_cast<char*>(buf));
    pos_ += n;
    return n;
  }
  void write(const std::uint8_t* buf, std::int64_t count) override {
    if (b_.size() < static_cast<std::size_t>(pos_ + count)) b_.resize(static_cast<std::size_t>(pos_ + count));
    std::copy_n(reinterpret_cast<const char*>(buf), count, b_.data() + pos_);
    pos_ += count;
  }
  using rt::OpenFile::write;
  std::int64_t position() override { return pos_; }
  void setPosition(std::int64_t p) override { pos_ = p; }
  std::int64_t length() override { return static_cast<std::int64_t>(b_.size()); }
  void truncate(std::int64_t n) override {
    cutWasZero = b_.substr(static_cast<std::size_t>(n)) == zeros(b_.size() - static_cast<std::size_t>(n));
    b_.resize(static_cast<std::size_t>(n));
  }
  void flush() override {}
  void close() override { closed = true; }
  const Bytes& bytes() const { return b_; }
  bool cutWasZero = false;
  bool closed = false;

 private:
  Bytes b_;
  std::string path_ = "/memory/clip.mp4";
  std::int64_t pos_ = 0;
};

// Files of a test in a folder of their own.
class Mp4StripFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = rt::plainFileSystem()->directory("/tmp")->createTemp("mp4_strip_")->path(); }
  void TearDown() override { rt::plainFileSystem()->directory(dir_)->remove(true); }
  std::string put(const std::string& name, const Bytes& b) {
    const std::string p = dir_ + "/" + name;
    rt::file(p)->writeAsBytes(kitBytes(b));
    return p;
  }
  Bytes get(const std::string& p) {
    const auto v = rt::file(p)->readAsBytes();
    return Bytes(v.begin(), v.end());
  }
  std::string dir_;
};

MovieSpec fullMovie() {
  MovieSpec m;
  m.created = 3786912000u;
  m.tracks.push_back({.entry = visualEntry("avc1", "Lavc h264"), .samples = {"vvvv", "VVVVVV"}, .id = 1,
                      .handlerName = "VideoHandler", .trakExtra = box("udta", box("name", "Track")), .created = 7});
  m.tracks.push_back({.handler = "soun", .entry = plainEntry("mp4a"), .samples = {"ss"}, .id = 2,
                      .handlerName = "SoundHandler"});
  m.tracks.push_back({.handler = "tmcd", .entry = plainEntry("tmcd"), .samples = {"TC01"}, .id = 3});
  m.tracks.push_back({.handler = "meta", .entry = plainEntry("gpmd"), .samples = {Bytes("GPS5l\x14") + be16(1) + Bytes(20, 'g')}, .id = 4});
  m.tracks[0].trakExtra += box("tref", box("tmcd", be32(3)) + box("chap", be32(1) + be32(3)));
  m.moovExtra = box("udta", box("\xA9xyz", be16(5) + be16(0) + "+1+2/")) + box("meta", hdlr("mdta")) +
                box("uuid", Bytes(20, 'u')) + box("free", "ff");
  m.mdatTail = Bytes(8, 'h');
  return m;
}

}  // namespace

TEST(Mp4Clean, StampsNamesTracksAndReferences) {
  const Bytes in = movie(fullMovie());
  std::string error;
  const Bytes out = cleaned(in, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(out.size(), in.size());
  // mvhd version 0: 8 bytes of stamps zeroed after version and flags, the rest kept.
  const auto mv = at(in, "mvhd") + 4;
  EXPECT_EQ(out.substr(mv + 4, 8), zeros(8));
  EXPECT_EQ(out.substr(mv + 12, 4), in.substr(mv + 12, 4));
  // hdlr keeps its first 12 payload bytes, the name goes.
  const auto hd = at(in, "VideoHandler");
  EXPECT_EQ(out.substr(hd, 12), zeros(12));
  EXPECT_EQ(out.substr(hd - 24, 12), in.substr(hd - 24, 12));
  EXPECT_EQ(out.find("SoundHandler"), std::string::npos);
  EXPECT_EQ(out.find("Lavc"), std::string::npos);
  // Dropped tracks become free boxes of their size, all zeros.
  for (const char* gone : {"gpmd", "tmcd", "\xA9xyz", "mdta", "Track", "uuuu"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone;
  // The mixed reference stays, the timecode-only one goes.
  EXPECT_NE(out.find(Bytes("chap") + be32(1) + be32(3)), std::string::npos);
  // Cleaning twice changes nothing more, and what is left reads clean but for the samples.
  EXPECT_EQ(cleaned(out), out);
  MemorySource s(out);
  BoxCounter c;
  const Mp4Layout l = readMp4LayoutOf(s, isoBoxes(s, 0, s.length(), c), c);
  EXPECT_EQ(l.tracks.size(), 2u);

  // Version 1 stamps are 16 bytes; a short media header is refused.
  Bytes v1 = movie(MovieSpec{.tracks = {{.samples = {"x"}}}});
  const auto mh = at(v1, "mvhd") + 4;
  v1[mh] = 1;
  for (std::size_t i = 4; i < 20; ++i) v1[mh + i] = '\x11';
  const Bytes v1out = cleaned(v1);
  EXPECT_EQ(v1out.substr(mh + 4, 16), zeros(16));
  EXPECT_EQ(v1out.substr(mh + 20, 4), v1.substr(mh + 20, 4));
  MovieSpec shortMdhd;
  shortMdhd.moovExtra = box("trak", tkhd(9) + box("mdia", fullBox("mdhd", 0, 0, zeros(6)) + hdlr("vide")));
  cleaned(movie(shortMdhd), &error);
  EXPECT_EQ(error, "short header box");
}

TEST(Mp4Clean, FragmentsAndIndexes) {
  const Bytes trex = [](std::uint32_t id) { return fullBox("trex", 0, 0, be32(id) + be32(1) + zeros(12)); }(1) +
                     fullBox("trex", 0, 0, be32(2) + be32(1) + zeros(12));
  MovieSpec m;
  m.tracks.push_back({.id = 1});
  m.tracks.push_back({.handler = "meta", .entry = plainEntry("gpmd"), .id = 2});
  m.moovExtra = box("mvex", trex);
  const auto traf = [](std::uint32_t id, const Bytes& extra) {
    return box("traf", fullBox("tfhd", 0, 0x20000, be32(id)) + fullBox("trun", 0, 0, be32(0)) + extra);
  };
  m.after = box("moof", fullBox("mfhd", 0, 0, be32(1)) + traf(1, box("xtra", "keep?") + box("skip", "s")) +
                            traf(2, box("sgpd", "gps")) + box("udta", "u")) +
            box("mfra", fullBox("tfra", 1, 0, be32(1) + zeros(8)) + fullBox("tfra", 1, 0, be32(2) + zeros(8)) +
                            fullBox("mfro", 0, 0, be32(16)));
  const Bytes in = movie(m);
  std::string error;
  const Bytes out = cleaned(in, &error);
  EXPECT_EQ(error, "");
  MemorySource s(out);
  BoxCounter c;
  std::vector<std::string> top;
  for (const auto& b : isoBoxes(s, 0, s.length(), c)) top.push_back(b.type);
  EXPECT_EQ(top, (std::vector<std::string>{"ftyp", "mdat", "moov", "moof", "mfra"}));
  EXPECT_EQ(out.find("keep?"), std::string::npos);
  EXPECT_EQ(out.find("gps"), std::string::npos);
  EXPECT_EQ(out.find("xtra"), std::string::npos);
  // The kept track's traf and tfra stay; the dropped one's are free boxes.
  const auto kept = out.find(Bytes("tfhd") + Bytes("\0\x02\0\0", 4) + be32(1));
  EXPECT_NE(kept, std::string::npos);
  EXPECT_EQ(out.find(Bytes("tfhd") + Bytes("\0\x02\0\0", 4) + be32(2)), std::string::npos);
  EXPECT_NE(out.find(Bytes("tfra") + Bytes("\x01\0\0\0", 4) + be32(1)), std::string::npos);
  EXPECT_EQ(out.find(Bytes("tfra") + Bytes("\x01\0\0\0", 4) + be32(2)), std::string::npos);
  EXPECT_NE(out.find(Bytes("trex") + zeros(4) + be32(1)), std::string::npos);
  EXPECT_EQ(out.find(Bytes("trex") + zeros(4) + be32(2)), std::string::npos);
  EXPECT_EQ(cleaned(out), out);
}

TEST(Mp4Strip, VideoNames) {
  for (const auto& [name, want] : std::vector<std::pair<std::string, bool>>{
           {"clip.MOV", true}, {"a.mp4", true}, {"b.M4V", true}, {"c.3gp", true}, {"d.3G2", true},
           {"clip.mp4.txt", false}, {"mp4", false}, {"", false}, {"clip.mkv", false}, {".mov", true}})
    EXPECT_EQ(videoNameNeedsStrip(name), want) << name;
}

TEST_F(Mp4StripFiles, StrippedInPlaceKeepsTheSamples) {
  MovieSpec spec = fullMovie();
  // A top-level user data box before the media data stays as a free box; an
  // unknown box and a trailer at the end go.
  spec.before = box("udta", box("\xA9mak", "Maker"));
  Bytes in = movie(spec) + box("zzzz", "tail data");
  const std::size_t knownEnd = in.size() - 17;
  in = withSef(in);
  const std::string p = put("clip.mp4", in);
  EXPECT_EQ(mp4MetadataCountSync(p).value_or(-1) > 3, true);

  ASSERT_EQ(stripMp4Sync(p), std::optional<bool>(true));
  const Bytes out = get(p);
  ASSERT_EQ(out.size(), knownEnd);
  // Every kept sample is where it was, every other byte of the media data is zero.
  for (const char* kept : {"vvvvVVVVVVss"}) EXPECT_EQ(out.find(kept), in.find(kept));
  const auto media = at(in, "vvvv");
  EXPECT_EQ(out.substr(media + 12, 4 + 28 + 8), zeros(40));
  EXPECT_EQ(out.find("Maker"), std::string::npos);
  EXPECT_EQ(mp4MetadataCountSync(p), std::optional<std::int64_t>(0));
  MemorySource src(out);
  EXPECT_EQ(readMeta(src).tracks, (std::vector<std::string>{"vide/avc1", "soun/mp4a"}));
  // A second run changes no byte.
  ASSERT_EQ(stripMp4Sync(p), std::optional<bool>(true));
  EXPECT_EQ(get(p), out);

  // The tail is zeroed before the file is shortened, and the file is closed.
  TailCheckFile f(in);
  ASSERT_EQ(stripMp4Open(f), std::optional<bool>(true));
  EXPECT_TRUE(f.cutWasZero);
  EXPECT_TRUE(f.closed);
  EXPECT_EQ(f.bytes(), out);
}

TEST_F(Mp4StripFiles, Refusals) {
  struct Case {
    std::string name;
    Bytes bytes;
    bool changed;  // cleanMoov ran before the refusal
  };
  MovieSpec spill;
  spill.tracks.push_back({.samples = {"v"}});
  Bytes spilled = movie(spill) + box("zzzz", "abcdef");
  // The sample now points into the trailing unknown box.
  const auto co = at(spilled, "stco") + 12;
  spilled.replace(co, 4, be32(static_cast<std::uint32_t>(spilled.size() - 3)));
  Bytes inside = movie(spill);
  const Bytes unknown = box("zzzz", "abcdef");
  const auto mdatAt = at(inside, "mdat") - 4;
  inside.insert(mdatAt, unknown);
  const auto co2 = at(inside, "stco") + 12;
  inside.replace(co2, 4, be32(static_cast<std::uint32_t>(mdatAt + 8)));
  inside += box("mdat", "");
  MovieSpec filler = spill;
  filler.before = box("free", "sample");
  Bytes inFree = movie(filler);
  const auto co3 = at(inFree, "stco") + 12;
  inFree.replace(co3, 4, be32(static_cast<std::uint32_t>(at(inFree, "sample"))));
  MovieSpec shared = spill;
  shared.tracks.push_back({.handler = "tmcd", .entry = plainEntry("tmcd"), .samples = {"t"}, .id = 1});
  const std::vector<Case> cases = {
      {"first box uuid", box("uuid", Bytes(16, 'u')) + movie(spill), false},
      {"no movie box", ftyp() + box("mdat", "secret data"), false},
      {"broken box", movie(spill) + "abc", false},
      {"samples in the cut tail", spilled, true},
      {"samples inside an unknown box", inside, true},
      {"empty", "", false},
      {"a picture by its brands", box("ftyp", Bytes("isom") + be32(0) + "mif1") + movie(spill).substr(24), false},
      {"samples in a filler box", inFree, false},
      {"a dropped track with a kept track's ID", movie(shared), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = put("r.mp4", c.bytes);
    EXPECT_EQ(stripMp4Sync(p), std::nullopt);
    if (!c.changed) {
      EXPECT_EQ(get(p), c.bytes);
    }
    EXPECT_EQ(get(p).size(), c.bytes.size());
  }
  EXPECT_THROW(stripMp4Sync(dir_ + "/missing.mp4"), rt::FileSystemError);
  EXPECT_FALSE(rt::file(dir_ + "/missing.mp4")->exists());
}

TEST_F(Mp4StripFiles, Counts) {
  EXPECT_EQ(mp4MetadataCountSync(put("a.png", png(""))), std::nullopt);
  EXPECT_EQ(mp4MetadataCountSync(put("b.mp4", ftyp() + box("mdat", "x"))), std::nullopt);
  EXPECT_EQ(mp4MetadataCountSync(put("c.mp4", movie(MovieSpec{.tracks = {{.samples = {"v"}}}}))), std::optional<std::int64_t>(0));
  EXPECT_THROW(mp4MetadataCountSync(dir_ + "/none.mp4"), rt::FileSystemError);

  MetaReport r;
  r.status = MetaStatus::found;
  r.videoTags = {"a", "b"};
  r.make = "M";
  r.model = "Q";
  EXPECT_EQ(mp4MetadataCount(r), 3);
  MetaReport only;
  only.status = MetaStatus::found;
  only.hasXmp = true;
  EXPECT_EQ(mp4MetadataCount(only), 1);
  MetaReport many;
  many.also = {"x"};
  many.dataTracks = 2;
  many.gps = GpsFix{1, 2, {}};
  many.created = std::chrono::system_clock::time_point{};
  many.hasTimeStamps = many.hasCredentials = many.hasTimecode = many.hasHandlerNames = true;
  many.gpsSamples = 1;
  many.hiddenBytes = 1;
  many.liveId = "L";
  many.networkCountry = "262";
  EXPECT_EQ(mp4MetadataCount(many), 1 + 2 + 10);
}
