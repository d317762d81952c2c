// The saved-messages page over a database of 20,000 messages in 1,000 chats,
// 600 of them saved, drawn headless at 1280 × 720 (desktop): from the page's
// creation to the frame that shows its 500 cards (the database's saved read,
// the contacts' names and the frame; goal 100 ms), and wheel scrolling from
// the top to the end of the list, the worst frame (goal 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/db/wrem_db.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "screens/saved_screen.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/screen.h"

namespace {

using namespace velmo;
using namespace velmo::ui;

constexpr int kSavedChats = 1000;
constexpr int kSavedMessages = 20'000;
constexpr int kSavedEvery = 33;  // about 600 saved

template <class T>
auto savedWait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::minutes(10));
}

struct SavedWorld {
  std::string dir;
  std::shared_ptr<db::WremDb> db;
  SavedWorld() {
    rt::bindInterfaceThread();
    dir = (std::filesystem::temp_directory_path() / ("velmo-saved-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir);
    rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
    db = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    db::Db conn = savedWait(db->open());
    auto fill = [](db::Conn& c) {
      c.run("BEGIN", {});
      for (int p = 0; p < kSavedChats; ++p) {
        c.run("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, nickname) "
              "VALUES (?, '', '', 1, 1, 1, ?)",
              db::Args{"peer" + std::to_string(p), "Friend " + std::to_string(p)});
      }
      for (int i = 0; i < kSavedMessages; ++i) {
        c.run("INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at, msg_uid, saved) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)",
              db::Args{"peer" + std::to_string(i % kSavedChats), i % 2 ? "in" : "out",
                       "a saved line about the river and the morning light, number " + std::to_string(i),
                       1'690'000'000'000LL + i * 60'000LL, 1'690'000'000'000LL + i * 60'000LL, "u" + std::to_string(i),
                       i % kSavedEvery == 0 ? 1 : 0});
      }
      c.run("COMMIT", {});
    };
    savedWait(conn->onConn(fill));
  }
};

SavedWorld& savedWorld() {
  static SavedWorld* w = new SavedWorld();
  return *w;
}

class BenchSaved final : public screens::NeutralSavedNeighbours {
 public:
  rt::Task<db::Rows> savedMessages() override { return savedWorld().db->savedMessages(); }
  rt::Task<db::Rows> contacts() override { return savedWorld().db->contacts(); }
  bool shotsBlocksChat(const std::string&) override { return false; }
  bool shotsBlocksGroup(const std::string&) override { return false; }
};

// The screen-reader label of the newest saved card.
std::string newestCard() {
  int newest = 0;
  for (int i = 0; i < kSavedMessages; ++i)
    if (i % kSavedEvery == 0) newest = i;
  const std::int64_t at = 1'690'000'000'000LL + newest * 60'000LL;
  return "Friend " + std::to_string(newest % kSavedChats) + ", " + screens::savedTime(at) +
         ", a saved line about the river and the morning light, number " + std::to_string(newest);
}

struct SavedBenchPage {
  SavedBenchPage() : host(Size(1280, 720)) { Platform::setDesktop(true); }
  ~SavedBenchPage() {
    host.setRoot(nullptr);
    host.settle();
    Platform::setDesktop(false);
  }
  void show() { host.setRoot(make<screens::SavedScreen>({.n = std::make_shared<BenchSaved>()})); }
  // Runs posted answers and frames until the cards stand on screen.
  bool waitForCards() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      clock->flush();
      host.pump();
      if (host.view().findByLabel(newestCard())) return true;
      std::this_thread::yield();
    }
    return false;
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
};

double savedTimed(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SavedLoadToCards(benchmark::State& st) {
  savedWorld();
  for (auto _ : st) {
    st.PauseTiming();
    auto page = std::make_unique<SavedBenchPage>();
    st.ResumeTiming();
    page->show();
    const bool shown = page->waitForCards();
    st.PauseTiming();
    if (!shown) st.SkipWithError("the cards did not come");
    page.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_SavedLoadToCards)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_SavedWheelToTheEnd(benchmark::State& st) {
  savedWorld();
  SavedBenchPage page;
  page.show();
  if (!page.waitForCards()) st.SkipWithError("the cards did not come");
  page.host.settle();
  double worst = 0;
  for (auto _ : st) {
    // 500 cards of about 120 px: some 60,000 px, 120 px a notch.
    for (int i = 0; i < 520; ++i) {
      worst = std::max(worst, savedTimed([&] {
        page.host.scroll(Offset(640, 400), Offset(0, 120));
        page.host.advance(16, 16);
      }));
    }
    st.PauseTiming();
    for (int i = 0; i < 520; ++i) page.host.scroll(Offset(640, 400), Offset(0, -120));
    page.host.settle();
    st.ResumeTiming();
  }
  st.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_SavedWheelToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
