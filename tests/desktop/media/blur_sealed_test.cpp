// The blur placeholders over the real sealed layer, wired as the desktop start
// wires them: the sealed areas tell which paths may hold a blur, the filing's
// request makes one beside a received picture as a sealed ".blur" sibling, a
// locked area is read as nothing and not remembered, and shredding the picture
// takes its blur out of memory and its sibling off the disk.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "app/blur_files.h"
#include "app/db/container.h"
#include "app/media_ports.h"
#include "desktop/desk_start.h"
#include "media/blur_store.h"
#include "media/save_open.h"
#include "runtime/loop.h"
#include "tests/desktop/sealed_fixture.h"
#include "vault/pictures.h"
#include "vault/shredder.h"

namespace velmo::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pngPicture(int w, int h) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      guchar* p = px + y * stride + x * 3;
      p[0] = static_cast<guchar>(255 * x / w);
      p[1] = static_cast<guchar>(255 * y / h);
      p[2] = 120;
    }
  gchar* buf = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &size, "png", nullptr, nullptr);
  Bytes out(buf, buf + size);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

// The first bytes of a file as stored on disk.
std::string storedHead(const std::string& path) {
  const Bytes b = testing::rawRead(path);
  return std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, b.size())));
}

class SealedBlurs : public ::testing::Test {
 protected:
  void SetUp() override {
    media::resetBlurStore();
    vault::picturesShut().setValue(false);
    db::setDocumentsDir(sealed_.docs);
    sealed_.areas->putKey("", key_);
    rt::setProcessFileSystem(sealed_.io);
    app::installBlurStore();
    tellSealedPlaces(sealed_.areas);
  }
  void TearDown() override {
    media::resetBlurStore();
    tellSealedPlaces(nullptr);
    media::blurFiles().reset();
    vault::forgetBlurHook() = nullptr;
    rt::setProcessFileSystem(nullptr);
  }
  void drain() {
    ASSERT_TRUE(rt::pumpUntil([] { return !media::blursDraining() && media::blursQueued() == 0; },
                              std::chrono::seconds(30)));
  }
  testing::SealedFixture sealed_;
  rt::SecureBytes key_ = rt::randomSecret(32);
};

TEST_F(SealedBlurs, TheSealedAreasTellWhereABlurMayBeKept) {
  struct Case {
    std::string path;
    bool sealed;
  };
  const Case cases[] = {
      {sealed_.media("in_1.jpg"), true},
      {sealed_.docs + "/media_k3/in_2.jpg", true},  // sealed, even while its key is away
      {sealed_.docs + "/media/fetch/in_3.jpg", false},
      {sealed_.docs + "/media/held/in_4.jpg", false},
      {sealed_.support + "/translate/x.png", false},
      {sealed_.runtime + "/x.png", false},
      {"/elsewhere/media/x.png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(media::blurSealedAt(c.path), c.sealed) << c.path;
  // Until the desktop tells, no path is sealed.
  tellSealedPlaces(nullptr);
  EXPECT_FALSE(media::blurSealedAt(sealed_.media("in_1.jpg")));
}

TEST_F(SealedBlurs, AReceivedPictureGetsASealedSiblingAndShreddingForgetsIt) {
  const std::string path = rt::waitFor(media::saveMediaBytes(pngPicture(48, 32), db::WremContainer::everyday()));
  ASSERT_EQ(rt::dirName(path), sealed_.docs + "/media");
  ASSERT_EQ(storedHead(path), "VELM") << "the picture itself is stored sealed";

  // The filing's request, as after an arrival.
  auto filing = app::sliceFilingMedia(nullptr);
  filing->makeBlurSoon(path, nullptr);
  drain();
  ASSERT_EQ(media::blursInMemory(), 1u);
  const media::BlurRef blur = media::blurNow(path);
  ASSERT_TRUE(blur);
  EXPECT_EQ(blur->width(), 48);
  EXPECT_EQ(blur->height(), 32);

  // The sibling is sealed on disk and reads back through the layer as the blur.
  const std::string sibling = path + media::kBlurSuffix;
  EXPECT_EQ(storedHead(sibling), "VELM");
  EXPECT_EQ(media::PhotoBlur::decode(rt::file(sibling)->readAsBytes()), *blur);
  const media::PhotoBlur made = *blur;  // the one in memory is wiped when forgotten

  // With the area's key away the sibling is not read, and the miss is not
  // remembered: once the key is back the blur is there again.
  media::forgetBlurs();
  ASSERT_TRUE(sealed_.areas->removeKey(""));
  EXPECT_FALSE(media::blurNow(path));
  EXPECT_EQ(media::blursInMemory(), 0u);
  sealed_.areas->putKey("", key_);
  const media::BlurRef again = media::blurNow(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, made);
  EXPECT_EQ(media::blursInMemory(), 1u);

  // Shredding the picture takes the blur out of memory and the sibling off the disk.
  rt::waitFor(vault::shredFile(path));
  rt::drainPosted();
  EXPECT_EQ(media::blursInMemory(), 0u);
  EXPECT_TRUE(again->coefficients().empty() || again->coefficients()[0] == 0.0f) << "the forgotten blur is wiped";
  EXPECT_FALSE(testing::rawExists(path));
  EXPECT_FALSE(testing::rawExists(sibling));
  EXPECT_FALSE(media::blurNow(path));
}

TEST_F(SealedBlurs, NothingIsMadeOutsideTheSealedAreas) {
  rt::plainFileSystem()->directory(sealed_.docs + "/media/fetch")->create(true);
  const std::string fetched = sealed_.docs + "/media/fetch/in_5.png";
  rt::file(fetched)->writeAsBytes(pngPicture(16, 16), rt::FileMode::write, true);
  media::makeBlurSoon(fetched);
  drain();
  EXPECT_EQ(media::blursInMemory(), 0u);
  EXPECT_FALSE(testing::rawExists(fetched + media::kBlurSuffix));
}

}  // namespace
}  // namespace velmo::desktop
