// The Tor warm-up graph: one frame of the whole graph (texts, rule and the
// pulsing drawing) in a 1280 × 720 window with the pulse moving each frame,
// goal 2 ms; and the zig-zag painter alone drawing one pulse step. The boot
// splash animating at 1280 × 720 once its entrance has played: every frame
// within 4 ms, with only the hop strip (and the onion behind its own
// boundary) built again per frame.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "controls/boot_splash.h"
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

// A splash at one boot line, with the first-launch note.
class BenchSplash final : public SplashPort {
 public:
  std::string bootLine() const override { return "Starting Tor"; }
  bool firstRunAsk() const override { return false; }
  bool keyStoreSlow() const override { return false; }
  void pickFirstRun(bool) override {}
  void blockedHere() override {}
  void reopen() override {}
};

void BM_SplashFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  BenchSplash port;
  HeadlessHost host({1280, 720}, double(st.range(0)));
  host.setRoot(make<TorBootSplash>({.port = &port}));
  host.advance(1000, 16);  // the entrance has played
  double worst = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    host.advance(16, 16);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  st.counters["worst_frame_ms"] = worst;
  st.counters["rebuilt"] = host.view().lastBuildStats().rebuilt;
  st.counters["painted"] = host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_SplashFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
