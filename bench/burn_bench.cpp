// A read-burn look over a conversation with 200 waiting rows in view (a
// 1280 × 1600 page of 8 px rows in a lazy list): the check after the frame that
// finds every open row's laid-out box, tests it against the list's viewport and
// hands the ones in view to the light. Goal: at most 1 ms.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "messaging/chat/burns.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scroll.h"

using namespace velmo;
using namespace velmo::ui;
using velmo::messaging::chat::ReadBurns;
using velmo::messaging::chat::ReadBurnsCalls;

namespace {

constexpr int kRows = 200;

void BM_ReadBurnLook200InView(benchmark::State& state) {
  rt::ScopedVirtualClock clock;
  rt::bindInterfaceThread();
  std::vector<GlobalKey> keys(kRows);
  std::map<std::string, int> index;
  std::vector<std::string> ids;
  for (int i = 0; i < kRows; ++i) {
    ids.push_back("m" + std::to_string(i));
    index[ids.back()] = i;
  }
  ScrollController scroll;
  HeadlessHost host({1280, 1600});
  host.setRoot(make<ListView>({.itemCount = kRows,
                               .itemBuilder = [&](BuildContext&, int i) -> El {
                                 return keyed(keys[std::size_t(i)],
                                              make<ConstrainedBox>({BoxConstraints::tightFor(std::nullopt, 8),
                                                                    coloredBox(Color(0xFF303030))}));
                               },
                               .controller = &scroll,
                               .cacheExtent = 0}));
  host.pump();
  std::size_t lit = 0;
  ReadBurnsCalls calls;
  calls.mayLight = [] { return true; };
  calls.seen = [] { return true; };
  calls.waiting = [&] { return ids; };
  calls.anchors = [&](const std::string& id) -> BuildContext* {
    auto it = index.find(id);
    return it == index.end() ? nullptr : keys[std::size_t(it->second)].currentContext();
  };
  calls.light = [&](std::vector<std::string> asked) {
    lit = asked.size();
    return rt::ready(std::map<std::string, std::int64_t>());
  };
  calls.afterFrame = [](std::function<void()> fn) { fn(); };
  for (auto _ : state) {
    ReadBurns burns(calls);
    burns.check();
    benchmark::DoNotOptimize(lit);
  }
  if (lit != std::size_t(kRows)) state.SkipWithError("not every row in view was lit");
  state.counters["rows_lit"] = double(lit);
}
BENCHMARK(BM_ReadBurnLook200InView)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
