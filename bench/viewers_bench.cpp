// The full-screen viewers at 1280 × 720 over cached pictures: a frame of the
// album's animated page move and a frame of a drag to dismiss (goal 8 ms
// each), and a pan frame of a 12-megapixel picture zoomed 2.5 times in the
// single-picture viewer (goal 4 ms). Each iteration is one frame.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "controls/album_viewer.h"
#include "controls/decode_px.h"
#include "controls/photo_viewer.h"
#include "controls/sealed_picture.h"
#include "media/picture_decode.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/headless.h"
#include "ui/images.h"
#include "ui/layout.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using namespace std::chrono_literals;

namespace {

// A JPEG of w × h with a gradient (so the encoder and decoder have real work).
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

template <class S>
S* findStateBelow(Node* n) {
  if (!n) return nullptr;
  if (auto* sn = dynamic_cast<StatefulNode*>(n)) {
    if (auto* s = dynamic_cast<S*>(sn->state())) return s;
  }
  S* found = nullptr;
  n->visitChildNodes([&](Node& c) {
    if (!found) found = findStateBelow<S>(&c);
  });
  return found;
}

// Pictures in a sealed store's media folder, the program's codec, and a
// 1280 × 720 window with a navigator; the pictures are removed at the end.
struct Rig {
  explicit Rig(std::vector<std::pair<int, int>> sizes) {
    rt::bindInterfaceThread();
    pictureCodec() = mediaPictureCodec();
    docs = std::filesystem::temp_directory_path() / ("velmo-viewers-bench-" + std::to_string(::getpid()));
    const auto media = docs / ("media" + db::WremContainer::everyday().folderSuffix());
    std::filesystem::create_directories(media);
    db::setDocumentsDir(docs.string());
    saved = pictureLinks();
    pictureLinks() = std::make_shared<BenchLinks>();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const auto jpeg = benchJpeg(sizes[i].first, sizes[i].second);
      const std::string name = "v" + std::to_string(i) + ".jpg";
      std::ofstream(media / name, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
      paths.push_back("media/" + name);
    }
    host.setRoot(heroControllerScope(
        &heroes, make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([this](BuildContext&) {
                                                return keyed(Key(opener), coloredBox(Color(0xFF101010)));
                                              })}})));
    host.settle();
  }
  ~Rig() {
    host.setRoot(sizedBox(0, 0));
    host.settle();
    pictureLinks() = saved;
    imageCache().clear();
    std::filesystem::remove_all(docs);
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      rt::pumpUntil([] { return imageCache().pendingImages() == 0; }, 60s);
      rt::drainPosted();
      host.settle();
    }
  }
  BuildContext& ctx() { return *opener.currentContext(); }

  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, 720}, 1.0};
  HeroController heroes;
  GlobalKey nav, opener;
  std::filesystem::path docs;
  std::shared_ptr<PictureLinks> saved;
  std::vector<std::string> paths;
};

// The slowest frame of a run in milliseconds of this thread's processor time
// (the goals hold for every frame; a shared machine's waits are left out).
struct Slowest {
  double began = 0;
  double ms = 0;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  }
  void start() { began = now(); }
  void stop() {
    ms = std::max(ms, now() - began);
  }
};

std::vector<AlbumItem> itemsOf(const std::vector<std::string>& paths) {
  std::vector<AlbumItem> items;
  for (const auto& p : paths) items.push_back({p, false});
  return items;
}

void BM_AlbumPageMoveFrame(benchmark::State& st) {
  Rig rig({{2400, 1600}, {1600, 2400}, {2400, 1600}, {1600, 1600}});
  auto open = openAlbum(rig.ctx(), itemsOf(rig.paths), 0);
  rig.settle();
  auto* album = findStateBelow<AlbumViewerState>(rig.host.view().rootNode());
  // Each page seen once first, so every picture is decoded before the count.
  for (int i = 0; i < 3; ++i) {
    album->step(1);
    rig.settle();
  }
  int direction = 1;
  int frames = 0;
  Slowest slowest;
  for (auto _ : st) {
    slowest.start();
    // A new step as soon as the last has run its 280 ms (18 frames of 16 ms).
    if (frames++ % 18 == 0) {
      if (album->at() == 3) direction = -1;
      if (album->at() == 0) direction = 1;
      album->step(direction);
    }
    rig.host.advance(16, 16);
    slowest.stop();
  }
  st.counters["slowest_ms"] = slowest.ms;
  st.counters["painted"] = rig.host.lastPaintStats().objectsPainted;
  album->close();
  rig.settle();
}
BENCHMARK(BM_AlbumPageMoveFrame)->Unit(benchmark::kMillisecond);

void BM_AlbumDragToDismissFrame(benchmark::State& st) {
  Rig rig({{2400, 1600}, {1600, 2400}});
  auto open = openAlbum(rig.ctx(), itemsOf(rig.paths), 0);
  rig.settle();
  auto* album = findStateBelow<AlbumViewerState>(rig.host.view().rootNode());
  album->step(1);
  rig.settle();
  album->step(-1);
  rig.settle();
  // A finger down in the middle and moved up and down between 0 and 100 px.
  Offset at{640, 300};
  rig.host.pointerDown(at, 1, PointerDevice::touch);
  double dy = 4;
  Slowest slowest;
  for (auto _ : st) {
    slowest.start();
    if (at.dy > 400) dy = -4;
    if (at.dy < 310) dy = 4;
    at.dy += dy;
    rig.host.pointerMove(at, 1, PointerDevice::touch);
    rig.host.advance(16, 16);
    slowest.stop();
  }
  st.counters["slowest_ms"] = slowest.ms;
  st.counters["offset"] = album->drag().offset;
  rig.host.pointerCancel(at, 1, PointerDevice::touch);
  rig.settle();
  album->close();
  rig.settle();
}
BENCHMARK(BM_AlbumDragToDismissFrame)->Unit(benchmark::kMillisecond);

void BM_ZoomedTwelveMegapixelPanFrame(benchmark::State& st) {
  Rig rig({{4000, 3000}});
  auto open = openPhoto(rig.ctx(), rig.paths[0]);
  rig.settle();
  auto* viewer = findStateBelow<PhotoViewerState>(rig.host.view().rootNode());
  // A double click in the middle zooms 2.5 times about it, as a person would.
  rig.host.tap({640, 360});
  rig.host.advance(60, 16);
  rig.host.tap({640, 360});
  rig.settle();
  // A mouse drag to and fro across the zoomed picture.
  Offset at{640, 360};
  rig.host.pointerDown(at);
  double dx = 6;
  const int paintsBefore = rig.host.paintsDone();
  double least = 1e9, most = -1e9;
  Slowest slowest;
  for (auto _ : st) {
    slowest.start();
    if (at.dx > 900) dx = -6;
    if (at.dx < 380) dx = 6;
    at.dx += dx;
    rig.host.pointerMove(at);
    rig.host.pump();
    const double x = viewer->matrix().value().x0;
    least = std::min(least, x);
    most = std::max(most, x);
    slowest.stop();
  }
  st.counters["slowest_ms"] = slowest.ms;
  st.counters["scale"] = maxAxisScale(viewer->matrix().value());
  // How far the picture went and the share of moves that painted a frame.
  st.counters["panned"] = most - least;
  st.counters["painted"] = double(rig.host.paintsDone() - paintsBefore) / double(st.iterations());
  rig.host.pointerUp(at);
  rig.settle();
  viewer->close();
  rig.settle();
}
BENCHMARK(BM_ZoomedTwelveMegapixelPanFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
