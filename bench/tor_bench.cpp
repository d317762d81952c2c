// The Tor warm-up graph: one frame of the whole graph (texts, rule and the
// pulsing drawing) in a 1280 × 720 window with the pulse moving each frame,
// goal 2 ms; and the zig-zag painter alone drawing one pulse step.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "controls/theme_colors.h"
#include "controls/tor_warmup.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

void BM_WarmupGraphFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720}, double(st.range(0)));
  host.setRoot(coloredBox(
      WremColors::surface(),
      center(sizedBox(360, std::nullopt,
                      make<TorWarmupGraph>({GraphStatus::publishing, 60, GraphHold::none, false})))));
  host.settle(5);
  for (auto _ : st) host.advance(16, 16);
  st.counters["painted"] = host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_WarmupGraphFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ZigZagPainterStep(benchmark::State& st) {
  cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 360, 110);
  cairo_t* cr = cairo_create(layer);
  int frame = 0;
  for (auto _ : st) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    Canvas canvas(cr);
    ZigZagWarmupPainter p(2, {0, 1}, 0.66, false, (++frame % 150) / 150.0, 1.0);
    p.paint(canvas, {360, 110});
    cairo_surface_flush(layer);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(layer);
}
BENCHMARK(BM_ZigZagPainterStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
