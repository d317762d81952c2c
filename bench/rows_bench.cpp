// The settings controls, heads and faces: 100 drawn faces painted again (goal
// 2 ms) and built, laid out and painted from nothing; a settings page of 40
// rows with switches in cards at 1280 × 720, laid out and painted again
// (goal 4 ms); and a page with a parallax head scrolled by the wheel, the
// worst frame of a pass down and up (goal 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "controls/avatar.h"
#include "controls/page_bar.h"
#include "controls/rows.h"
#include "controls/rows_more.h"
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

// 100 faces, initial and marked, in rows of 20 at 44.
El hundredFaces() {
  std::vector<El> rows;
  for (int r = 0; r < 5; ++r) {
    std::vector<El> cells;
    for (int c = 0; c < 20; ++c) {
      const int i = r * 20 + c;
      cells.push_back(i % 2 ? make<VelmoAvatar>({.seed = "id-" + std::to_string(i) + "-x", .size = 44})
                            : make<VelmoAvatar>({.seed = "x", .size = 44, .choice = i * 37}));
    }
    rows.push_back(Row({.spacing = 8, .children = std::move(cells)}));
  }
  return coloredBox(WremColors::surface(), Column({.spacing = 8, .children = std::move(rows)}));
}

void BM_HundredFacesPaint(benchmark::State& st) {
  rt::bindInterfaceThread();
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(hundredFaces());
  host.pump();
  host.pump();
  for (auto _ : st) {
    host.view().renderView().markNeedsPaint();
    host.pump();
  }
  st.counters["painted"] = host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_HundredFacesPaint)->Unit(benchmark::kMillisecond);

void BM_HundredFacesFirstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  for (auto _ : st) {
    HeadlessHost host({1280, 720}, 1.0);
    host.setRoot(hundredFaces());
    host.pump();
    benchmark::DoNotOptimize(host.surface());
  }
}
BENCHMARK(BM_HundredFacesFirstFrame)->Unit(benchmark::kMillisecond);

// A settings page: 40 rows with switches in cards of 8 under section heads.
El settingsPage() {
  std::vector<El> column;
  for (int g = 0; g < 5; ++g) {
    column.push_back(make<WremSection>({.title = "Section " + std::to_string(g)}));
    std::vector<El> lines;
    for (int i = 0; i < 8; ++i) {
      lines.push_back(make<WremRow>({.title = "Setting " + std::to_string(g * 8 + i),
                                     .onTap = [] {},
                                     .switchValue = i % 2 == 0}));
    }
    column.push_back(make<WremGroup>({.children = std::move(lines)}));
  }
  return wremThemed(buildWremTheme(),
                    make<SingleChildScrollView>({.child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                                  .children = std::move(column)})}));
}

void BM_SettingsPageLayoutAndPaint(benchmark::State& st) {
  rt::bindInterfaceThread();
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(settingsPage());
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
BENCHMARK(BM_SettingsPageLayoutAndPaint)->Unit(benchmark::kMillisecond);

// A page with a parallax head and a page bar, scrolled by the wheel 40 pixels
// a notch down to 400 and back; the counter is the worst notch in ms (its
// event and the frame that draws it).
void BM_ParallaxHeadWheel(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  auto ctl = std::make_unique<ScrollController>();
  std::vector<El> lines{make<ParallaxHead>(
      {.scrollController = ctl.get(),
       .child = sizedBox(std::nullopt, 220, center(make<VelmoAvatar>({.seed = "amber-fox-river", .size = 96})))})};
  for (int i = 0; i < 60; ++i) {
    lines.push_back(padding(EdgeInsets::all(12), make<Text>({.text = "Line " + std::to_string(i),
                                                             .style = WremType::sans({.size = 14})})));
  }
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(wremThemed(
      buildWremTheme(),
      Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
              .children = {make<PageBar>({.title = "Head", .scrollController = ctl.get()}),
                           Expanded(make<SingleChildScrollView>(
                               {.controller = ctl.get(),
                                .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                 .children = std::move(lines)})}))}})));
  host.pump();
  host.pump();
  double worst = 0, deepest = 0;
  for (auto _ : st) {
    for (int dir : {1, -1}) {
      for (int notch = 0; notch < 10; ++notch) {
        // The wheel notch and what follows it on the virtual clock (the host
        // draws the moved page as it takes the notch): at most one frame's work.
        const auto t0 = std::chrono::steady_clock::now();
        host.scroll({640, 400}, {0, 40.0 * dir});
        host.advance(16);
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        deepest = std::max(deepest, ctl->offset());
      }
    }
  }
  st.counters["worst_ms"] = worst;
  st.counters["deepest"] = deepest;
}
BENCHMARK(BM_ParallaxHeadWheel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
