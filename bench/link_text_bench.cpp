// Link text: a 2,000-character message with 20 contact links, built, laid out
// and painted from nothing (goal 1 ms); and the mouse moving down across 50
// selectable bubbles, one frame per step, with the slowest frame reported
// (goal 8 ms; only the bubble under the pointer carries a selection area).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "controls/desk_selectable.h"
#include "controls/link_text.h"
#include "controls/theme.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

std::string longMessage() {
  std::string text;
  for (int i = 0; text.size() < 2000; ++i) {
    if (i < 20) {
      text += "velmo://share?id=friend" + std::to_string(i) + " ";
    }
    text += "and some words between them, ";
  }
  return text.substr(0, 2000);
}

void BM_LinkTextLongMessage(benchmark::State& st) {
  rt::bindInterfaceThread();
  const std::string text = longMessage();
  HeadlessHost host({720, 1400}, 1.0);
  bool flip = false;
  for (auto _ : st) {
    flip = !flip;
    host.setRoot(make<VelmoLinkText>(Key(flip ? "a" : "b"), {.text = text,
                                                            .style = WremType::sans({.size = 15}),
                                                            .linkColour = WremColors::amber()}));
    host.pump();
    benchmark::DoNotOptimize(host.surface());
  }
  st.counters["links"] = static_cast<double>(groups::velmoLinksIn(text).size());
}
BENCHMARK(BM_LinkTextLongMessage)->Unit(benchmark::kMillisecond);

void BM_HoverAcrossFiftyBubbles(benchmark::State& st) {
  rt::bindInterfaceThread();
  Platform::setDesktop(true);
  constexpr int kBubbles = 50;
  constexpr double kRow = 28;
  std::vector<El> rows;
  for (int i = 0; i < kBubbles; ++i) {
    rows.push_back(sizedBox(600, kRow, make<DeskSelectable>({.child = text("Bubble words number " + std::to_string(i)),
                                                             .onMenu = [] {},
                                                             .onTap = [] {}})));
  }
  HeadlessHost host({700, kBubbles * kRow + 20}, 1.0);
  host.setRoot(align(Alignment::topLeft, Column({.children = std::move(rows)})));
  host.pump();
  double worst = 0;
  for (auto _ : st) {
    for (int i = 0; i < kBubbles; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      host.hover({50, i * kRow + kRow / 2});
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      worst = std::max(worst, ms);
    }
    host.pointerExit();
  }
  st.counters["worst_frame_ms"] = worst;
  Platform::setDesktop(false);
}
BENCHMARK(BM_HoverAcrossFiftyBubbles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
