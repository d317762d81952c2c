// The chat list with 1,000 previews at 1280 × 720 (headless, desktop): the
// first frame after the previews load (goal 50 ms), the rebuild and frame of
// an application-state notification (goal 8 ms: the row sets keep their
// bookkeeping and only the rows in view are built), and wheel scrolling from
// the top to the end, the worst frame (goal 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/notifier.h"
#include "screens/chat_list.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

constexpr std::int64_t kBenchNow = 1'700'000'000'000;

std::vector<ListContact> thousand(int round) {
  std::vector<ListContact> out;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "bench-peer-" + std::to_string(i);
    out.push_back({.peerId = id,
                   .nickname = "Contact " + std::to_string(i),
                   .line = "the last line of chat " + std::to_string(i) + " round " + std::to_string(round),
                   .time = kBenchNow - static_cast<std::int64_t>(i) * 3'600'000,
                   .avatarSeed = id,
                   .avatar = i,
                   .unread = i % 7 == 0 ? i % 150 : 0,
                   .pinned = i < 3});
  }
  return out;
}

struct ListBenchRig {
  rt::ScopedVirtualClock clock{kBenchNow};
  HeadlessHost host{{1280, 720}, 1.0};
  rt::ValueNotifier<int> round{0};
  std::shared_ptr<ChatListNeighbours> n = std::make_shared<NeutralChatListNeighbours>();
  ListBenchRig() {
    Platform::setDesktop(true);
    entrancesDone() = true;
  }
  void show() {
    host.setRoot(make<ValueListenableBuilder<int>>(
        {.valueListenable = &round, .builder = [this](BuildContext&, const int& r, const El&) {
           return make<ChatsTab>(ChatsTabProps{.contacts = thousand(r), .n = n});
         }}));
  }
  ~ListBenchRig() {
    host.setRoot(nullptr);
    host.settle();
    Platform::setDesktop(false);
  }
};

double timed(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ChatListFirstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  for (auto _ : st) {
    st.PauseTiming();
    auto rig = std::make_unique<ListBenchRig>();
    st.ResumeTiming();
    rig->show();
    rig->host.frame();
    st.PauseTiming();
    rig.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_ChatListFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ChatListNotificationFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  ListBenchRig rig;
  rig.show();
  rig.host.settle();
  double worst = 0;
  for (auto _ : st) {
    worst = std::max(worst, timed([&] {
      rig.round.setValue(rig.round.value() + 1);
      rig.host.frame();
    }));
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_ChatListNotificationFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ChatListWheelToTheEnd(benchmark::State& st) {
  rt::bindInterfaceThread();
  ListBenchRig rig;
  rig.show();
  rig.host.settle();
  double worst = 0;
  for (auto _ : st) {
    for (int i = 0; i < 700; ++i) {
      worst = std::max(worst, timed([&] {
        rig.host.scroll(Offset(300, 400), Offset(0, 120));
        rig.host.advance(16, 16);
      }));
    }
    st.PauseTiming();
    for (int i = 0; i < 700; ++i) rig.host.scroll(Offset(300, 400), Offset(0, -120));
    rig.host.settle();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_ChatListWheelToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
