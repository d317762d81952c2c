// Placeholders and albums: painting a blur mesh of 25 × 25 vertices (24 × 24
// cells, 1,152 triangles) into a 360 × 270 box, fitted by contain and by
// cover (goal: below 2 ms); a placeholder from a
// photo-like 12-megapixel JPEG made by the outside encoders, its thumbnail
// decode, transform and stored form (goal: below 40 ms); the album planner
// over 25 picks and the grids of a page of 200 albums of 1 to 7 items
// (reported).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/blur_painter.h"
#include "media/albums.h"
#include "media/photo_blur.h"
#include "runtime/files.h"
#include "ui/paint.h"

using namespace velmo;

namespace {

std::shared_ptr<const controls::BlurMesh> mesh25() {
  auto m = std::make_shared<controls::BlurMesh>();
  m->width = 4000;
  m->height = 3000;
  m->cols = 24;
  m->rows = 24;
  for (int y = 0; y <= m->rows; ++y) {
    for (int x = 0; x <= m->cols; ++x) {
      const std::uint32_t r = 40 + 8 * x, g = 30 + 7 * y, b = 200 - 5 * (x + y) / 2;
      m->colors.push_back(0xFF000000u | (r << 16) | (g << 8) | b);
    }
  }
  return m;
}

void paintMesh(benchmark::State& st, ui::BoxFit fit) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 360, 270);
  cairo_t* cr = cairo_create(s);
  controls::BlurPainter painter(mesh25(), fit);
  for (auto _ : st) {
    ui::Canvas canvas(cr);
    painter.paint(canvas, ui::Size{360, 270});
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

void BM_PaintBlurMeshContain(benchmark::State& st) { paintMesh(st, ui::BoxFit::contain); }
BENCHMARK(BM_PaintBlurMeshContain)->Unit(benchmark::kMicrosecond);
void BM_PaintBlurMeshCover(benchmark::State& st) { paintMesh(st, ui::BoxFit::cover); }
BENCHMARK(BM_PaintBlurMeshCover)->Unit(benchmark::kMicrosecond);

// A photo-like 12-megapixel JPEG (fractal noise, so the encoder and the
// decoder have a real photo's work), made once.
const std::vector<std::uint8_t>& photoJpeg() {
  static const std::vector<std::uint8_t> bytes = [] {
    const std::string p = "/tmp/velmo-photos-bench-" + std::to_string(::getpid()) + ".jpg";
    const std::string cmd =
        "convert -size 4000x3000 plasma:fractal -seed 11 -blur 0x1 ppm:- | cjpeg -quality 90 > " + p;
    if (std::system(cmd.c_str()) != 0) return std::vector<std::uint8_t>();
    auto all = rt::file(p)->readAsBytes();
    ::unlink(p.c_str());
    return all;
  }();
  return bytes;
}

void BM_PlaceholderOfPhotoLikeTwelveMegapixelJpeg(benchmark::State& st) {
  const auto& jpeg = photoJpeg();
  if (jpeg.empty()) {
    st.SkipWithError("no encoder to make the picture");
    return;
  }
  for (auto _ : st) {
    auto blur = media::blurOfPictureHere(jpeg);
    if (!blur) st.SkipWithError("no placeholder");
    benchmark::DoNotOptimize(blur);
  }
  st.counters["jpeg_MiB"] = double(jpeg.size()) / (1 << 20);
}
BENCHMARK(BM_PlaceholderOfPhotoLikeTwelveMegapixelJpeg)->Unit(benchmark::kMillisecond);

void BM_AlbumPlanOfTwentyFivePicks(benchmark::State& st) {
  for (auto _ : st) {
    std::vector<std::string> picks;
    for (int k = 0; k < 25; ++k) picks.push_back("pick-" + std::to_string(k));
    auto plan = media::albumPlan(std::move(picks), "a caption");
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_AlbumPlanOfTwentyFivePicks)->Unit(benchmark::kMicrosecond);

void BM_AlbumGridsOfAPage(benchmark::State& st) {
  for (auto _ : st) {
    double height = 0;
    for (int k = 0; k < 200; ++k) {
      const std::size_t count = 1 + static_cast<std::size_t>(k % 7);
      auto cells = media::albumCells(count, 300);
      height += media::albumGridHeight(count, 300);
      benchmark::DoNotOptimize(cells);
    }
    benchmark::DoNotOptimize(height);
  }
}
BENCHMARK(BM_AlbumGridsOfAPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
