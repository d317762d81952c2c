// The chat atmospheres' frames at 1280 × 720. Goals: a rain frame (the drift
// repainted on its phase, over the tone and the veil) within 1 ms of painting,
// with at most 30 frames a second asked for; a wash that does not drift paints
// only when its inputs change (counted over a second of frames: 0 paints).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "controls/atmo_painters.h"
#include "controls/atmo_wash.h"
#include "controls/atmosphere.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/headless.h"
#include "ui/paint.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// Painting the drift alone on a 1280 × 720 surface, one phase after the other.
void BM_RainDriftPaint(benchmark::State& st) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
  rt::ValueNotifier<double> phase(0);
  DriftPainter painter(moodOn(Atmo::rain, false), &phase);
  double p = 0;
  for (auto _ : st) {
    cairo_t* cr = cairo_create(s);
    Canvas canvas(cr);
    p = p + 1.0 / 1800 < 1 ? p + 1.0 / 1800 : 0;
    phase.setValue(p);
    painter.paint(canvas, {1280, 720});
    cairo_destroy(cr);
    benchmark::DoNotOptimize(s);
  }
  cairo_surface_destroy(s);
}
BENCHMARK(BM_RainDriftPaint)->Unit(benchmark::kMicrosecond);

// A whole rain frame of the wash in a view: each iteration moves the clock to
// its next step and paints what changed.
void BM_RainWashFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(make<AtmosphereWash>({.atmo = Atmo::rain}));
  host.settle(2);
  std::uint64_t steps = washSteps();
  for (auto _ : st) {
    // One paced step: the pause, then the frame that ticks and paints.
    host.advance(33, 33);
    benchmark::DoNotOptimize(host.surface());
  }
  const double simulatedSeconds = double(st.iterations()) * 0.033;
  st.counters["steps_per_s"] = double(washSteps() - steps) / simulatedSeconds;
  st.counters["painted"] = host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_RainWashFrame)->Unit(benchmark::kMicrosecond);

// Frames asked for by a rain wash over one second of 60 Hz display frames.
void BM_RainFramesAskedPerSecond(benchmark::State& st) {
  rt::bindInterfaceThread();
  double frames = 0;
  for (auto _ : st) {
    rt::ScopedVirtualClock clock;
    HeadlessHost host({320, 240}, 1.0);
    host.setRoot(make<AtmosphereWash>({.atmo = Atmo::rain}));
    host.settle(2);
    const int before = host.view().framesRun();
    host.advance(1000, 1000.0 / 60);
    frames = host.view().framesRun() - before;
  }
  st.counters["frames_per_s"] = frames;
}
BENCHMARK(BM_RainFramesAskedPerSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// A wash without drift over a second of frames: nothing is painted again.
void BM_StillWashRepaints(benchmark::State& st) {
  rt::bindInterfaceThread();
  double paints = 0;
  for (auto _ : st) {
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 720}, 1.0);
    host.setRoot(make<AtmosphereWash>({.atmo = Atmo::paper}));
    host.settle();
    const int before = host.paintsDone();
    host.advance(1000, 1000.0 / 60);
    paints = host.paintsDone() - before;
  }
  st.counters["repaints"] = paints;
}
BENCHMARK(BM_StillWashRepaints)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
