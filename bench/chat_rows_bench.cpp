// Keeping rows in view on the conversation list: a reversed list of 10,000
// mixed-height rows at 1280 × 720.
//   - BM_HoldThenInsert: the reader is scrolled up; each iteration holds the
//     rows in view, lets one row arrive at the newest end and runs the frame
//     (goal: at most 8 ms; "moved_px", the largest move of the rows in view,
//     below 0.5).
//   - BM_LandFiveThousandAway: a landing on a row 5,000 rows from the built
//     ones ("frames": the frames it takes to settle).
//   - BM_BurningBubbleFrame: a bubble of 280 × 120 with two lines of text
//     burning away at 1280 × 720; each iteration is one frame of the burn
//     (goal: each frame painted in at most 4 ms; "worst_ms").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/burn_fade.h"
#include "controls/row_anchor.h"
#include "controls/theme_colors.h"
#include "ui/text_view.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scroll.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct BenchList {
  std::shared_ptr<RowAnchors> anchors = std::make_shared<RowAnchors>();
  HoldScrollController controller;
  std::vector<std::pair<std::string, double>> rows;  // oldest first
  int next = 0;
  void fill(int n) {
    for (int i = 0; i < n; ++i) add();
  }
  void add() {
    const int i = next++;
    rows.emplace_back("r" + std::to_string(i), 36.0 + double((i * 37) % 97));
  }
  std::optional<int> indexOf(const std::string& id) const {
    // Ids are "r<number>" in order: the number is the index.
    const int n = std::stoi(id.substr(1));
    return n >= 0 && n < int(rows.size()) ? std::optional<int>(n) : std::nullopt;
  }
  El build() {
    return make<ListView>({.itemCount = int(rows.size()),
                           .itemBuilder =
                               [this](BuildContext&, int i) {
                                 const auto& [id, h] = rows[rows.size() - 1 - std::size_t(i)];
                                 return make<RowAnchor>(
                                     Key(id), {.anchors = anchors,
                                               .id = id,
                                               .child = make<ConstrainedBox>({BoxConstraints::tightFor(std::nullopt, h),
                                                                              coloredBox(Color(0xFF2A2A2A))})});
                               },
                           .findChildIndex = [this](const Key& k) -> std::optional<int> {
                             for (std::size_t j = rows.size(); j-- > 0 && rows.size() - j < 400;) {
                               if (Key(rows[j].first) == k) return int(rows.size() - 1 - j);
                             }
                             return std::nullopt;
                           },
                           .reverse = true,
                           .controller = &controller,
                           .estimatedItemExtent = 84});
  }
};

void BM_HoldThenInsert(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  BenchList list;
  list.fill(10000);
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(list.build());
  host.pump();
  list.controller.jumpTo(6000);
  host.pump();
  double moved = 0, worstMs = 0;
  for (auto _ : st) {
    const std::string probe = list.anchors->built().front();
    Node* n = list.anchors->nodeOf(probe);
    const double before = n ? n->globalRect().top : 0;
    const auto t0 = std::chrono::steady_clock::now();
    holdRowsInView([] { return true; }, list.anchors, list.controller);
    list.add();
    host.setRoot(list.build());
    host.frame();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    worstMs = std::max(worstMs, ms);
    if (Node* m = list.anchors->nodeOf(probe)) moved = std::max(moved, std::abs(m->globalRect().top - before));
  }
  st.counters["moved_px"] = moved;
  st.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_HoldThenInsert)->Unit(benchmark::kMillisecond);

void BM_LandFiveThousandAway(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  double frames = 0;
  bool ok = true;
  for (auto _ : st) {
    BenchList list;
    list.fill(10000);
    HeadlessHost host({1280, 720}, 1.0);
    host.setRoot(list.build());
    host.pump();
    const std::string id = "r" + std::to_string(10000 - 1 - 5000);
    std::optional<bool> done;
    landOnRow({.alive = [] { return true; },
               .anchors = list.anchors,
               .controller = &list.controller,
               .done = [&done](bool v) { done = v; },
               .id = id,
               .indexOf = [&list](const std::string& i) { return list.indexOf(i); },
               // The screen's guess: the rows' mean height times their number.
               .estimate = [] { return 5000 * 84.0; }});
    int n = 0;
    while (!done && n < 200) {
      host.frame();
      ++n;
    }
    frames = n;
    ok = ok && done.value_or(false);
  }
  st.counters["frames"] = frames;
  st.counters["landed"] = ok ? 1 : 0;
}
BENCHMARK(BM_LandFiveThousandAway)->Unit(benchmark::kMillisecond)->Iterations(3);

El burningBubble(bool burning) {
  El bubble = make<DecoratedBox>(
      {.decoration = {.color = WremColors::bubbleIn(), .borderRadius = BorderRadius::circular(18)},
       .child = padding(EdgeInsets::all(12), text("A message that burns after reading,\nwith a second line."))});
  return coloredBox(WremColors::surface(),
                    center(make<BurnFade>({.burning = burning, .child = sizedBox(280, 120, bubble)})));
}

void BM_BurningBubbleFrame(benchmark::State& st) {
  rt::ScopedVirtualClock clock;
  rt::bindInterfaceThread();
  HeadlessHost host({1280, 720});
  host.setRoot(burningBubble(false));
  host.settle();
  double worstMs = 0;
  int frames = 0;
  for (auto _ : st) {
    if (frames % 40 == 0) {
      // Start a fresh burn every 40 frames (the burn takes 33).
      st.PauseTiming();
      host.setRoot(burningBubble(false));
      host.settle();
      host.setRoot(burningBubble(true));
      host.pump();
      st.ResumeTiming();
    }
    const auto t0 = std::chrono::steady_clock::now();
    host.advance(16);
    worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++frames;
  }
  st.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_BurningBubbleFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
