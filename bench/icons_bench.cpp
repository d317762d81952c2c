// Line icons: sixty stroke icons from cached paths painted into a 1280 × 720
// frame (goal: within 1 ms, and no allocation per frame: "allocs" counts the
// allocations of the timed frames, divided by the frames); and the same sixty
// as elements, repainted whole by the toolkit's frame for comparison.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "controls/stroke_icon.h"
#include "controls/theme.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

namespace {
std::atomic<long> gIconBenchAllocs{0};
}  // namespace

// Every allocation of the program is counted.
void* operator new(std::size_t n) {
  gIconBenchAllocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// The navigation tabs' icons and the passphrase eyes: six constant lists.
std::vector<StrokePaths> iconLists() {
  return {
      strokePaths({"M4.5 6.8A2.8 2.8 0 0 1 7.3 4h9.4a2.8 2.8 0 0 1 2.8 2.8v6.4a2.8 2.8 0 0 1-2.8 2.8H11l-4.3 3.4V16a2.8 "
                   "2.8 0 0 1-2.2-2.8z"}),
      strokePaths({"M14.8 6.2a4.2 4.2 0 0 0-5.6 5.3L4 16.7 7.3 20l5.2-5.2a4.2 4.2 0 0 0 5.3-5.6l-2.5 2.5-2.7-.6-.6-2.7z"}),
      strokePaths({"M12 19.5s-7-4.3-7-9.6A3.9 3.9 0 0 1 12 7.6a3.9 3.9 0 0 1 7 2.3c0 5.3-7 9.6-7 9.6z"}),
      strokePaths({"M15.6 8.5a3.6 3.6 0 1 1-7.2 0 3.6 3.6 0 1 1 7.2 0zM5 19.5c1.3-3.4 4-4.9 7-4.9s5.7 1.5 7 4.9"}),
      strokePaths({"M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z",
                   "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z"}),
      strokePaths({"M3 3l18 18", "M10.6 5.7A9.5 9.5 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a15 15 0 0 1-3 3.7",
                   "M6.5 7.5A15 15 0 0 0 2.5 12s3.5 6.5 9.5 6.5a9 9 0 0 0 3.6-.8"}),
  };
}

constexpr int kIcons = 60;
constexpr int kColumns = 12;
constexpr double kIconSize = 24;
constexpr double kPitch = 1280.0 / kColumns;

void BM_SixtyStrokeIconsPaint(benchmark::State& st) {
  const auto lists = iconLists();
  std::vector<std::unique_ptr<StrokePainter>> painters;
  for (int i = 0; i < kIcons; ++i) {
    painters.push_back(std::make_unique<StrokePainter>(lists[std::size_t(i) % lists.size()],
                                                       i % 2 ? WremColors::warm() : WremColors::amber(), 1.6));
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr);
  auto frame = [&] {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (int i = 0; i < kIcons; ++i) {
      canvas.save();
      canvas.translate((i % kColumns) * kPitch + 40, (i / kColumns) * 140.0 + 50);
      painters[std::size_t(i)]->paint(canvas, {kIconSize, kIconSize});
      canvas.restore();
    }
    cairo_surface_flush(surface);
  };
  frame();  // every text read into the cache once
  const long before = gIconBenchAllocs.load();
  for (auto _ : st) {
    frame();
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  st.counters["allocs"] =
      benchmark::Counter(double(gIconBenchAllocs.load() - before), benchmark::Counter::kAvgIterations);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_SixtyStrokeIconsPaint)->Unit(benchmark::kMicrosecond);

// The same sixty as StrokeIcon elements in a 1280 × 720 frame, painted again whole.
void BM_SixtyStrokeIconElementsRepaint(benchmark::State& st) {
  rt::bindInterfaceThread();
  const auto lists = iconLists();
  std::vector<El> icons;
  for (int i = 0; i < kIcons; ++i) {
    icons.push_back(make<StrokeIcon>({.paths = lists[std::size_t(i) % lists.size()],
                                      .size = kIconSize,
                                      .colour = i % 2 ? WremColors::warm() : WremColors::amber()}));
  }
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(coloredBox(WremColors::surface(),
                          make<Wrap>({.spacing = kPitch - kIconSize, .runSpacing = 116, .children = icons})));
  host.pump();
  for (auto _ : st) {
    host.view().pipeline().addDamage(Rect::fromLTWH(0, 0, 1280, 720));
    host.view().requestFrame();
    host.pump();
  }
  st.counters["painted"] = host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_SixtyStrokeIconElementsRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
