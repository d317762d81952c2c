// The house sheet: opening one holding a 200-row list at 1280 × 720, the worst
// frame of its 260 ms entrance (goal 8 ms), and dragging an open sheet by its
// content, the worst frame of a slow pull down and back up (goal 4 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "controls/sheet.h"
#include "controls/theme.h"
#include "controls/type.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

El listBody() {
  return make<ListView>({.itemCount = 200,
                         .itemBuilder = [](BuildContext&, int i) {
                           return sizedBox(std::nullopt, 44,
                                           padding(EdgeInsets::symmetric(20, 12),
                                                   make<Text>({.text = "Row " + std::to_string(i + 1),
                                                               .style = WremType::sans({.size = 14})})));
                         },
                         .primary = true});
}

struct SheetBenchRig {
  rt::ScopedVirtualClock clock;
  GlobalKey nav;
  HeadlessHost host{{1280, 720}, 1.0};
  SheetBenchRig() {
    Platform::setDesktop(true);
    host.setRoot(make<Navigator>(
        Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return coloredBox(WremColors::surface()); }, {"home"})}}));
    host.pump();
  }
  ~SheetBenchRig() { Platform::setDesktop(false); }
  BuildContext& ctx() { return nav.currentState<NavigatorState>()->overlay()->context(); }
};

double frameMs(HeadlessHost& host, double advanceMs) {
  const auto t0 = std::chrono::steady_clock::now();
  host.advance(advanceMs, advanceMs);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SheetEntranceWorstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  {
    // The process's first text loads its fonts (some 25 ms): one sheet opened
    // untimed first, so the frames counted are the sheet's own.
    SheetBenchRig warm;
    auto first = showWremSheetAny(warm.ctx(), [](BuildContext&) { return listBody(); }, {.scroll = true});
    warm.host.advance(300, 16);
    warm.nav.currentState<NavigatorState>()->pop();
    warm.host.settle();
  }
  double worst = 0;
  for (auto _ : st) {
    st.PauseTiming();
    SheetBenchRig rig;
    st.ResumeTiming();
    auto fut = showWremSheetAny(rig.ctx(), [](BuildContext&) { return listBody(); }, {.scroll = true});
    double w = 0;
    for (int i = 0; i < 17; ++i) w = std::max(w, frameMs(rig.host, 16));
    worst = std::max(worst, w);
    st.PauseTiming();
    rig.nav.currentState<NavigatorState>()->pop();
    rig.host.settle();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_SheetEntranceWorstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SheetDragWorstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  SheetBenchRig rig;
  auto fut = showWremSheetAny(rig.ctx(), [](BuildContext&) { return listBody(); }, {.scroll = true});
  rig.host.settle();
  double worst = 0;
  for (auto _ : st) {
    rig.host.pointerDown({640, 400}, 1, PointerDevice::mouse);
    double y = 400;
    for (int i = 0; i < 30; ++i) {
      y += (i < 15 ? 6 : -6);
      const auto t0 = std::chrono::steady_clock::now();
      rig.host.pointerMove({640, y}, 1, PointerDevice::mouse);
      rig.host.advance(16, 16);
      worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    rig.host.pointerUp({640, y}, 1, PointerDevice::mouse);
    rig.host.settle();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_SheetDragWorstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
