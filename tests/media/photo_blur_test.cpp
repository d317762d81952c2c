// Blur placeholders and picture decoding: the stored form byte for byte, the
// component counts by aspect, the rejections of a damaged record, and pictures
// made here by the outside encoders (cjpeg, cwebp, heif-enc, ImageMagick)
// decoded at the asked size (a twelve-megapixel photo never at its own).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/photo_blur.h"
#include "media/picture_decode.h"
#include "tests/meta/outside_tools.h"

namespace velmo::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A smooth picture's RGBA: red across, green down, opaque.
Bytes gradient(int w, int h, std::uint8_t alpha = 255) {
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(255 * x / std::max(1, w - 1));
      p[1] = static_cast<std::uint8_t>(255 * y / std::max(1, h - 1));
      p[2] = 90;
      p[3] = alpha;
    }
  }
  return px;
}

PhotoBlur blurOf(int width, int height) {
  const auto thumb = fitLongest({width, height}, kBlurThumb);
  auto b = PhotoBlur::fromPixels(gradient(thumb.width, thumb.height), thumb.width, thumb.height, width, height);
  EXPECT_TRUE(b.has_value());
  return *b;
}

TEST(PhotoBlur, ComponentCountsFollowTheAspectAndTheLongerSideGetsSix) {
  struct Case {
    int w, h, columns, rows;
    std::size_t used;  // bytes of the record that can carry anything
  };
  for (const Case c : {Case{100, 100, 6, 6, 115}, Case{400, 300, 6, 5, 97}, Case{300, 400, 5, 6, 97},
                       Case{1600, 900, 6, 3, 61}, Case{200, 100, 6, 3, 61}, Case{300, 200, 6, 4, 79},
                       Case{1000, 100, 6, 3, 61}}) {
    const PhotoBlur b = blurOf(c.w, c.h);
    EXPECT_EQ(b.componentColumns(), c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(b.componentRows(), c.rows) << c.w << "x" << c.h;
    const auto stored = b.encode();
    EXPECT_EQ(10 + 3 * c.columns * c.rows - 3, c.used);
    for (std::size_t k = c.used; k < kBlurBytes; ++k) EXPECT_EQ(stored[k], 0) << "byte " << k << " of " << c.w;
    EXPECT_EQ(b.cols(), 4 * c.columns);
    EXPECT_EQ(b.colors().size(), static_cast<std::size_t>((b.cols() + 1) * (b.rows() + 1)));
  }
}

TEST(PhotoBlur, WhatIsHeldIsExactlyWhatTheStoredFormGivesBack) {
  const PhotoBlur b = blurOf(4000, 3000);
  const auto stored = b.encode();
  EXPECT_EQ(stored[0], 1);
  EXPECT_EQ((stored[1] << 8) | stored[2], 4000);
  EXPECT_EQ((stored[3] << 8) | stored[4], 3000);
  EXPECT_EQ(stored[5], 6 + 16 * 5);
  auto back = PhotoBlur::decode(stored);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, b);
  EXPECT_EQ(back->encode(), stored);
  // Sizes beyond the field's range are kept at its end.
  EXPECT_EQ(PhotoBlur::fromPixels(gradient(32, 1), 32, 1, 70'000, 10)->width(), 65535);
}

TEST(PhotoBlur, TheScaleByteAndTheSquareRootQuantization) {
  std::vector<float> k(3 * 6 * 6, 0.0f);
  k[0] = k[1] = k[2] = 0.2f;
  k[3] = 0.5f;    // the largest after the mean
  k[4] = 0.125f;
  k[5] = -0.125f;
  const PhotoBlur b(10, 10, 6, 6, k);
  const auto stored = b.encode();
  EXPECT_EQ(stored[9], 63);
  EXPECT_EQ(stored[10], 127);
  EXPECT_EQ(stored[11], 64);
  EXPECT_EQ(static_cast<std::int8_t>(stored[12]), -64);
  auto back = PhotoBlur::decode(stored);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->coefficients()[4], 0.127, 0.0005);
  EXPECT_NEAR(back->coefficients()[5], -0.127, 0.0005);
  EXPECT_NEAR(back->coefficients()[3], 0.5, 1e-6);
}

TEST(PhotoBlur, ADamagedRecordReadsAsNoBlur) {
  const auto good = blurOf(64, 64).encode();
  ASSERT_TRUE(PhotoBlur::decode(good));
  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes b(good.begin(), good.end());
    b[at] = v;
    return b;
  };
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"114 bytes", Bytes(good.begin(), good.end() - 1)},
      {"116 bytes", [&] {
         Bytes b(good.begin(), good.end());
         b.push_back(0);
         return b;
       }()},
      {"version 2", with(0, 2)},
      {"width 0", [&] {
         Bytes b = with(1, 0);
         b[2] = 0;
         return b;
       }()},
      {"height 0", [&] {
         Bytes b = with(3, 0);
         b[4] = 0;
         return b;
       }()},
      {"rows 0", with(5, 0x07)},
      {"rows 7", with(5, 0x70)},
      {"columns 7", with(5, 0x17)},
      {"columns 0", with(5, 0x60)},
  };
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(PhotoBlur::decode(bytes)) << what;
}

TEST(PhotoBlur, ATransparentPixelCountsAsMidGreyAndWipeClearsEverything) {
  auto b = PhotoBlur::fromPixels(gradient(8, 8, 0), 8, 8, 8, 8);
  ASSERT_TRUE(b);
  const auto stored = b->encode();
  for (int c = 0; c < 3; ++c) EXPECT_EQ(stored[6 + c], 128) << c;
  b->wipe();
  for (float v : b->coefficients()) EXPECT_EQ(v, 0.0f);
}

// ---- Pictures from the outside encoders ----------------------------------------------------------------------------

class PictureFiles : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmo-blur-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Runs a shell command in the folder; whether it succeeded.
  bool run(const std::string& cmd) { return std::system(("cd '" + dir + "' && ( " + cmd + " ) >/dev/null 2>&1").c_str()) == 0; }
  Bytes read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
};

TEST_F(PictureFiles, EveryKindDecodesAtTheAskedSizeFromItsHeader) {
  ASSERT_TRUE(run("convert -size 400x300 gradient:red-blue src.png")) << "ImageMagick";
  ASSERT_TRUE(run("convert src.png ppm:- | cjpeg -quality 90 > a.jpg"));
  ASSERT_TRUE(run("cwebp -quiet src.png -o a.webp"));
  ASSERT_TRUE(run("heif-enc -q 60 a.jpg -o a.heic"));
  ASSERT_TRUE(run("convert src.png a.gif"));
  for (const char* name : {"src.png", "a.jpg", "a.webp", "a.heic", "a.gif"}) {
    const Bytes bytes = read(name);
    ASSERT_FALSE(bytes.empty()) << name;
    auto size = pictureSizeOf(bytes.data(), bytes.size());
    ASSERT_TRUE(size) << name;
    EXPECT_EQ(size->width, 400) << name;
    EXPECT_EQ(size->height, 300) << name;
    auto frame = decodePicture(bytes.data(), bytes.size(), [](PictureSize s) { return fitLongest(s, 32); });
    ASSERT_TRUE(frame) << name;
    EXPECT_EQ(frame->width, 32) << name;
    EXPECT_EQ(frame->height, 24) << name;
    EXPECT_EQ(frame->rgba.size(), 32u * 24u * 4u);
    // Red at the top, blue at the bottom survive the thumbnail.
    EXPECT_GT(frame->rgba[0], 180) << name;
    EXPECT_GT(frame->rgba[frame->rgba.size() - 2], 180) << name;
    auto blur = blurOfPictureHere(bytes);
    ASSERT_TRUE(blur) << name;
    EXPECT_EQ(blur->width(), 400);
    EXPECT_EQ(blur->height(), 300);
  }
}

TEST_F(PictureFiles, SmallPicturesKeepTheirSizeAndTallOnesShrinkToThirtyTwo) {
  ASSERT_TRUE(run("convert -size 20x10 xc:green small.png"));
  ASSERT_TRUE(run("convert -size 1x1000 xc:white tall.png"));
  const Bytes small = read("small.png"), tall = read("tall.png");
  auto a = decodePicture(small.data(), small.size(), [](PictureSize s) { return fitLongest(s, 32); });
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 20);
  EXPECT_EQ(a->height, 10);
  auto b = decodePicture(tall.data(), tall.size(), [](PictureSize s) { return fitLongest(s, 32); });
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width, 1);
  EXPECT_EQ(b->height, 32);
  // A fit never enlarges.
  auto c = decodePicture(small.data(), small.size(), [](PictureSize) { return PictureSize{400, 400}; });
  ASSERT_TRUE(c);
  EXPECT_EQ(c->width, 20);
  EXPECT_EQ(c->height, 10);
}

// Whether a decode ever holds a full-size frame, watched from outside it.
#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer: the largest single allocation made while the
// job runs, seen through the sanitizer's allocation hooks (declared here as
// the sanitizer's runtime exports them).
}  // namespace
}  // namespace velmo::media
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, std::size_t),
                                                         void (*onRelease)(const volatile void*));
namespace velmo::media {
namespace {
std::atomic<bool> allocationWatch{false};
std::atomic<std::size_t> largestAllocation{0};
void onAllocation(const volatile void*, std::size_t size) {
  if (!allocationWatch.load()) return;
  std::size_t seen = largestAllocation.load();
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
  }
}
void onRelease(const volatile void*) {}

template <class F>
std::size_t largestAllocationDuring(F job) {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease) != 0;
  EXPECT_TRUE(hooked);
  largestAllocation = 0;
  allocationWatch = true;
  job();
  allocationWatch = false;
  return largestAllocation.load();
}
#else
// Otherwise: the decode in a process whose address space may grow by 16 MiB
// only, far less than a full-size frame. Exits 0 when the limit bites and the
// thumbnail still decodes.
[[noreturn]] void decodeThumbnailWithinLimit(const Bytes& bytes, std::size_t fullPixelBytes) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (16u << 20);
  const rlimit asLimit{limit, limit};
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &asLimit) != 0) {
    std::fprintf(stderr, "no address-space limit\n");
    std::_Exit(2);
  }
  if (void* whole = std::malloc(fullPixelBytes)) {
    std::fprintf(stderr, "the limit lets a full-size frame through (%p)\n", whole);
    std::_Exit(3);
  }
  auto frame = decodePicture(bytes.data(), bytes.size(), [](PictureSize s) { return fitLongest(s, 32); });
  if (!frame) {
    std::fprintf(stderr, "no thumbnail within the limit\n");
    std::_Exit(4);
  }
  const bool small = frame->width == 32 && frame->height == 24;
  if (!small) std::fprintf(stderr, "thumbnail of %dx%d\n", frame->width, frame->height);
  std::_Exit(small ? 0 : 5);
}
#endif

TEST_F(PictureFiles, ATwelveMegapixelPhotoIsNeverDecodedAtFullSizeForAThumbnail) {
  ASSERT_TRUE(run("convert -size 4000x3000 gradient:red-blue ppm:- | cjpeg -quality 85 > big.jpg"));
  const Bytes big = read("big.jpg");
  ASSERT_FALSE(big.empty());
  auto size = pictureSizeOf(big.data(), big.size());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 4000);
  EXPECT_EQ(size->height, 3000);

  // The fit is asked once, with the size from the header, and its answer is
  // what comes back.
  std::vector<std::pair<int, int>> asked;
  auto frame = decodePicture(big.data(), big.size(), [&](PictureSize s) {
    asked.emplace_back(s.width, s.height);
    return fitLongest(s, 32);
  });
  ASSERT_TRUE(frame);
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{4000, 3000}}));
  EXPECT_EQ(frame->width, 32);
  EXPECT_EQ(frame->height, 24);
  EXPECT_EQ(frame->picture.width, 4000);
  EXPECT_EQ(frame->picture.height, 3000);
  EXPECT_EQ(frame->rgba.size(), 32u * 24u * 4u);
  frame->wipe();

  // Nor on the way there: no frame of the whole picture's 36 MB of pixels is
  // ever made.
  const std::size_t fullPixelBytes = 4000u * 3000u * 3u;
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t thumbnail = largestAllocationDuring([&] {
    auto small = decodePicture(big.data(), big.size(), [](PictureSize s) { return fitLongest(s, 32); });
    ASSERT_TRUE(small);
    small->wipe();
  });
  const std::size_t whole = largestAllocationDuring([&] {
    auto full = decodePicture(big.data(), big.size(), [](PictureSize s) { return s; });
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 4000);
    full->wipe();
  });
  EXPECT_GE(whole, fullPixelBytes) << "the watch sees the frame of a full-size decode";
  EXPECT_LT(thumbnail, fullPixelBytes / 16) << "largest allocation for the thumbnail: " << thumbnail;
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(decodeThumbnailWithinLimit(big, fullPixelBytes), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(PictureFiles, TruncatedPicturesAndOtherKindsFailCleanly) {
  ASSERT_TRUE(run("convert -size 300x200 gradient: ppm:- | cjpeg > a.jpg"));
  Bytes jpeg = read("a.jpg");
  ASSERT_GT(jpeg.size(), 600u);
  const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 3));
  EXPECT_FALSE(decodePicture(cut.data(), cut.size(), [](PictureSize s) { return s; }));
  EXPECT_FALSE(blurOfPictureHere(cut));
  // A thumbnail inside the header carries markers of its own: a picture cut
  // after it is still refused, the whole one still decodes.
  ASSERT_TRUE(run("convert -size 40x30 xc:red ppm:- | cjpeg > t.jpg && exiftool -q -overwrite_original '-ThumbnailImage<=t.jpg' a.jpg"));
  jpeg = read("a.jpg");
  EXPECT_TRUE(decodePicture(jpeg.data(), jpeg.size(), [](PictureSize s) { return s; }));
  const Bytes cutAfterThumb(jpeg.begin(), jpeg.end() - 200);
  EXPECT_FALSE(decodePicture(cutAfterThumb.data(), cutAfterThumb.size(), [](PictureSize s) { return s; }));
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>";
  const Bytes drawing(svg.begin(), svg.end());
  EXPECT_FALSE(pictureSizeOf(drawing.data(), drawing.size())) << "only the kinds a message carries are decoded";
  EXPECT_FALSE(pictureSizeOf(nullptr, 0));
  const Bytes noise(64, 0x5A);
  EXPECT_FALSE(decodePicture(noise.data(), noise.size(), [](PictureSize s) { return s; }));
}

}  // namespace
}  // namespace velmo::media
