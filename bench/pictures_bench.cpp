// Stored pictures: decoding a 12-megapixel JPEG for a 460 px wide box (the
// work one decode does on its worker: the media decoder at the asked width and
// the frame made of it), goal 60 ms; and a 1280 × 720 frame of a page with
// twenty stored pictures already in the cache (laid out and painted again),
// goal 8 ms.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "controls/decode_px.h"
#include "controls/sealed_picture.h"
#include "media/picture_decode.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/images.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using namespace std::chrono_literals;

namespace {

PictureCodec benchCodec() {
  PictureCodec c;
  c.decode = [](const std::uint8_t* b, std::size_t n, const PictureCodec::Fit& fit) -> std::optional<DecodedPixels> {
    auto d = media::decodePicture(b, n, [&](media::PictureSize s) {
      auto [w, h] = fit(s.width, s.height);
      return media::PictureSize{w, h};
    });
    if (!d) return std::nullopt;
    return DecodedPixels{d->width, d->height, std::move(d->rgba)};
  };
  return c;
}

// A JPEG of w × h with a gradient (so the encoder has real work).
std::vector<std::uint8_t> benchJpeg(int w, int h) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      guchar* p = px + y * stride + x * 3;
      p[0] = guchar(x * 255 / w);
      p[1] = guchar(y * 255 / h);
      p[2] = guchar((x ^ y) & 0xFF);
    }
  }
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &len, "jpeg", nullptr, "quality", "90", nullptr);
  g_object_unref(pb);
  std::vector<std::uint8_t> out(buf, buf + len);
  g_free(buf);
  return out;
}

void BM_DecodeTwelveMegapixelJpegFor460(benchmark::State& st) {
  pictureCodec() = benchCodec();
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(benchJpeg(4000, 3000));
  for (auto _ : st) {
    MemoryImage src(bytes, MemoryImage::Side::width, 460);
    FramePtr f = src.loader()();
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_DecodeTwelveMegapixelJpegFor460)->Unit(benchmark::kMillisecond);

class BenchLinks final : public PictureLinks {
 public:
  rt::ValueNotifier<bool>& shut() override { return shut_; }
  std::optional<PictureBlur> blurNow(const std::string&) override { return std::nullopt; }
  void makeBlurSoon(const std::string&) override {}
  void traceDecode(const std::string&, const std::optional<std::string>&) override {}
  std::optional<db::WremContainer> container() override { return db::WremContainer::everyday(); }
  bool coming(const std::string&) override { return false; }
  rt::Notifier& comingChanged() override { return coming_; }
  El arriving() override { return sizedBox(0, 0); }

 private:
  rt::ValueNotifier<bool> shut_{false};
  rt::Notifier coming_;
};

void BM_PageOfTwentyCachedPictures(benchmark::State& st) {
  rt::bindInterfaceThread();
  pictureCodec() = benchCodec();
  const auto docs = std::filesystem::temp_directory_path() / ("velmo-pictures-bench-" + std::to_string(::getpid()));
  const auto media = docs / ("media" + db::WremContainer::everyday().folderSuffix());
  std::filesystem::create_directories(media);
  db::setDocumentsDir(docs.string());
  auto saved = pictureLinks();
  pictureLinks() = std::make_shared<BenchLinks>();
  const auto jpeg = benchJpeg(1200, 900);
  std::vector<El> tiles;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    std::ofstream(media / name, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    const std::string stored = "media/" + name;
    tiles.push_back(sizedBox(240, 170, make<SealedPicture>({.path = stored,
                                                             .image = mediaImage(*storedPicturePath(stored), 240),
                                                             .label = "Photo"})));
  }
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(make<Wrap>({.spacing = 8, .runSpacing = 8, .children = tiles}));
  host.pump();
  rt::pumpUntil([] { return imageCache().pendingImages() == 0; }, 30s);
  rt::drainPosted();
  host.settle();
  bool narrow = false;
  for (auto _ : st) {
    narrow = !narrow;
    host.resize({narrow ? 1279.0 : 1280.0, 720}, 1.0);
    host.pump();
  }
  st.counters["painted"] = host.lastPaintStats().objectsPainted;
  pictureLinks() = saved;
  imageCache().clear();
  std::filesystem::remove_all(docs);
}
BENCHMARK(BM_PageOfTwentyCachedPictures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
