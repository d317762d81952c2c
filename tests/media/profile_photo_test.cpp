// Profile photos: the strict form judged on pictures made here by the outside
// encoders (cjpeg, jpegtran, ImageMagick, exiftool) and on small changes to
// them, the take-in that keeps only a cleaned copy, the slices and their wire
// form with every refusal, and the photo book that keeps a photo's identity
// across equal content.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/profile_photo.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"

namespace velmo::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ProfilePhotoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmo-photo-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  bool run(const std::string& cmd) {
    return std::system(("cd '" + dir + "' && ( " + cmd + " ) >/dev/null 2>&1").c_str()) == 0;
  }
  Bytes read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // A 512 × 512 baseline JPEG of a photo-like picture, and variants of it.
  Bytes jpeg(const std::string& name, const std::string& size, const std::string& cjpegArgs) {
    const std::string cmd = "convert -size " + size + " plasma:fractal -seed 7 ppm:- | cjpeg " + cjpegArgs + " > " + name;
    EXPECT_TRUE(run(cmd)) << cmd;
    return read(name);
  }
  std::string dir;
};

// The offset of the first marker m after the start of the image.
std::size_t markerAt(const Bytes& b, std::uint8_t m) {
  for (std::size_t k = 2; k + 1 < b.size(); ++k)
    if (b[k] == 0xFF && b[k + 1] == m) return k;
  return b.size();
}

TEST_F(ProfilePhotoFiles, OnlyTheStrictBaselineSquareHasTheForm) {
  const Bytes good = jpeg("good.jpg", "512x512", "-quality 85");
  ASSERT_FALSE(good.empty());
  ASSERT_LE(good.size(), 98'304u);
  const Bytes grey = jpeg("grey.jpg", "512x512", "-grayscale");
  const Bytes restarts = jpeg("rst.jpg", "512x512", "-restart 1");

  // 12-bit: the frame's precision byte says 12.
  Bytes twelve = good;
  twelve[markerAt(twelve, 0xC0) + 4] = 12;
  // Two scans: the scan with its data once more before the end marker.
  Bytes twoScans(good.begin(), good.end() - 2);
  twoScans.insert(twoScans.end(), good.begin() + static_cast<std::ptrdiff_t>(markerAt(good, 0xDA)), good.end());
  // A segment whose length runs past the end.
  Bytes overrun(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(markerAt(good, 0xDB) + 4));
  // Fill bytes before a marker are allowed.
  Bytes filled = good;
  filled.insert(filled.begin() + static_cast<std::ptrdiff_t>(markerAt(good, 0xDB)), {0xFF, 0xFF});
  Bytes trailing = good;
  trailing.push_back(0x00);
  Bytes noEnd(good.begin(), good.end() - 2);

  ASSERT_TRUE(run("convert -size 512x512 xc:red a.png"));
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
  };
  const Case cases[] = {
      {"baseline, three components", good, true},
      {"baseline, one component", grey, true},
      {"restart intervals and markers", restarts, true},
      {"fill bytes before a marker", filled, true},
      {"progressive", jpeg("prog.jpg", "512x512", "-progressive"), false},
      {"512 x 511", jpeg("short.jpg", "512x511", ""), false},
      {"513 x 512", jpeg("wide.jpg", "513x512", ""), false},
      {"12-bit", twelve, false},
      {"two scans", twoScans, false},
      {"bytes after the end marker", trailing, false},
      {"no end marker", noEnd, false},
      {"a length past the end", overrun, false},
      {"a PNG", read("a.png"), false},
      {"three bytes", Bytes{0xFF, 0xD8, 0xFF}, false},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.what;
    EXPECT_EQ(photoSquareJpeg(c.bytes), c.ok) << c.what;
  }
}

TEST_F(ProfilePhotoFiles, TakingInKeepsOnlyACleanedCopyOfTheStrictForm) {
  jpeg("good.jpg", "512x512", "-quality 85");
  ASSERT_TRUE(run("cp good.jpg exif.jpg && exiftool -q -overwrite_original -Artist=Someone -GPSLatitude=48.85 "
                  "-GPSLatitudeRef=N exif.jpg"));
  const Bytes withExif = read("exif.jpg");
  ASSERT_TRUE(photoSquareJpeg(withExif)) << "application segments are part of the form";
  const auto taken = photoTakeIn(withExif);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(photoSquareJpeg(*taken));
  EXPECT_LT(taken->size(), withExif.size());
  EXPECT_EQ(std::string(taken->begin(), taken->end()).find("Someone"), std::string::npos);
  EXPECT_TRUE(photoDecodesAs(*taken));

  const auto offUi = rt::waitFor(photoTakeInOffUi(withExif));
  ASSERT_TRUE(offUi);
  EXPECT_EQ(*offUi, *taken);
  EXPECT_FALSE(rt::waitFor(photoTakeInOffUi(jpeg("prog.jpg", "512x512", "-progressive"))));

  // A contact's photo may be any clean picture kind, up to eight slices.
  ASSERT_TRUE(run("convert -size 64x64 xc:blue a.png"));
  EXPECT_TRUE(photoFit(read("a.png")));
  EXPECT_FALSE(photoTakeIn(read("a.png")));
  EXPECT_FALSE(photoFit(Bytes(98'305, 0xFF)));
  EXPECT_FALSE(photoFit(Bytes{}));
  ASSERT_TRUE(run("convert -size 16x16 xc:green a.gif"));
  EXPECT_FALSE(photoFit(read("a.gif"))) << "not a kind a profile photo has";
}

TEST(ProfilePhotoSlices, SlicesFollowTheLengthAndTheirWireFormRoundTrips) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> slices;
  };
  const Case cases[] = {{12'288, {12'288}},
                        {12'289, {12'288, 1}},
                        {98'304, std::vector<std::size_t>(8, 12'288)},
                        {98'305, {}},
                        {0, {}}};
  for (const Case& c : cases) {
    Bytes photo(c.length);
    for (std::size_t k = 0; k < photo.size(); ++k) photo[k] = static_cast<std::uint8_t>(k * 7);
    const auto frames = photoSlices(photo, 42);
    ASSERT_EQ(frames.size(), c.slices.size()) << c.length;
    Bytes joined;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      EXPECT_EQ(frames[k].bytes.size(), c.slices[k]);
      EXPECT_EQ(frames[k].index, static_cast<std::int64_t>(k));
      EXPECT_EQ(frames[k].count, static_cast<std::int64_t>(frames.size()));
      EXPECT_EQ(frames[k].version, 42);
      const auto back = photoFrameFromWire(photoFrameToWire(frames[k]));
      ASSERT_TRUE(back);
      EXPECT_FALSE(back->drop);
      EXPECT_EQ(back->bytes, frames[k].bytes);
      joined.insert(joined.end(), back->bytes.begin(), back->bytes.end());
    }
    if (!frames.empty()) {
      EXPECT_EQ(joined, photo);
    }
  }
  EXPECT_EQ(photoFrameToWire(photoDropFrame(5)), (nlohmann::json{{"v", 5}, {"x", 1}}));
}

TEST(ProfilePhotoSlices, APeersFrameIsCheckedFieldByField) {
  const std::string d = rt::toBase64(Bytes{1, 2, 3});
  const std::string biggest = rt::toBase64(Bytes(12'288, 9));
  ASSERT_EQ(biggest.size(), 16'384u);
  struct Case {
    const char* what;
    nlohmann::json value;
    bool ok;
  };
  const Case cases[] = {
      {"a slice", {{"v", 5}, {"i", 1}, {"n", 2}, {"d", d}}, true},
      {"the largest slice", {{"v", 5}, {"i", 0}, {"n", 8}, {"d", biggest}}, true},
      {"n = 0", {{"v", 5}, {"i", 0}, {"n", 0}, {"d", d}}, false},
      {"n = 9", {{"v", 5}, {"i", 0}, {"n", 9}, {"d", d}}, false},
      {"i = n", {{"v", 5}, {"i", 2}, {"n", 2}, {"d", d}}, false},
      {"i below 0", {{"v", 5}, {"i", -1}, {"n", 2}, {"d", d}}, false},
      {"v = 0", {{"v", 0}, {"i", 0}, {"n", 1}, {"d", d}}, false},
      {"v a text", {{"v", "5"}, {"i", 0}, {"n", 1}, {"d", d}}, false},
      {"i a fraction", {{"v", 5}, {"i", 0.5}, {"n", 1}, {"d", d}}, false},
      {"d of 16,385 characters", {{"v", 5}, {"i", 0}, {"n", 1}, {"d", biggest + "A"}}, false},
      {"d decoding to nothing", {{"v", 5}, {"i", 0}, {"n", 1}, {"d", ""}}, false},
      {"d not base64", {{"v", 5}, {"i", 0}, {"n", 1}, {"d", "@@@@"}}, false},
      {"d without padding", {{"v", 5}, {"i", 0}, {"n", 1}, {"d", "AQI"}}, false},
      {"d missing", {{"v", 5}, {"i", 0}, {"n", 1}}, false},
      {"a removal whatever else it holds", {{"v", 5}, {"x", 1}, {"n", 99}, {"d", 3}}, true},
      {"x = 2 is no removal", {{"v", 5}, {"x", 2}}, false},
      {"a list", nlohmann::json::array({5}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(photoFrameFromWire(c.value).has_value(), c.ok) << c.what;
  const auto removal = photoFrameFromWire({{"v", 5}, {"x", 1}, {"n", 99}});
  ASSERT_TRUE(removal);
  EXPECT_TRUE(removal->drop);
  EXPECT_EQ(removal->version, 5);
}

TEST(ProfilePhotoRules, JoiningNeedsExactlyThePlacesAndVersionsTakeOverWithinADay) {
  const std::map<std::int64_t, Bytes> gap{{0, {1}}, {2, {3}}};
  const std::map<std::int64_t, Bytes> extra{{0, {1}}, {1, {2}}, {2, {3}}};
  const std::map<std::int64_t, Bytes> whole{{1, {2}}, {0, {1}}};
  EXPECT_FALSE(db::joinPhotoSlices(gap, 2));
  EXPECT_FALSE(db::joinPhotoSlices(extra, 2));
  EXPECT_EQ(db::joinPhotoSlices(whole, 2), (Bytes{1, 2}));

  const std::int64_t now = 1'700'000'000'000;
  EXPECT_FALSE(db::photoVersionTakes(7, 7, now));
  EXPECT_TRUE(db::photoVersionTakes(now + 86'400'000, 7, now));
  EXPECT_FALSE(db::photoVersionTakes(now + 86'400'001, 7, now));
}

TEST(PhotoBookTest, EqualContentKeepsTheObjectAndTellsOnce) {
  PhotoBook book;
  int told = 0;
  book.addListener([&] { ++told; });
  book.put(std::map<std::string, PhotoBytes>{{"amy", {1, 2}}, {"bo", {3}}});
  EXPECT_EQ(told, 1);
  const PhotoRef amy = book.of("amy");
  ASSERT_TRUE(amy);
  // The same content again, as separate bytes: nothing changes, nobody is told.
  book.put(std::map<std::string, PhotoBytes>{{"amy", {1, 2}}, {"bo", {3}}});
  EXPECT_EQ(told, 1);
  EXPECT_EQ(book.of("amy").get(), amy.get()) << "faces showing it keep their decode";
  // One entry differs: told once, the other keeps its object.
  book.put(std::map<std::string, PhotoBytes>{{"amy", {1, 2}}, {"bo", {4}}});
  EXPECT_EQ(told, 2);
  EXPECT_EQ(book.of("amy").get(), amy.get());
  EXPECT_EQ(*book.of("bo"), (PhotoBytes{4}));
  // Ids not given disappear.
  book.put(std::map<std::string, PhotoBytes>{{"amy", {1, 2}}});
  EXPECT_EQ(told, 3);
  EXPECT_FALSE(book.has("bo"));
  EXPECT_FALSE(book.of("bo"));
  book.clear();
  EXPECT_EQ(told, 4);
  EXPECT_TRUE(book.all().empty());
  book.clear();
  EXPECT_EQ(told, 4);
}

TEST_F(ProfilePhotoFiles, WallpaperSamplesAreTheEightByEightColours) {
  ASSERT_TRUE(run("convert -size 640x480 xc:white white.jpg && convert -size 4x4 xc:'#204060' small.png"));
  const auto white = photoSamplesHere(read("white.jpg"));
  ASSERT_TRUE(white);
  ASSERT_EQ(white->size(), 64u);
  for (const SampleRgb& s : *white) EXPECT_GE(s.r + s.g + s.b, 3 * 250);
  const auto small = photoSamplesHere(read("small.png"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), 16u) << "never enlarged";
  EXPECT_EQ((*small)[0], (SampleRgb{0x20, 0x40, 0x60}));
  EXPECT_FALSE(photoSamplesHere(Bytes{1, 2, 3}));
  EXPECT_FALSE(rt::waitFor(photoSamples(nullptr)));
}

}  // namespace
}  // namespace velmo::media
