// The first-run walk-through at 1280 × 720: the worst frame of a step move
// (the 320 ms slide and its settle at 620 ms, "Use this name →" from the
// identity step to the name step; goal 8 ms) and the worst frame of the
// identity step's 2.4 s reveal, its words blurred as they come in, with the
// light sweeping their pill twice over 4.8 s (goal 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/onboarding_screen.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

// The neighbours of a walk-through that keeps everything it is given.
std::shared_ptr<OnboardingNeighbours> benchNeighbours(rt::Notifier* changes) {
  auto n = std::make_shared<OnboardingNeighbours>();
  n->desk = true;
  n->changes = changes;
  n->identityId = [] { return std::string("amber-otter-lantern"); };
  n->regenerate = []() -> rt::Task<void> { return rt::ready(); };
  n->keepName = [](std::string) -> rt::Task<void> { return rt::ready(); };
  n->myHandle = [] { return std::optional<std::string>(); };
  n->claimInFlight = [] { return false; };
  n->skipDirect = [] { return false; };
  n->sendMode = [] { return std::string("private"); };
  n->setSendMode = [](std::string) -> rt::Task<void> { return rt::ready(); };
  n->openAddress = [](BuildContext&) -> rt::Task<void> { return rt::ready(); };
  return n;
}

struct WalkRig {
  rt::ScopedVirtualClock clock;
  rt::Notifier changes;
  GlobalKey nav;
  HeadlessHost host{{1280, 720}, 1.0};
  WalkRig() {
    Platform::setDesktop(true);
    auto n = benchNeighbours(&changes);
    host.setRoot(make<Navigator>(
        Key(nav), {.initialRoutes = {pageRoute([n](BuildContext&) { return make<OnboardingScreen>({.n = n, .done = [] {}}); },
                                               {"onboarding"})}}));
    host.settle();
  }
  ~WalkRig() {
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
    Platform::setDesktop(false);
  }
  bool tap(const std::string& label) {
    const auto r = host.rectOfLabel(label);
    if (!r) return false;
    host.tap(r->center());
    return true;
  }
  // The worst of `frames` frames 16 ms apart.
  double worstOf(int frames) {
    double worst = 0;
    for (int i = 0; i < frames; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      host.advance(16, 16);
      worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return worst;
  }
};

void BM_OnboardingStepMoveWorstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  double worst = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto rig = std::make_unique<WalkRig>();
    rig->tap("Begin");
    rig->host.advance(3000);  // the identity step with its reveal over
    rig->host.settle();
    if (!rig->tap("Use this name →")) {
      st.SkipWithError("no \"Use this name →\" on the identity step");
      break;
    }
    st.ResumeTiming();
    worst = std::max(worst, rig->worstOf(42));  // the move, its settle at 620 ms and a frame past it
    st.PauseTiming();
    rig.reset();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_OnboardingStepMoveWorstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IdentityRevealWorstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  double worst = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto rig = std::make_unique<WalkRig>();
    if (!rig->tap("Begin")) {
      st.SkipWithError("no \"Begin\" on the welcome step");
      break;
    }
    st.ResumeTiming();
    worst = std::max(worst, rig->worstOf(302));  // 2.4 s of reveal and the words' two sweeps of light, 4.8 s
    st.PauseTiming();
    rig.reset();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_IdentityRevealWorstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
