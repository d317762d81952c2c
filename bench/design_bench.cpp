// The design system's frames: the design page at 1280 × 720 (its first frame,
// built, laid out and painted from nothing; and a frame that lays out and
// paints all of it again), goal 8 ms; and a theme switch over 1,000 standard
// tappables in a column (the refresh marks them, the frame rebuilds, lays out
// and paints them in the other palette), goal 16 ms: all 1,000 built in a
// scrolled column, and in a lazy list (those on screen built).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "controls/design_page.h"
#include "controls/press_scale.h"
#include "controls/theme.h"
#include "controls/theme_refresh.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/notifier.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

void BM_DesignPageFirstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  for (auto _ : st) {
    HeadlessHost host({1280, 720}, 1.0);
    host.setRoot(design::designApp());
    host.pump();
    benchmark::DoNotOptimize(host.surface());
  }
}
BENCHMARK(BM_DesignPageFirstFrame)->Unit(benchmark::kMillisecond);

void BM_DesignPageLayoutAndPaint(benchmark::State& st) {
  rt::bindInterfaceThread();
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(design::designApp());
  host.pump();
  host.pump();
  bool narrow = false;
  for (auto _ : st) {
    narrow = !narrow;
    host.resize({narrow ? 1279.0 : 1280.0, 720}, 1.0);
    host.pump();
  }
  st.counters["painted"] = host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_DesignPageLayoutAndPaint)->Unit(benchmark::kMillisecond);

// One row: a standard tappable over a face in the accent with a label and a
// line in the palette's colours, read at build.
El pressRow(int i) {
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.border = Border::all(WremColors::line(), 0.5);
  d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
  El face = make<Container>(
      {.padding = EdgeInsets::symmetric(12, 6),
       .decoration = d,
       .child = Row({.spacing = 8,
                     .children = {sizedBox(8, 8, coloredBox(WremColors::amber())),
                                  text("Row " + std::to_string(i), WremType::sans({.size = 13}))}})});
  return make<PressScale>({.child = face, .onTap = [] {}, .label = "Row " + std::to_string(i)});
}

// 1,000 rows: all of them in a scrolled column (arg 0), or in a lazy list
// that builds those on screen and its cache extent (arg 1).
El pressRows(bool lazy) {
  El rows;
  if (lazy) {
    rows = make<ListView>({.itemCount = 1000, .itemBuilder = [](BuildContext&, int i) { return pressRow(i); }});
  } else {
    std::vector<El> all;
    all.reserve(1000);
    for (int i = 0; i < 1000; ++i) all.push_back(pressRow(i));
    rows = make<SingleChildScrollView>(
        {.child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(all)})});
  }
  return coloredBox(WremColors::surface(), std::move(rows));
}

void BM_ThemeSwitchOverPressRows(benchmark::State& st) {
  rt::bindInterfaceThread();
  const bool lazy = st.range(0) == 1;
  rt::Notifier revision;
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(themeRefresh(revision, builder([lazy](BuildContext&) { return pressRows(lazy); })));
  host.pump();
  bool light = false;
  for (auto _ : st) {
    light = !light;
    WremColors::setLight(light);
    revision.notifyListeners();
    host.pump();
  }
  st.counters["rebuilt"] = host.view().lastBuildStats().rebuilt;
  st.counters["painted"] = host.lastPaintStats().objectsPainted;
  WremColors::resetForTesting();
}
BENCHMARK(BM_ThemeSwitchOverPressRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
