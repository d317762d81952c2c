// The blur store: made once through the queue (no duplicates), stale work
// dropped after a stop, nothing while pictures are shut, nothing stored for a
// file deleted meanwhile, the sibling written through the sealed layer, a
// locked area not remembered, and the cap on every insertion.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/blur_store.h"
#include "runtime/loop.h"
#include "vault/pictures.h"

namespace velmo::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small PNG of a colour gradient.
Bytes pngPicture(int w, int h) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      guchar* p = px + y * stride + x * 3;
      p[0] = static_cast<guchar>(255 * x / w);
      p[1] = static_cast<guchar>(255 * y / h);
      p[2] = 80;
    }
  gchar* buf = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &size, "png", nullptr, nullptr);
  Bytes out(buf, buf + size);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

// The sealed layer as a map: paths under "/sealed/" are sealed, "/sealed/k2/"
// has no key.
class FakeBlurFiles final : public BlurFiles {
 public:
  std::map<std::string, Bytes> files;
  std::vector<std::string> writes;
  int reads = 0;
  bool failWrites = false;

  bool sealedAt(const std::string& path) override { return path.starts_with("/sealed/"); }
  bool exists(const std::string& path) override { return files.count(path) > 0; }
  BlurFileRead read(const std::string& path, std::optional<std::size_t> maxBytes) override {
    ++reads;
    if (path.starts_with("/sealed/k2/")) return {std::nullopt, true};
    auto it = files.find(path);
    if (it == files.end()) return {};
    Bytes b = it->second;
    if (maxBytes && b.size() > *maxBytes) b.resize(*maxBytes);
    return {b, false};
  }
  void write(const std::string& path, std::span<const std::uint8_t> bytes) override {
    if (failWrites) throw std::runtime_error("disk full");
    writes.push_back(path);
    files[path] = Bytes(bytes.begin(), bytes.end());
  }
};

class BlurStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetBlurStore();
    vault::picturesShut().setValue(false);
    fake_ = std::make_shared<FakeBlurFiles>();
    blurFiles() = fake_;
  }
  void TearDown() override {
    resetBlurStore();
    blurFiles().reset();
    vault::picturesShut().setValue(false);
  }
  void drain() {
    ASSERT_TRUE(rt::pumpUntil([] { return !blursDraining() && blursQueued() == 0; }, std::chrono::seconds(30)));
  }
  std::shared_ptr<FakeBlurFiles> fake_;
};

TEST_F(BlurStoreTest, QueueMakesEachBlurOnceAndSealsTheSibling) {
  const Bytes png = pngPicture(40, 30);
  fake_->files["/sealed/a.png"] = png;
  fake_->files["/sealed/b.png"] = png;
  fake_->files["/plain/c.png"] = png;
  makeBlurSoon("/sealed/a.png");
  makeBlurSoon("/sealed/a.png");  // already queued
  makeBlurSoon("/sealed/b.png");
  makeBlurSoon("/plain/c.png");   // outside the sealed areas
  drain();
  EXPECT_EQ(fake_->writes, (std::vector<std::string>{"/sealed/a.png.blur", "/sealed/b.png.blur"}));
  const BlurRef a = blurNow("/sealed/a.png");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width(), 40);
  EXPECT_EQ(a->height(), 30);
  EXPECT_EQ(a->componentColumns(), 6);
  EXPECT_EQ(a->componentRows(), 5);
  EXPECT_EQ(PhotoBlur::decode(fake_->files["/sealed/a.png.blur"]), *a) << "the sibling holds the blur itself";
  EXPECT_FALSE(blurNow("/plain/c.png"));

  // A path with a blur in memory is not queued again.
  makeBlurSoon("/sealed/a.png");
  EXPECT_EQ(blursQueued(), 0u);
  drain();
  EXPECT_EQ(fake_->writes.size(), 2u);

  // A later run reads the sibling instead of making the blur again.
  forgetBlurs();
  EXPECT_TRUE(a->coefficients().empty() || a->coefficients()[0] == 0.0f) << "forgotten blurs are wiped";
  const BlurRef again = blurNow("/sealed/a.png");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->width(), 40);
}

TEST_F(BlurStoreTest, StaleShutAndDeletedWorkStoresNothing) {
  fake_->files["/sealed/a.png"] = pngPicture(20, 20);

  // Stopped while decoding: not remembered, no sibling.
  rt::Task<BlurRef> work = makeBlur("/sealed/a.png", std::nullopt, blurGeneration());
  stopBlurs();
  EXPECT_FALSE(rt::waitFor(work));
  EXPECT_FALSE(blurNow("/sealed/a.png"));
  EXPECT_TRUE(fake_->writes.empty());
  // An older generation is stale from the start.
  EXPECT_FALSE(rt::waitFor(makeBlur("/sealed/a.png", std::nullopt, blurGeneration() - 1)));

  // Deleted while decoding: no sibling.
  work = makeBlur("/sealed/a.png", std::nullopt, blurGeneration());
  fake_->files.erase("/sealed/a.png");
  EXPECT_FALSE(rt::waitFor(work));
  EXPECT_TRUE(fake_->writes.empty());

  // Shut: nothing is queued, nothing answers.
  fake_->files["/sealed/b.png"] = pngPicture(20, 20);
  ASSERT_TRUE(rt::waitFor(makeBlur("/sealed/b.png", std::nullopt, blurGeneration())));
  vault::picturesShut().setValue(true);
  EXPECT_FALSE(blurNow("/sealed/b.png"));
  fake_->files["/sealed/c.png"] = pngPicture(20, 20);
  makeBlurSoon("/sealed/c.png");
  EXPECT_EQ(blursQueued(), 0u);
  EXPECT_FALSE(rt::waitFor(makeBlur("/sealed/c.png", std::nullopt, blurGeneration())));
  vault::picturesShut().setValue(false);
  EXPECT_TRUE(blurNow("/sealed/b.png"));
}

TEST_F(BlurStoreTest, MissesLockedAreasAndFailures) {
  // Not a picture, a damaged picture and a damaged sibling: none.
  fake_->files["/sealed/notes.txt"] = Bytes{'h', 'e', 'l', 'l', 'o'};
  Bytes cut = pngPicture(20, 20);
  cut.resize(40);
  fake_->files["/sealed/cut.png"] = cut;
  fake_->files["/sealed/odd.png"] = pngPicture(8, 8);
  fake_->files["/sealed/odd.png.blur"] = Bytes(114, 1);
  for (const char* path : {"/sealed/notes.txt", "/sealed/cut.png"})
    EXPECT_FALSE(rt::waitFor(makeBlur(path, std::nullopt, blurGeneration()))) << path;
  EXPECT_FALSE(blurNow("/sealed/odd.png"));
  const int reads = fake_->reads;
  EXPECT_FALSE(blurNow("/sealed/odd.png"));
  EXPECT_EQ(fake_->reads, reads) << "a miss is remembered";

  // A locked area is read again next time.
  fake_->files["/sealed/k2/a.png"] = pngPicture(8, 8);
  fake_->files["/sealed/k2/a.png.blur"] = Bytes(115, 0);
  EXPECT_FALSE(blurNow("/sealed/k2/a.png"));
  EXPECT_FALSE(blurNow("/sealed/k2/a.png"));
  EXPECT_EQ(fake_->reads, reads + 2) << "a locked area is not remembered";

  // A failed write ends the call with its error and remembers nothing.
  fake_->failWrites = true;
  fake_->files["/sealed/w.png"] = pngPicture(8, 8);
  EXPECT_THROW(rt::waitFor(makeBlur("/sealed/w.png", std::nullopt, blurGeneration())), std::runtime_error);
  EXPECT_FALSE(blurNow("/sealed/w.png"));
  // The queue goes on after a failure.
  fake_->files["/sealed/x.png"] = pngPicture(8, 8);
  makeBlurSoon("/sealed/w.png");
  makeBlurSoon("/sealed/x.png");
  fake_->failWrites = false;
  drain();
  EXPECT_TRUE(blurNow("/sealed/x.png"));

  // Without the sealed layer nothing is made or read.
  blurFiles().reset();
  EXPECT_FALSE(blurSealedAt("/sealed/x.png"));
  EXPECT_FALSE(rt::waitFor(makeBlur("/sealed/a.png", pngPicture(8, 8), blurGeneration())));
}

TEST_F(BlurStoreTest, EveryInsertionKeepsTheCap) {
  // Made blurs count against the cap just as read ones do.
  const Bytes png = pngPicture(8, 8);
  for (std::size_t k = 0; k < kBlursKept + 5; ++k) {
    const std::string path = "/sealed/p" + std::to_string(k) + ".png";
    fake_->files[path] = png;
    ASSERT_TRUE(rt::waitFor(makeBlur(path, png, blurGeneration()))) << k;
    ASSERT_LE(blursInMemory(), kBlursKept);
  }
  EXPECT_EQ(blursInMemory(), kBlursKept);
  // The oldest went first; its sibling still answers.
  const int reads = fake_->reads;
  EXPECT_TRUE(blurNow("/sealed/p0.png"));
  EXPECT_EQ(fake_->reads, reads + 1);
  EXPECT_EQ(blursInMemory(), kBlursKept);

  forgetBlurOf("/sealed/p600.png");
  EXPECT_EQ(blursInMemory(), kBlursKept - 1);
}

// Screens without a picture cache, for shutting the pictures.
class BareScreens final : public vault::PictureScreens {
 public:
  vault::PictureCache* cache() override { return nullptr; }
  void forgetVideoFrames() override {}
  void stopBlurs() override {}
  void forgetBlurs() override {}
  void afterNextFrame(std::function<void()>) override {}
};

TEST_F(BlurStoreTest, ShuttingThePicturesStopsAndWipes) {
  vault::pictureHooks().stopBlurs = [] { stopBlurs(); };
  vault::pictureHooks().forgetBlurs = [] { forgetBlurs(); };
  const Bytes png = pngPicture(16, 16);
  fake_->files["/sealed/a.png"] = png;
  fake_->files["/sealed/b.png"] = png;
  const BlurRef a = rt::waitFor(makeBlur("/sealed/a.png", std::nullopt, blurGeneration()));
  ASSERT_TRUE(a);
  rt::Task<BlurRef> under = makeBlur("/sealed/b.png", std::nullopt, blurGeneration());
  const auto before = blurGeneration();

  vault::shutPictures(std::make_shared<BareScreens>());
  EXPECT_EQ(blurGeneration(), before + 1);
  EXPECT_EQ(blursInMemory(), 0u);
  EXPECT_TRUE(std::all_of(a->coefficients().begin(), a->coefficients().end(), [](float v) { return v == 0.0f; }));
  EXPECT_FALSE(rt::waitFor(under));
  EXPECT_EQ(fake_->writes, std::vector<std::string>{"/sealed/a.png.blur"});
  vault::pictureHooks().stopBlurs = nullptr;
  vault::pictureHooks().forgetBlurs = nullptr;
}

}  // namespace
}  // namespace velmo::media
