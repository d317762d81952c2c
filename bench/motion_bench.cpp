// The design system's motion and fitting: a pill fitted from the cache (goal
// 2 µs) and from nothing, all 29 trial scales (goal 2 ms); and a list of 200
// rows entering with StaggerIn and GrowIn at 1280 × 720, each frame of the
// entrance timed on the virtual clock (goal: no frame over 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "controls/entrance.h"
#include "controls/fit_column.h"
#include "controls/swaps.h"
#include "controls/theme.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

TextStyle benchPillStyle() { return WremType::sans({.size = 13, .weight = 600}); }

void BM_FitPillCached(benchmark::State& st) {
  rt::bindInterfaceThread();
  clearPillFits();
  const std::string text = "Connecting to the private network";
  const TextStyle style = benchPillStyle();
  fitPill(TextDirection::ltr, style, text, 132, 1.15);
  for (auto _ : st) benchmark::DoNotOptimize(fitPill(TextDirection::ltr, style, text, 132, 1.15));
}
BENCHMARK(BM_FitPillCached)->Unit(benchmark::kMicrosecond);

// A word too wide at every scale: all 29 trial scales from 1.15 down. Each
// iteration fits a text never measured before, so no layout comes from a cache.
void BM_FitPillUncached29Trials(benchmark::State& st) {
  rt::bindInterfaceThread();
  clearPillFits();
  const TextStyle style = benchPillStyle();
  long n = 0;
  for (auto _ : st) {
    const std::string text = "Unreachablerelaynumber" + std::to_string(n++);
    const PillFit f = fitPill(TextDirection::ltr, style, text, 60, 1.15);
    benchmark::DoNotOptimize(f);
    if (pillFitCacheSize() > 200) {
      st.PauseTiming();
      clearPillFits();
      st.ResumeTiming();
    }
  }
}
BENCHMARK(BM_FitPillUncached29Trials)->Unit(benchmark::kMillisecond);

El enteringRow(int i) {
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(10);
  El face = make<Container>({.padding = EdgeInsets::symmetric(16, 10),
                             .decoration = d,
                             .child = Row({.spacing = 10,
                                           .children = {sizedBox(28, 28, coloredBox(WremColors::amber())),
                                                        text("Entering row " + std::to_string(i), WremType::sans({.size = 14}))}})});
  return make<GrowIn>({.fresh = true, .child = make<StaggerIn>({.slot = i, .child = face})});
}

// 200 fresh rows in a lazy list enter together; the worst frame of the
// entrance (build, layout and paint) is the counter.
void BM_TwoHundredRowsEntering(benchmark::State& st) {
  rt::bindInterfaceThread();
  {
    // The fonts and the first text layouts are made once per process, not per entrance.
    HeadlessHost warm({1280, 720}, 1.0);
    warm.setRoot(wremThemed(buildWremTheme(), Column({.children = {enteringRow(0)}})));
    warm.frame();
  }
  double worst = 0, first = 0, worstAfterFirst = 0;
  for (auto _ : st) {
    rt::ScopedVirtualClock clock;
    StaggerIn::bursts() = {};
    HeadlessHost host({1280, 720}, 1.0);
    host.setRoot(wremThemed(buildWremTheme(), make<ListView>({.itemCount = 200, .itemBuilder = [](BuildContext&, int i) {
                                                               return enteringRow(i);
                                                             }})));
    for (int f = 0; f < 40; ++f) {
      const auto t0 = std::chrono::steady_clock::now();
      host.frame();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      worst = std::max(worst, ms);
      if (f == 0) {
        first = std::max(first, ms);
      } else {
        worstAfterFirst = std::max(worstAfterFirst, ms);
      }
      clock->advance(16);
    }
  }
  st.counters["worst_frame_ms"] = worst;
  // The first frame builds the rows; the frames after it run the entrance.
  st.counters["first_frame_ms"] = first;
  st.counters["worst_entrance_frame_ms"] = worstAfterFirst;
}
BENCHMARK(BM_TwoHundredRowsEntering)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
