// The address page at 1280 × 720 once the onion address is known: the first
// frame of its in-person card, opened with the invite's QR code and the
// compact pair-code panel under it (encoding, layout and painting; goal
// 50 ms), and the worst frame of the card's unfold and the code's reveal
// after it (goal 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/pair_code_panel.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/my_velmo_screen.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

// An invite link of the usual length.
std::string addressInvite() {
  std::string link = "velmo://share?v=4&i=";
  for (int i = 0; i < 340; ++i) link.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[(i * 37) % 64]);
  return link;
}

struct AddressBenchPort final : MyVelmoPort {
  std::string sessionId() override { return "amber-otter-lantern"; }
  std::string sessionOnion() override { return "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz234567.onion"; }
  rt::Task<std::string> sessionInvite() override { return rt::ready(addressInvite()); }
  rt::Task<std::string> sessionInviteQr() override { return rt::ready(addressInvite()); }
  std::optional<std::string> myHandle() override { return std::nullopt; }
  std::optional<int> myAvatar() override { return 5; }
  void warmHelloLane() override {}
  rt::Task<void> refreshContacts() override { return rt::ready(); }
  std::optional<std::string> webInviteOf(const std::string&) override { return std::nullopt; }
  std::optional<std::string> handleFromInput(const std::string&) override { return std::nullopt; }
  rt::Task<AddAnswer> addFrom(std::string) override { return rt::ready(AddAnswer{}); }
  rt::Task<void> copySensitive(std::string) override { return rt::ready(); }
  rt::Subscription listenState(std::function<void()>) override { return {}; }
};

// No sharing run yet: the compact panel offers to make a code.
struct AddressBenchPairs final : controls::PairViews {
  std::shared_ptr<controls::PairShown> sharing() override { return nullptr; }
  void share() override {}
  void dropSharing() override {}
  rt::Notifier& registry() override { return registry_; }
  std::int64_t secondsLeft(const controls::PairShown&) override { return 0; }
  std::shared_ptr<controls::PairShown> newJoin() override { return nullptr; }
  std::string torWait() override { return {}; }
  rt::Task<void> copySensitive(std::string) override { return rt::ready(); }
  void toast(const std::string&) override {}
  rt::Notifier registry_;
};

constexpr const char* kInPerson =
    "They're here with me, They scan this code with their phone. Nothing goes through a server.";

struct AddressRig {
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, 720}, 1.0};
  AddressRig() {
    Platform::setDesktop(true);
    loc::setDesktopFlag(true);
    auto port = std::make_shared<AddressBenchPort>();
    auto pairs = std::make_shared<AddressBenchPairs>();
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([port, pairs](BuildContext&) {
      return make<MyVelmoScreen>({.port = port,
                                  .toast = [](BuildContext&, const std::string&) {},
                                  .openHandle = [](BuildContext&) -> rt::Task<void> { return rt::ready(); },
                                  .openPairJoin = [](BuildContext&) -> rt::Task<void> { return rt::ready(); },
                                  .pairs = pairs});
    })}}));
    host.settle();
  }
  ~AddressRig() {
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
    loc::setDesktopFlag(false);
    Platform::setDesktop(false);
  }
};

void BM_AddressInPersonFirstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  double worst = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto rig = std::make_unique<AddressRig>();
    const auto head = rig->host.rectOfLabel(kInPerson);
    if (!head) {
      st.SkipWithError("no in-person card on the address page");
      break;
    }
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    rig->host.tap(head->center());
    rig->host.advance(16, 16);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    st.PauseTiming();
    rig.reset();
    st.ResumeTiming();
  }
  st.counters["worst_first_frame_ms"] = worst;
}
BENCHMARK(BM_AddressInPersonFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AddressInPersonUnfoldWorstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  double worst = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto rig = std::make_unique<AddressRig>();
    const auto head = rig->host.rectOfLabel(kInPerson);
    if (!head) {
      st.SkipWithError("no in-person card on the address page");
      break;
    }
    rig->host.tap(head->center());
    rig->host.advance(16, 16);  // the first frame, measured above
    st.ResumeTiming();
    for (int i = 0; i < 60; ++i) {  // the unfold and the code's reveal, about a second
      const auto t0 = std::chrono::steady_clock::now();
      rig->host.advance(16, 16);
      worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    st.PauseTiming();
    if (!rig->host.rectOfLabel("They're here with me")) {
      st.SkipWithError("the card shows no code");
      break;
    }
    rig.reset();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_AddressInPersonUnfoldWorstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
