// The trust pages at 1280 × 720: the worst frame of the safety number's
// groups turning green one after another after "Mark as verified" (goal
// 8 ms), and opening the page of a contact with 500 shared media to the first
// frame after its reads (goal 50 ms; the reads answer at once, so this is the
// page's own work over the loaded rows, with a plain strip of four tiles in
// the shared media's place).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/task.h"
#include "screens/contact_screen.h"
#include "screens/contact_screen_ports.h"
#include "screens/key_verification_screen.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

const std::string kMine(64, 'a'), kTheirs(64, 'b');

// A contact whose key stays put and whose mark is stored at once.
class BenchTrust final : public TrustNeighbours {
 public:
  bool verified = false;
  rt::Task<std::string> ownKeyFor(std::string) override { co_return kMine; }
  rt::Task<std::optional<std::string>> heldKey(std::string) override { co_return kTheirs; }
  rt::Task<bool> isVerified(std::string) override { co_return verified; }
  rt::Task<std::optional<db::Row>> contact(std::string) override {
    db::Row r;
    r.set("xpub", db::Value(kTheirs));
    r.set("verified", db::Value(std::int64_t(verified ? 1 : 0)));
    co_return r;
  }
  rt::Task<bool> keyHeld(std::string) override { co_return false; }
  rt::Task<std::optional<std::int64_t>> healHold(std::string) override { co_return std::nullopt; }
  rt::Task<std::set<std::string>> heldPeers() override { co_return std::set<std::string>{}; }
  rt::Task<bool> setVerified(std::string, bool on, std::string) override {
    verified = on;
    co_return true;
  }
  rt::Task<void> acceptNewKey(std::string) override { co_return; }
  rt::Task<void> releaseHealHold(std::string) override { co_return; }
  void refreshContacts() override {}
  void drainOutbox() override {}
  rt::Subscription listenState(std::function<void()>) override { return {}; }
  bool devId(const std::string&) override { return false; }
  ui::El notThemFold(const std::string&, const std::string&, bool) override { return nullptr; }
};

// A contact with a verified key, two vouches, a long chat and 500 media rows.
class BenchContact final : public NeutralContactNeighbours {
 public:
  std::shared_ptr<BenchTrust> t = std::make_shared<BenchTrust>();
  db::Rows media;
  BenchContact() {
    for (int i = 0; i < 500; ++i) {
      db::Row m;
      m.set("media_path", db::Value("/media/ana/" + std::to_string(i) + ".jpg"));
      m.set("secure", db::Value(std::int64_t(i % 7 == 0 ? 1 : 0)));
      media.push_back(std::move(m));
    }
  }
  std::shared_ptr<TrustNeighbours> trust() override { return t; }
  rt::Task<std::optional<db::Row>> contact(std::string) override {
    db::Row r;
    r.set("wrem_id", db::Value("ana"));
    r.set("nickname", db::Value("Ana"));
    r.set("accepted", db::Value(std::int64_t(1)));
    r.set("verified", db::Value(std::int64_t(1)));
    r.set("name_check", db::Value(std::int64_t(1)));
    r.set("note", db::Value("Met at the book fair"));
    co_return r;
  }
  rt::Task<db::Rows> vouchesFor(std::string) override {
    db::Rows rows;
    for (const char* v : {"bo", "cy"}) {
      db::Row r;
      r.set("voucher_id", db::Value(v));
      rows.push_back(std::move(r));
    }
    co_return rows;
  }
  rt::Task<db::Rows> mediaFor(std::string) override { co_return media; }
  rt::Task<std::optional<std::int64_t>> firstMessageAt(std::string) override {
    co_return std::optional<std::int64_t>(nowMs() - 90LL * 86'400'000);
  }
  rt::Task<bool> ownPhoto(std::string) override { co_return false; }
  // The strip stands in for the gallery's: its first four tiles.
  ui::El sharedMedia(const SharedMediaAsk& ask) override {
    if (!ask.loaded || ask.paths.empty()) return nullptr;
    std::vector<El> tiles;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, ask.paths.size()); ++i)
      const Color shade(std::uint32_t(0xFF303030u + 0x101010u * i));
      tiles.push_back(Expanded(sizedBox(std::nullopt, 120, coloredBox(shade))));
    return Row({.children = std::move(tiles)});
  }
  bool nameAsks(const db::Row&) override { return false; }
  std::optional<std::string> statusLine(bool, bool, bool verified, const std::vector<std::string>&) override {
    return verified ? std::optional<std::string>("Keys verified in person") : std::nullopt;
  }
  std::optional<ContactSeen> seen(const std::string&) override { return std::nullopt; }
  rt::Subscription listenState(std::function<void()>) override { return {}; }
  bool desktop() override { return true; }
  std::int64_t nowMs() override { return 1'700'000'000'000; }
  std::string sessionStamp() override { return "everyday"; }
  void forceSecure(bool) override {}
};

struct PageRig {
  rt::ScopedVirtualClock clock;
  GlobalKey nav;
  HeadlessHost host{{1280, 720}, 1.0};
  PageRig() {
    Platform::setDesktop(true);
    host.setRoot(make<Navigator>(
        Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return coloredBox(controls::WremColors::surface()); },
                                               {"home"})}}));
    host.pump();
  }
  ~PageRig() {
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
    Platform::setDesktop(false);
  }
  NavigatorState& navigator() { return *nav.currentState<NavigatorState>(); }
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SafetyNumberGreenWorstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  double worst = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto rig = std::make_unique<PageRig>();
    auto trust = std::make_shared<BenchTrust>();
    rt::detach(rig->navigator().push(keyVerificationRoute(
                   {.n = trust, .contactId = "ana", .name = "Ana", .myKey = kMine, .theirKey = kTheirs})),
               "push");
    rig->host.advance(700);
    rig->host.settle();
    const auto mark = rig->host.rectOfLabel("Mark as verified");
    if (!mark) {
      st.SkipWithError("no \"Mark as verified\" on the page");
      break;
    }
    rig->host.tap(mark->center());
    st.ResumeTiming();
    // The stagger runs 700 ms: every frame of it, and one past its end.
    for (int i = 0; i < 46; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      rig->host.advance(16, 16);
      worst = std::max(worst, msSince(t0));
    }
    st.PauseTiming();
    rig.reset();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_SafetyNumberGreenWorstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ContactPageWith500MediaFirstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  {
    // The process's first text loads its fonts: one page opened untimed first.
    PageRig warm;
    rt::detach(warm.navigator().push(contactRoute(std::make_shared<BenchContact>(), {.contactId = "ana",
                                                                                   .faceKey = "ana"})),
               "push");
    warm.host.advance(700);
    warm.host.settle();
  }
  for (auto _ : st) {
    st.PauseTiming();
    auto rig = std::make_unique<PageRig>();
    auto n = std::make_shared<BenchContact>();
    st.ResumeTiming();
    rt::detach(rig->navigator().push(contactRoute(n, {.contactId = "ana", .faceKey = "ana"})), "push");
    rig->host.pump();   // the page's first build and the reads, which answer at once
    rig->host.frame();  // the frame with what the reads gave
    benchmark::DoNotOptimize(rig->host.pixel(640, 360));
    st.PauseTiming();
    rig.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_ContactPageWith500MediaFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
