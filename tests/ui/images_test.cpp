// The toolkit's images: sources decoded on workers through the installed
// codec, the process-wide frame cache (byte limit, eviction, emptying while a
// decode is under way, live images) and the Image element's fits, error view,
// label and "came from the cache" answer. A tiny codec of the test's own
// stands in for the media layer's decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/loop.h"
#include "runtime/worker.h"
#include "support.h"
#include "ui/a11y.h"
#include "ui/images.h"

namespace images_test {

using namespace velmo::ui;
using namespace std::chrono_literals;

// "PX", width and height (two bytes each, little end first), one RGBA colour.
std::vector<std::uint8_t> fakePicture(int w, int h, std::uint32_t rgba) {
  return {'P',
          'X',
          std::uint8_t(w & 0xFF),
          std::uint8_t(w >> 8),
          std::uint8_t(h & 0xFF),
          std::uint8_t(h >> 8),
          std::uint8_t(rgba >> 24),
          std::uint8_t(rgba >> 16),
          std::uint8_t(rgba >> 8),
          std::uint8_t(rgba)};
}

std::optional<std::pair<int, int>> fakeSize(const std::uint8_t* b, std::size_t n) {
  if (n != 10 || b[0] != 'P' || b[1] != 'X') return std::nullopt;
  return std::pair{b[2] | (b[3] << 8), b[4] | (b[5] << 8)};
}

PictureCodec fakeCodec() {
  PictureCodec c;
  c.sizeOf = fakeSize;
  c.decode = [](const std::uint8_t* b, std::size_t n, const PictureCodec::Fit& fit) -> std::optional<DecodedPixels> {
    auto s = fakeSize(b, n);
    if (!s) return std::nullopt;
    auto [w, h] = fit(s->first, s->second);
    DecodedPixels px{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (std::size_t i = 0; i < px.rgba.size(); i += 4) std::memcpy(&px.rgba[i], b + 6, 4);
    return px;
  };
  return c;
}

class Images : public testing::Test {
 protected:
  void SetUp() override {
    pictureCodec() = fakeCodec();
    imageCache().clear();
    imageCache().clearLiveImages();
    imageCache().setMaxBytes(ImageCache::kDefaultMaxBytes);
    dir = std::filesystem::temp_directory_path() / ("velmo-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    settle();
    imageCache().clear();
    imageCache().clearLiveImages();
    pictureCodec() = {};
    std::filesystem::remove_all(dir);
  }
  std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto p = (dir / name).string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }
  // Until no decode is under way and their answers are in.
  static void settle() {
    velmo::rt::pumpUntil([] { return imageCache().pendingImages() == 0; }, 10s);
    velmo::rt::drainPosted();
  }
  std::filesystem::path dir;
};

TEST_F(Images, ADecodeLandsOnTheInterfaceThreadAndTheNextResolveComesFromTheCache) {
  auto src = std::make_shared<FileImage>(file("a.px", fakePicture(400, 200, 0xFF0000FF)), 100);
  auto stream = imageCache().resolve(src);
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->frame());
  EXPECT_EQ(imageCache().pendingImages(), 1);
  int told = 0;
  bool wasSync = true;
  auto token = stream->listen({[&](const FramePtr&, bool sync) { ++told, wasSync = sync; }, nullptr});
  settle();
  ASSERT_EQ(told, 1);
  EXPECT_FALSE(wasSync);
  // Decoded at the asked width, the height following; never enlarged.
  EXPECT_EQ(stream->frame()->width(), 100);
  EXPECT_EQ(stream->frame()->height(), 50);
  EXPECT_EQ(imageCache().entries(), 1);
  EXPECT_EQ(imageCache().bytes(), 100 * 50 * 4);

  // An equal source shares the frame; a new listener is told at once.
  const auto before = imageCache().decodesStarted();
  auto again = imageCache().resolve(std::make_shared<FileImage>(src->path(), 100));
  bool sync = false;
  auto t2 = again->listen({[&](const FramePtr&, bool s) { sync = s; }, nullptr});
  EXPECT_TRUE(sync);
  EXPECT_EQ(imageCache().decodesStarted(), before);
  EXPECT_EQ(again->frame(), stream->frame());

  auto small = imageCache().resolve(std::make_shared<FileImage>(file("s.px", fakePicture(40, 20, 0xFF)), 100));
  settle();
  EXPECT_EQ(small->frame()->width(), 40);
}

TEST_F(Images, TheByteLimitPutsTheLeastRecentlyUsedOutAndEvictionTakesOneKey) {
  imageCache().setMaxBytes(3 * 10 * 10 * 4);
  std::vector<SourcePtr> srcs;
  for (int i = 0; i < 3; ++i) {
    srcs.push_back(std::make_shared<FileImage>(file(std::to_string(i), fakePicture(10, 10, 0xFF)), 10));
    imageCache().resolve(srcs.back());
    settle();
  }
  EXPECT_EQ(imageCache().entries(), 3);
  ASSERT_TRUE(imageCache().peek(srcs[0]->key()));  // 0 is now the most recent
  srcs.push_back(std::make_shared<FileImage>(file("3", fakePicture(10, 10, 0xFF)), 10));
  imageCache().resolve(srcs.back());
  settle();
  EXPECT_EQ(imageCache().entries(), 3);
  EXPECT_TRUE(imageCache().peek(srcs[0]->key()));
  EXPECT_FALSE(imageCache().peek(srcs[1]->key()));
  EXPECT_LE(imageCache().bytes(), imageCache().maxBytes());

  EXPECT_TRUE(imageCache().evict(srcs[3]->key()));
  EXPECT_FALSE(imageCache().peek(srcs[3]->key()));
  EXPECT_EQ(imageCache().bytes(), 2 * 10 * 10 * 4);
}

TEST_F(Images, EmptiedWhileADecodeRunsNothingIsKeptAndWithNoRoomNothingIsStored) {
  auto src = std::make_shared<FileImage>(file("a", fakePicture(50, 50, 0xFF)), 50);
  auto stream = imageCache().resolve(src);
  imageCache().clear();
  imageCache().setMaxBytes(0);
  settle();
  EXPECT_EQ(imageCache().bytes(), 0);
  EXPECT_EQ(imageCache().entries(), 0);
  EXPECT_FALSE(stream->frame()) << "a frame decoded before the cache was emptied is dropped";

  imageCache().clearLiveImages();
  auto later = imageCache().resolve(src);
  settle();
  EXPECT_TRUE(later->frame()) << "still decoded for whoever draws it";
  EXPECT_EQ(imageCache().bytes(), 0) << "but not kept with a limit of 0";
}

TEST_F(Images, LiveImagesAreTheStreamsStillHeldAndBytesSourcesAreTheirOwnByIdentity) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(fakePicture(300, 100, 0xFF));
  auto a = std::make_shared<MemoryImage>(bytes, MemoryImage::Side::height, 50);
  auto b = std::make_shared<MemoryImage>(bytes, MemoryImage::Side::height, 50);
  EXPECT_NE(a->key(), b->key());
  auto s = imageCache().resolve(a);
  EXPECT_EQ(imageCache().liveImages(), 1);
  settle();
  EXPECT_EQ(s->frame()->height(), 50);
  EXPECT_EQ(s->frame()->width(), 150);
  s.reset();
  EXPECT_EQ(imageCache().liveImages(), 0);
}

TEST_F(Images, ABadFileOrMissingFileFailsTheStreamWithAReason) {
  for (const std::string& path : {file("bad", {1, 2, 3}), (dir / "missing").string()}) {
    auto s = imageCache().resolve(std::make_shared<FileImage>(path, 10));
    std::string why;
    auto t = s->listen({nullptr, [&](const std::string& e) { why = e; }});
    settle();
    EXPECT_FALSE(why.empty()) << path;
    EXPECT_FALSE(s->frame());
  }
  EXPECT_EQ(imageCache().entries(), 0);
}

// ---- the element ------------------------------------------------------------------------------------

TEST_F(Images, TheElementDrawsEachFitKeepsTheOldFrameAndIsReadAsAnImage) {
  // A 200 x 100 red picture in 100 x 100 boxes on white.
  const auto red = file("red", fakePicture(200, 100, 0xFF0000FF));
  HeadlessHost host({300, 100});
  auto row = [&](SourcePtr src) {
    std::vector<El> kids;
    for (BoxFit fit : {BoxFit::contain, BoxFit::cover, BoxFit::fill}) {
      kids.push_back(sizedBox(100, 100, make<Image>({.source = src, .fit = fit, .label = "Red picture"})));
    }
    return coloredBox(Color(0xFFFFFFFF), Row({.children = std::move(kids)}));
  };
  host.setRoot(row(std::make_shared<FileImage>(red, 200)));
  host.frame();
  EXPECT_EQ(host.pixel(50, 50), Color(0xFFFFFFFF)) << "nothing until decoded";
  settle();
  host.frame();
  // contain: a band in the middle; cover and fill: the whole box.
  EXPECT_EQ(host.pixel(50, 50), Color(0xFFFF0000));
  EXPECT_EQ(host.pixel(50, 10), Color(0xFFFFFFFF));
  EXPECT_EQ(host.pixel(150, 10), Color(0xFFFF0000));
  EXPECT_EQ(host.pixel(250, 10), Color(0xFFFF0000));

  using namespace velmo::ui::a11y;
  auto tree = semanticsTree(host.view());
  int images = 0;
  std::function<void(const std::vector<SemanticsNode>&)> walk = [&](const std::vector<SemanticsNode>& ns) {
    for (auto& n : ns) {
      if (n.role == Role::image && n.name == "Red picture") ++images;
      walk(n.children);
    }
  };
  walk(tree);
  EXPECT_EQ(images, 3);

  // Another source: the red frame stays until the blue one is there.
  host.setRoot(row(std::make_shared<FileImage>(file("blue", fakePicture(200, 100, 0x0000FFFF)), 200)));
  host.frame();
  EXPECT_EQ(host.pixel(150, 50), Color(0xFFFF0000));
  settle();
  host.frame();
  EXPECT_EQ(host.pixel(150, 50), Color(0xFF0000FF));
}

TEST_F(Images, TheFrameBuilderHearsWhetherTheFrameCameFromTheCacheAndErrorsGetTheirView) {
  const auto red = file("red", fakePicture(20, 20, 0xFF0000FF));
  std::vector<ImageShowing> seen;
  auto image = [&](const std::string& path) {
    return sizedBox(20, 20, make<Image>({.source = std::make_shared<FileImage>(path, 20),
                                         .frameBuilder =
                                             [&](BuildContext&, El child, ImageShowing s) {
                                               seen.push_back(s);
                                               return child;
                                             },
                                         .errorBuilder = [](BuildContext&, const std::string&) {
                                           return coloredBox(Color(0xFF00FF00));
                                         }}));
  };
  {
    HeadlessHost host({20, 20});
    host.setRoot(image(red));
    host.frame();
    settle();
    host.frame();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_FALSE(seen.front().shown);
    EXPECT_TRUE(seen.back().shown);
    EXPECT_FALSE(seen.back().synchronous);
  }
  seen.clear();
  {
    HeadlessHost host({20, 20});
    host.setRoot(image(red));
    host.frame();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().shown);
    EXPECT_TRUE(seen.front().synchronous);
  }
  HeadlessHost host({20, 20});
  host.setRoot(image(file("bad", {0})));
  host.frame();
  settle();
  host.frame();
  EXPECT_EQ(host.pixel(10, 10), Color(0xFF00FF00));
}

// A frame w × h: its left half red, its right half blue.
FramePtr halvesFrame(int w, int h) {
  DecodedPixels px{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px.rgba[(std::size_t(y) * w + x) * 4];
      const bool left = x < w / 2;
      p[0] = left ? 0xFF : 0;
      p[2] = left ? 0 : 0xFF;
      p[3] = 0xFF;
    }
  }
  return frameOfPixels(px);
}

TEST_F(Images, AKeptShrunkCopyDrawsAsTheFrameDoesAndIsRemadeOnlyOutsideItsStep) {
  const FramePtr frame = halvesFrame(400, 200);
  GlobalKey key;
  auto tree = [&](BoxFit fit, bool keep, double scale) {
    El raw = keyed(Key(key), make<RawImage>({.frame = frame, .fit = fit, .keepShrunk = keep}));
    return coloredBox(Color(0xFFFFFFFF), center(Transform::scale(scale, sizedBox(100, 100, std::move(raw)))));
  };
  auto shrunk = [&]() { return static_cast<RenderRawImage*>(key.currentContext()->renderObject())->shrunkSize(); };

  // Drawn from the copy or from the frame, the picture is the same (the halves'
  // edge may blend a little differently), with the cover's crop in place.
  struct FitCase {
    BoxFit fit;
    std::pair<int, int> copy;  // the frame at the shrink it is drawn at
  };
  for (const FitCase& c : {FitCase{BoxFit::contain, {100, 50}}, FitCase{BoxFit::cover, {200, 100}},
                           FitCase{BoxFit::fill, {100, 100}}}) {
    SCOPED_TRACE(int(c.fit));
    HeadlessHost direct({200, 200}), kept({200, 200});
    direct.setRoot(tree(c.fit, false, 1));
    direct.frame();
    kept.setRoot(tree(c.fit, true, 1));
    kept.frame();
    ASSERT_EQ(shrunk(), c.copy);
    const ImageDiff d = compareImages(direct.surface(), kept.surface(), 16);
    EXPECT_TRUE(d.sizeMatches);
    EXPECT_LE(d.fraction(), 0.005) << d.differing << " pixels differ, by up to " << d.maxDelta;
  }

  // Scaled on the device: a little smaller keeps the copy, much smaller or
  // larger makes a new one, and at the frame's own size there is none.
  HeadlessHost host({200, 200});
  struct ScaleCase {
    double scale;
    std::optional<std::pair<int, int>> copy;
  };
  for (const ScaleCase& c : {ScaleCase{1, std::pair{100, 50}}, ScaleCase{0.8, std::pair{100, 50}},
                             ScaleCase{0.5, std::pair{50, 25}}, ScaleCase{1.5, std::pair{150, 75}},
                             ScaleCase{1.2, std::pair{150, 75}}, ScaleCase{4, std::nullopt},
                             ScaleCase{1, std::pair{100, 50}}}) {
    SCOPED_TRACE(c.scale);
    host.setRoot(tree(BoxFit::contain, true, c.scale));
    host.frame();
    EXPECT_EQ(shrunk(), c.copy);
  }
  // Turned off, the copy goes.
  host.setRoot(tree(BoxFit::contain, false, 1));
  host.frame();
  EXPECT_EQ(shrunk(), std::nullopt);
}

}  // namespace images_test
