// Frames of the toolkit on a 1280 × 720 page of 200 tiles (50 with text, 20
// with shadows): the first frame, a frame after a resize (everything laid out
// and painted again), a rebuild where nothing changed, a frame with nothing to
// do, and a frame where one tile changes colour. Then the interactive paths:
// a frame during a fling of a reversed list of 10,000 mixed-height rows, a
// frame of a page's entrance transition, and a keystroke in a multi-line field
// holding 5,000 characters (in lines, and in one long paragraph). The
// interactive ones also report their slowest frame (worst_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;

namespace {

class Page final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class PageState final : public State<Page> {
 public:
  El build(BuildContext&) override {
    std::vector<El> rows;
    int n = 0;
    for (int r = 0; r < 20; ++r) {
      std::vector<El> tiles;
      for (int c = 0; c < 10; ++c, ++n) {
        BoxDecoration d;
        d.color = n == lit ? Color(0xFFF59E0B) : Color(0xFF201C17);
        d.borderRadius = BorderRadius::circular(8);
        if (n % 10 == 3) d.boxShadow = {BoxShadow{Color(0x59000000), {0, 6}, 18, 0}};
        El child;
        if (n % 4 == 0) {
          TextStyle st;
          st.color = Color(0xFFF5F1EA);
          st.fontSize = 12;
          child = text("Tile " + std::to_string(n) + " text", st);
        }
        tiles.push_back(Expanded(
            make<Container>({.padding = EdgeInsets::all(4), .decoration = d, .height = 28, .margin = EdgeInsets::all(3),
                             .child = child ? center(child) : nullptr})));
      }
      rows.push_back(Row({.children = tiles}));
    }
    return coloredBox(0xFF0D0B09, padding(EdgeInsets::all(8), Column({.children = rows})));
  }
  int lit = -1;
};

std::unique_ptr<StateBase> Page::createState() const { return std::make_unique<PageState>(); }

struct Fixture {
  GlobalKey key;
  HeadlessHost host{{1280, 720}, 1.0};
  Fixture() {
    rt::bindInterfaceThread();
    host.setRoot(createKeyed<Page>(key));
    host.pump();
  }
  PageState* state() { return key.currentState<PageState>(); }
};

void BM_FirstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  for (auto _ : st) {
    HeadlessHost host({1280, 720}, 1.0);
    host.setRoot(create<Page>());
    host.pump();
    benchmark::DoNotOptimize(host.surface());
  }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

void BM_LayoutAndPaintEverything(benchmark::State& st) {
  Fixture f;
  bool narrow = false;
  for (auto _ : st) {
    narrow = !narrow;
    f.host.resize({narrow ? 1279.0 : 1280.0, 720}, 1.0);
    f.host.pump();
  }
  st.counters["painted"] = f.host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_LayoutAndPaintEverything)->Unit(benchmark::kMillisecond);

void BM_RebuildWithNothingChanged(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    f.state()->setState();
    f.host.pump();
  }
  st.counters["rebuilt"] = f.host.view().lastBuildStats().rebuilt;
  st.counters["painted"] = f.host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_RebuildWithNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_FrameWithNothingToDo(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    f.host.view().requestFrame();
    f.host.pump();
  }
  st.counters["painted"] = f.host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_FrameWithNothingToDo)->Unit(benchmark::kMicrosecond);

void BM_OneTileChanges(benchmark::State& st) {
  Fixture f;
  int i = 0;
  for (auto _ : st) {
    f.state()->setState([&] { f.state()->lit = (i++ % 2) ? 55 : 56; });
    f.host.pump();
  }
  st.counters["painted"] = f.host.lastPaintStats().objectsPainted;
}
BENCHMARK(BM_OneTileChanges)->Unit(benchmark::kMicrosecond);

void BM_MeasureText(benchmark::State& st) {
  TextStyle s;
  s.fontSize = 14;
  int i = 0;
  for (auto _ : st) {
    // A new text each time: the cost of a layout without drawing.
    benchmark::DoNotOptimize(measureText("Measured words " + std::to_string(i++), s, {}, 200));
  }
}
BENCHMARK(BM_MeasureText)->Unit(benchmark::kMicrosecond);

// ---- Interactive paths ------------------------------------------------------------------------------------

// The slowest of the timed frames besides the mean: a goal for every frame is
// a goal for the worst one. Reported as the counters mean_ms and worst_ms (wall
// clock), and worst_cpu_ms (the thread's own time, which a busy machine's
// preemptions do not inflate).
class FrameClock {
 public:
  void start() {
    t0_ = std::chrono::steady_clock::now();
    c0_ = threadCpuMs();
  }
  void stop() {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count();
    worst_ = std::max(worst_, ms);
    worstCpu_ = std::max(worstCpu_, threadCpuMs() - c0_);
    sum_ += ms;
    ++n_;
  }
  void report(benchmark::State& st) const {
    st.counters["worst_ms"] = worst_;
    st.counters["worst_cpu_ms"] = worstCpu_;
    st.counters["mean_ms"] = n_ ? sum_ / double(n_) : 0.0;
  }

 private:
  static double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  }
  std::chrono::steady_clock::time_point t0_;
  double c0_ = 0;
  double worst_ = 0, worstCpu_ = 0, sum_ = 0;
  long n_ = 0;
};

TextStyle rowStyle() {
  TextStyle st;
  st.color = Color(0xFFF5F1EA);
  st.fontSize = 14;
  return st;
}

// A message of 1 to 5 lines, depending on its index.
std::string rowText(int i) {
  std::string t = "Message " + std::to_string(i);
  const int words = 3 + (i * 7919) % 40;
  for (int w = 0; w < words; ++w) t += (w % 9 == 8) ? " folded" : " word";
  return t;
}

void BM_ReversedListFlingFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  ScrollController controller;  // outlives the list that holds it
  HeadlessHost host{{1280, 720}, 1.0};
  ListView::Props lp;
  lp.itemCount = 10000;
  lp.reverse = true;
  lp.controller = &controller;
  lp.itemBuilder = [](BuildContext&, int i) {
    BoxDecoration d;
    d.color = i % 3 ? Color(0xFF201C17) : Color(0xFF2A251F);
    d.borderRadius = BorderRadius::circular(12);
    return keyed(Key::of(i), padding(EdgeInsets::symmetric(8, 3),
                                     make<Container>({.padding = EdgeInsets::symmetric(12, 8), .decoration = d,
                                                      .child = text(rowText(i), rowStyle())})));
  };
  host.setRoot(coloredBox(0xFF0D0B09, make<ListView>(std::move(lp))));
  host.settle();
  bool up = true;
  FrameClock frames;
  for (auto _ : st) {
    if (!controller.position().isScrolling().value()) {
      st.PauseTiming();
      // A fresh fling, towards older rows and back again.
      controller.position().goBallistic(up ? 6000 : -6000);
      up = !up;
      st.ResumeTiming();
    }
    frames.start();
    host.advance(16, 16);
    frames.stop();
  }
  frames.report(st);
}
BENCHMARK(BM_ReversedListFlingFrame)->Unit(benchmark::kMillisecond);

void BM_PageTransitionFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, 720}, 1.0};
  GlobalKey nav;
  host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) {
                                            return coloredBox(0xFF0D0B09);
                                          })}}));
  host.settle();
  auto* navigator = nav.currentState<NavigatorState>();
  RoutePtr route;
  FrameClock frames;
  for (auto _ : st) {
    frames.start();
    if (!route || route->hasArrived()) {
      st.PauseTiming();
      if (route) {
        navigator->removeRoute(route);
        host.settle();
      }
      route = pageRoute([](BuildContext&) { return create<Page>(); });
      st.ResumeTiming();
      // The push belongs to the first frame, which also builds the page.
      frames.start();
      rt::detach(navigator->push(route), "bench page");
    }
    // Every frame of the 280 ms entrance.
    host.advance(16, 16);
    frames.stop();
  }
  frames.report(st);
}
BENCHMARK(BM_PageTransitionFrame)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInLongField(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  // Lines of 72 characters, or (argument 1) one paragraph of 5,000 that wraps over many lines.
  const bool oneParagraph = st.range(0) == 1;
  std::string start;
  for (int words = 1; start.size() < 5000; ++words) start += (!oneParagraph && words % 6 == 0) ? "typed words\n" : "typed words ";
  start.resize(5000);
  TextEditingController controller(start);  // outlives the field that holds it
  HeadlessHost host{{1280, 720}, 1.0};
  EditableText::Props p;
  p.controller = &controller;
  p.style = rowStyle();
  p.minLines = 1;
  p.maxLines = 12;
  p.autofocus = true;
  host.setRoot(coloredBox(0xFF0D0B09, padding(EdgeInsets::all(20), make<EditableText>(std::move(p)))));
  host.settle();
  int typed = 0;
  FrameClock frames;
  for (auto _ : st) {
    if (++typed % 200 == 0) {
      st.PauseTiming();
      controller.setText(start);
      host.settle();
      st.ResumeTiming();
    }
    frames.start();
    host.key('a', 0, "a");
    host.pump();
    frames.stop();
  }
  frames.report(st);
  if (controller.text().size() <= start.size()) st.SkipWithError("the keys did not reach the field");
}
BENCHMARK(BM_KeystrokeInLongField)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
