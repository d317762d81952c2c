// The requests page with 200 requests at 1280 × 720 (headless, desktop): the
// load once the inbox answers (each row's finding, vouches and messages read
// in turn; goal 100 ms) and the first frame of the cards after it (goal 8 ms);
// and the archived page with 500 chats scrolled by the wheel from the top to
// the end, the worst frame (goal 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/archived_screen.h"
#include "screens/requests_screen.h"
#include "ui/basic.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

constexpr std::int64_t kReqBenchNow = 1'700'000'000'000;

double benchTimed(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// 200 requests, each with two vouches and 40 messages; the inbox answers when told.
class BenchRequests final : public NeutralRequestsNeighbours {
 public:
  rt::Subscription listenState(std::function<void()>) override { return {}; }
  bool quiet() override { return false; }
  rt::Task<db::Rows> requestsInbox() override { return inbox.task(); }
  rt::Task<std::optional<std::string>> shieldLine(std::string id) override {
    return rt::ready(id.back() == '7' ? std::optional<std::string>("Asks for money. Never send any.") : std::nullopt);
  }
  rt::Task<db::Rows> vouchesFor(std::string) override {
    db::Rows out;
    for (int v = 0; v < 2; ++v) {
      db::Row r;
      r.set("voucher_id", "voucher-" + std::to_string(v));
      r.set("nickname", "Friend " + std::to_string(v));
      r.set("verified", 1);
      out.push_back(r);
    }
    return rt::ready(std::move(out));
  }
  rt::Task<db::Rows> messagesFor(std::string id) override {
    db::Rows out;
    for (int m = 0; m < 40; ++m) {
      db::Row r;
      r.set("plaintext", "message " + std::to_string(m) + " from " + id + ", long enough to wrap onto a second line");
      out.push_back(r);
    }
    return rt::ready(std::move(out));
  }
  std::string requestTitle(const std::string& id) override { return id; }
  std::string vouchNames(const std::vector<std::string>& names) override { return names.front() + " and others"; }

  static db::Rows rows() {
    db::Rows out;
    for (int i = 0; i < 200; ++i) {
      db::Row r;
      r.set("wrem_id", "request-" + std::to_string(i));
      r.set("avatar", i);
      out.push_back(r);
    }
    return out;
  }
  rt::Completer<db::Rows> inbox;
};

void BM_RequestsLoadAndFirstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  Platform::setDesktop(true);
  double worstLoad = 0, worstFrame = 0;
  std::vector<double> frames;
  for (auto _ : st) {
    rt::ScopedVirtualClock clock{kReqBenchNow};
    HeadlessHost host{{1280, 720}, 1.0};
    auto n = std::make_shared<BenchRequests>();
    host.setRoot(make<RequestsScreen>({.n = n}));
    host.frame();
    worstLoad = std::max(worstLoad, benchTimed([&] { n->inbox.complete(BenchRequests::rows()); }));
    frames.push_back(benchTimed([&] { host.frame(); }));
    worstFrame = std::max(worstFrame, frames.back());
    host.setRoot(nullptr);
    host.settle();
  }
  st.counters["worst_load_ms"] = worstLoad;
  st.counters["worst_first_frame_ms"] = worstFrame;
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) st.counters["median_first_frame_ms"] = frames[frames.size() / 2];
  Platform::setDesktop(false);
}
BENCHMARK(BM_RequestsLoadAndFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

class BenchArchived final : public NeutralArchivedNeighbours {
 public:
  std::vector<ListContact> contacts() override {
    std::vector<ListContact> out;
    for (int i = 0; i < 500; ++i) {
      const std::string id = "archived-" + std::to_string(i);
      out.push_back({.peerId = id,
                     .nickname = "Resting " + std::to_string(i),
                     .line = "the last words of chat " + std::to_string(i),
                     .time = kReqBenchNow - static_cast<std::int64_t>(i) * 3'600'000,
                     .avatarSeed = id,
                     .avatar = i,
                     .archived = true,
                     .hidden = i % 9 == 0});
    }
    return out;
  }
  rt::Subscription listenState(std::function<void()>) override { return {}; }
  bool quiet() override { return false; }
};

void BM_ArchivedWheelToTheEnd(benchmark::State& st) {
  rt::bindInterfaceThread();
  Platform::setDesktop(true);
  rt::ScopedVirtualClock clock{kReqBenchNow};
  HeadlessHost host{{1280, 720}, 1.0};
  host.setRoot(make<ArchivedScreen>({.n = std::make_shared<BenchArchived>()}));
  host.settle();
  double worst = 0;
  std::vector<double> frames;
  for (auto _ : st) {
    for (int i = 0; i < 300; ++i) {
      frames.push_back(benchTimed([&] {
        host.scroll(Offset(640, 400), Offset(0, 120));
        host.advance(16, 16);
      }));
      worst = std::max(worst, frames.back());
    }
    st.PauseTiming();
    for (int i = 0; i < 300; ++i) host.scroll(Offset(640, 400), Offset(0, -120));
    host.settle();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) st.counters["p99_frame_ms"] = frames[frames.size() * 99 / 100];
  host.setRoot(nullptr);
  host.settle();
  Platform::setDesktop(false);
}
BENCHMARK(BM_ArchivedWheelToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
