// Secret entry and the language sheet at 1280 × 720: the worst frame of the
// language sheet's entrance, the sheet coming in and its 18 rows staggered in
// over 420 ms (goal 8 ms), and one keystroke into the passphrase pad's letters
// field, its formatter asking the vault layer's rules and the PIN engine's
// check (goal 2 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "controls/language_sheet.h"
#include "controls/lock_rules.h"
#include "controls/pass_pad.h"
#include "controls/sheet.h"
#include "controls/theme.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "vault/pass_rules.h"
#include "vault/pin_engine.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// The rules the application installs: the vault layer's.
class BenchVaultRules final : public LockRules {
 public:
  std::string typed(std::string_view t) const override { return vault::passTyped(t); }
  bool usable(std::string_view t) const override { return vault::passUsable(t); }
  std::optional<bool> pinFits(std::string_view t) const override { return vault::enginePinFits(t); }
  int strength(std::string_view t) const override { return vault::passStrength(t); }
};

double secretsFrameMs(HeadlessHost& host, double advanceMs) {
  const auto t0 = std::chrono::steady_clock::now();
  host.advance(advanceMs, advanceMs);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One opening of the sheet: the worst of its frames until the entrance is over.
double languageOpening() {
  rt::ScopedVirtualClock clock;
  GlobalKey nav;
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(make<Navigator>(
      Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return coloredBox(WremColors::surface()); }, {"home"})}}));
  host.pump();
  auto shown = showWremSheet<std::string>(
      nav.currentState<NavigatorState>()->overlay()->context(),
      [](BuildContext&) { return make<LanguageSheet>({}); }, {.scroll = true});
  double w = 0;
  for (int i = 0; i < 34; ++i) w = std::max(w, secretsFrameMs(host, 16));
  nav.currentState<NavigatorState>()->pop();
  host.settle();
  return w;
}

void BM_LanguageSheetEntranceWorstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  // The process's first opening also loads the faces of the scripts the rows
  // are written in (Devanagari, Arabic, Chinese); it is reported apart.
  const double first = languageOpening();
  double worst = 0;
  for (auto _ : st) worst = std::max(worst, languageOpening());
  st.counters["first_opening_worst_frame_ms"] = first;
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_LanguageSheetEntranceWorstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PassFieldKeystroke(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  static const BenchVaultRules rules;
  std::string entry;
  HeadlessHost host({1280, 720}, 1.0);
  auto show = [&] {
    host.setRoot(coloredBox(WremColors::surface(),
                            center(sizedBox(400, std::nullopt,
                                            make<PassPad>({.letters = true,
                                                           .onMode = [](bool) {},
                                                           .onChanged = [&](const std::string& t) { entry = t; },
                                                           .entry = entry,
                                                           .onSubmit = [] {},
                                                           .canSubmit = true,
                                                           .rules = &rules})))));
  };
  show();
  host.settle();
  double worst = 0;
  int n = 0;
  for (auto _ : st) {
    const char c = char('a' + n++ % 26);
    const auto t0 = std::chrono::steady_clock::now();
    host.key(std::uint32_t(static_cast<unsigned char>(c)), 0, std::string(1, c));
    host.frame();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (entry.size() >= 200) {
      st.PauseTiming();
      entry.clear();
      show();
      host.settle();
      st.ResumeTiming();
    }
  }
  st.counters["worst_keystroke_ms"] = worst;
}
BENCHMARK(BM_PassFieldKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
