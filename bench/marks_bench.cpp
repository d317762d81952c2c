// The onion loader's painting: one frame of the splash's onion (132 wide, its
// own repaint boundary, the next of its 64 steps each frame) in a 1280 × 720
// window, goal 1 ms; and the painter alone drawing one step into its layer at
// device scales 1 and 2.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <memory>

#include "controls/motion_theme.h"
#include "controls/onion_paint.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/notifier.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// The splash's loader size.
constexpr double kLoaderWidth = 132;
constexpr double kLoaderHeight = kLoaderWidth * kOnionHeight / kOnionWidth;

double stepOf(int frame) {
  const int steps = motion::onionLoaderSteps;
  return double(frame % (steps + 1)) / steps;
}

void BM_OnionLoaderFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ValueNotifier<double> progress(0);
  HeadlessHost host({1280, 720}, double(st.range(0)));
  host.setRoot(coloredBox(
      WremColors::surface(),
      center(repaintBoundary(make<ValueListenableBuilder<double>>(
          {.valueListenable = &progress,
           .builder = [](BuildContext&, const double& p, const El&) {
             return sizedBox(kLoaderWidth, kLoaderHeight,
                             make<CustomPaint>({.painter = std::make_shared<OnionPainter>(p, WremColors::amber(),
                                                                                          std::nullopt, 1.0),
                                                .size = {kLoaderWidth, kLoaderHeight}}));
           }})))));
  host.pump();
  int frame = 0;
  for (auto _ : st) {
    progress.setValue(stepOf(++frame));
    host.pump();
  }
  st.counters["painted"] = host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_OnionLoaderFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_OnionPainterStep(benchmark::State& st) {
  const double scale = double(st.range(0));
  cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(kLoaderWidth * scale)),
                                                      int(std::ceil(kLoaderHeight * scale)));
  cairo_t* cr = cairo_create(layer);
  cairo_scale(cr, scale, scale);
  int frame = 0;
  for (auto _ : st) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    OnionPainter painter(stepOf(++frame), WremColors::amber(), std::nullopt, 1.0);
    Canvas canvas(cr);
    painter.paint(canvas, {kLoaderWidth, kLoaderHeight});
    cairo_surface_flush(layer);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(layer));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(layer);
}
BENCHMARK(BM_OnionPainterStep)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
