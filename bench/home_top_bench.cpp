// The chats tab with its head, every status card shown and the 1,000-chat list
// at 1280 × 720 (headless, desktop): the rebuild and frame of an
// application-state notification (goal 8 ms), and the link pill's pulse
// frames while Tor starts (goal 2 ms each).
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
#include "screens/home_top.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

constexpr std::int64_t kTopNow = 1'700'000'000'000;

// Every card due at once, Tor starting on the private route.
class AllCards final : public NeutralHomeTop {
 public:
  HomeTopFacts facts() override {
    HomeTopFacts f;
    f.link = {.kind = LinkLook::climbing, .starting = true, .text = "Starting Tor · 40%", .spoken = "Starting Tor"};
    f.bridgeAttempt = 1;
    f.bridgeCard = "hint";
    f.queued = 4;
    f.relayHintDue = true;
    f.route = "balanced";
    f.routeMergeDue = true;
    f.offlineForMs = 40 * 60'000;
    f.nudgeDue = true;
    f.helperNote = "due:gone:google";
    f.shotsCardDue = true;
    f.shotsCanChats = true;
    f.linkNotice = std::pair<std::string, std::string>{"A computer was linked", "It can read your chats from now on."};
    f.historyCopy = HistoryCopyView{.title = "Copying your chats", .line = "Keep both devices online.", .copied = 3,
                                    .total = 10};
    return f;
  }
  rt::Notifier& changes() override { return changed; }
  rt::Notifier changed;
};

std::vector<ListContact> topThousand(int round) {
  std::vector<ListContact> out;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "top-peer-" + std::to_string(i);
    out.push_back({.peerId = id,
                   .nickname = "Contact " + std::to_string(i),
                   .line = "line " + std::to_string(i) + " round " + std::to_string(round),
                   .time = kTopNow - static_cast<std::int64_t>(i) * 3'600'000,
                   .avatarSeed = id,
                   .avatar = i});
  }
  return out;
}

struct TopBenchRig {
  rt::ScopedVirtualClock clock{kTopNow};
  HeadlessHost host{{1280, 720}, 1.0};
  std::shared_ptr<AllCards> top = std::make_shared<AllCards>();
  std::shared_ptr<ChatListNeighbours> list = std::make_shared<NeutralChatListNeighbours>();
  rt::ValueNotifier<int> round{0};
  TopBenchRig() {
    Platform::setDesktop(true);
    entrancesDone() = true;
    host.setRoot(make<ValueListenableBuilder<int>>(
        {.valueListenable = &round, .builder = [this](BuildContext&, const int& r, const El&) {
           return make<ChatsTab>(ChatsTabProps{.contacts = topThousand(r),
                                               .above = homeTop({.sessionId = "VLM-7Q2K", .requests = 3,
                                                                 .archived = 2, .n = top}),
                                               .n = list});
         }}));
  }
  ~TopBenchRig() {
    host.setRoot(nullptr);
    host.settle();
    Platform::setDesktop(false);
  }
};

double topTimed(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ChatsTabEveryCardNotificationFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  TopBenchRig rig;
  rig.host.view().setMotionStillOverride(true);
  rig.host.settle();
  double worst = 0;
  for (auto _ : st) {
    worst = std::max(worst, topTimed([&] {
      rig.round.setValue(rig.round.value() + 1);
      rig.top->changed.notifyListeners();
      rig.host.frame();
    }));
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_ChatsTabEveryCardNotificationFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_LinkPillPulseFrames(benchmark::State& st) {
  rt::bindInterfaceThread();
  TopBenchRig rig;
  rig.host.frame();
  double worst = 0;
  for (auto _ : st) {
    for (int i = 0; i < 90; ++i) {
      worst = std::max(worst, topTimed([&] { rig.host.advance(16, 16); }));
    }
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_LinkPillPulseFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
