// The two-pane home at 1280 × 720 with a 200-row list and a page open in the
// pane: the frame that crosses 900 px (goal 16 ms; the list and the pane move
// under their global keys instead of being built again), and dragging the
// divider across the list's range, the worst frame (goal 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "controls/motion.h"
#include "controls/theme.h"
#include "controls/type.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "wide/nav_bar.h"
#include "wide/wide_home.h"
#include "wide/wide_pane.h"
#include "wide/wide_rules.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using namespace velmo::wide;

namespace {

El listBody() {
  return make<ListView>({.itemCount = 200,
                         .itemBuilder = [](BuildContext&, int i) {
                           return sizedBox(std::nullopt, 64,
                                           padding(EdgeInsets::symmetric(20, 12),
                                                   make<Text>({.text = "Chat " + std::to_string(i + 1),
                                                               .style = WremType::sans({.size = 14})})));
                         }});
}

struct WideBenchRig {
  rt::ScopedVirtualClock clock;
  GlobalKey nav{"bench root"};
  GlobalKey home{"bench home"};
  HeadlessHost host{{1280, 720}, 1.0};
  WideBenchRig() {
    Platform::setDesktop(true);
    El h = make<WideHome>(Key(home), {.list = listBody(), .bar = make<WremNavBar>({})});
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([h](BuildContext&) { return h; })}}));
    host.settle();
    auto* pane = currentPane();
    rt::detach(pane->show(wremRoute(make<Text>({.text = "An open page", .style = WremType::sans({.size = 14})})),
                          std::string("A")),
               "bench page");
    host.settle();
  }
  ~WideBenchRig() {
    host.setRoot(nullptr);
    host.settle();
    Platform::setDesktop(false);
  }
};

double timed(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WideSwitchFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  WideBenchRig rig;
  double worst = 0;
  bool narrow = false;
  for (auto _ : st) {
    narrow = !narrow;
    const double ms = timed([&] {
      rig.host.resize(narrow ? Size(820, 720) : Size(1280, 720));
      rig.host.frame();
    });
    worst = std::max(worst, ms);
    st.PauseTiming();
    rig.host.settle();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_WideSwitchFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DividerDragWorstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  WideBenchRig rig;
  double worst = 0;
  for (auto _ : st) {
    const double x = WideMetrics::railWidth + 460;
    rig.host.pointerDown(Offset(x, 300));
    for (int i = 1; i <= 40; ++i) {
      const double dx = i <= 20 ? -7.0 * i : -140 + 14.0 * (i - 20);
      worst = std::max(worst, timed([&] {
        rig.host.pointerMove(Offset(x + dx, 300));
        rig.host.advance(16, 16);
      }));
    }
    rig.host.pointerUp(Offset(x + 140, 300));
    st.PauseTiming();
    rig.host.settle();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_DividerDragWorstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
