// The toast and the desktop menu: a menu of 12 rows with the reaction strip,
// pushed on a navigator at 1280 × 720 and drawn for the first time (goal
// 8 ms); and one frame of a toast while it enters (goal 4 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "controls/desk_menu.h"
#include "controls/theme.h"
#include "controls/toast.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// A window with a navigator over a plain page whose context opens the menus.
struct BenchWindow {
  BenchWindow() {
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([this](BuildContext&) {
                                               return keyed(Key(page), coloredBox(WremColors::surface()));
                                             })}}));
    host.settle();
  }
  NavigatorState& navigator() { return *nav.currentState<NavigatorState>(); }
  rt::ScopedVirtualClock clock;
  GlobalKey nav{"bench navigator"};
  GlobalKey page{"bench page"};
  HeadlessHost host{{1280, 720}, 1.0};
};

DeskMenuGroups twelveRows() {
  DeskMenuGroups g(2);
  for (int i = 0; i < 10; ++i) {
    std::optional<bool> ticked;
    if (i % 3 == 0) ticked = i % 2 == 0;
    g[0].push_back({.label = "Action " + std::to_string(i), .onTap = [] {}, .ticked = ticked});
  }
  g[1].push_back({.label = "Delete", .onTap = [] {}, .danger = true});
  g[1].push_back({.label = "Block", .onTap = [] {}, .danger = true});
  return g;
}

void BM_DeskMenuFirstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  BenchWindow w;
  for (auto _ : st) {
    auto shown = showDeskMenu(*w.page.currentContext(), [](BuildContext&) { return twelveRows(); }, "Message",
                              {.reactions = DeskReactions{.current = std::nullopt, .onPick = [](const std::string&) {}}});
    w.host.pump();
    benchmark::DoNotOptimize(w.host.surface());
    st.PauseTiming();
    const RoutePtr menu = w.navigator().history().back();  // a copy: the history lets go of its own
    w.navigator().removeRoute(menu);
    w.host.pump();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_DeskMenuFirstFrame)->Unit(benchmark::kMillisecond);

void BM_ToastEnteringFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  BenchWindow w;
  toastHost() = [&w]() { return w.navigator().overlay(); };
  double since = 1e9;
  int n = 0;
  for (auto _ : st) {
    if (since >= WremTimings::toast().forwardMs) {
      st.PauseTiming();
      showWremToastAnywhere("Invite link copied " + std::to_string(n++));
      w.host.pump();
      since = 0;
      st.ResumeTiming();
    }
    w.host.advance(16, 16);
    since += 16;
    benchmark::DoNotOptimize(w.host.surface());
  }
  wremClearToasts();
  toastHost() = nullptr;
}
BENCHMARK(BM_ToastEnteringFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
