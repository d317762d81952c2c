// The search page over a database of 100,000 messages in 1,000 chats, drawn
// headless at 1280 × 720: from the end of the 110 ms debounce to the frame
// that shows the results of a common-prefix query (the database's search, the
// grouping into chat cards and the frame; goal 50 ms), and the keystrokes in
// the field while those results are on screen (the edit, the screen's rebuild
// and its frame; goal: the worst keystroke within 4 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "app/db/search.h"
#include "app/db/wrem_db.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "screens/search_screen.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "ui/screen.h"

namespace {

using namespace velmo;
using namespace velmo::ui;

constexpr int kChats = 1000;
constexpr int kPerChat = 100;

template <class T>
auto waitLong(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::minutes(30));
}

struct SearchWorld {
  std::string dir;
  std::shared_ptr<db::WremDb> db;
  screens::SearchFacts facts;
  SearchWorld() {
    rt::bindInterfaceThread();
    dir = (std::filesystem::temp_directory_path() / ("velmo-search-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir);
    rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
    db = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    db::Db conn = waitLong(db->open());
    auto fill = [](db::Conn& c) {
      static const char* words[] = {"river", "stone", "light", "garden", "window", "letter", "morning", "coffee",
                                    "travel", "music", "friend", "summer", "winter", "market", "bridge", "forest"};
      c.run("BEGIN", {});
      for (int p = 0; p < kChats; ++p) {
        c.run("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted) VALUES (?, '', '', 1, 1, 1)",
              db::Args{"peer" + std::to_string(p)});
      }
      std::uint64_t seed = 99;
      for (int i = 0; i < kChats * kPerChat; ++i) {
        std::string text;
        for (int w = 0; w < 8; ++w) {
          seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
          text += std::string(w ? " " : "") + words[(seed >> 33) % 16];
        }
        c.run("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid) VALUES (?, ?, ?, ?, ?)",
              db::Args{"peer" + std::to_string(i % kChats), i % 2 ? "in" : "out", text, 1'600'000'000'000LL + i,
                       "u" + std::to_string(i)});
      }
      c.run("INSERT INTO msg_fts (rowid, body) SELECT id, plaintext FROM messages", {});
      c.run("COMMIT", {});
    };
    waitLong(conn->onConn(fill));
    for (int p = 0; p < kChats; ++p)
      facts.contacts.push_back({.id = "peer" + std::to_string(p), .nickname = "Friend " + std::to_string(p)});
  }
};

SearchWorld& searchWorld() {
  static SearchWorld* w = new SearchWorld();
  return *w;
}

class BenchSearch final : public screens::NeutralSearchNeighbours {
 public:
  screens::SearchFacts facts() override { return searchWorld().facts; }
  screens::SearchHelpers helpers() override { return {}; }
  bool desktop() override { return true; }
  rt::Task<db::Rows> searchMessages(std::optional<std::string> match, screens::SearchKind kind) override {
    db::Rows rows = co_await searchWorld().db->searchMessages(std::move(match), kind);
    ++answered;
    co_return rows;
  }
  int answered = 0;  // searches answered so far
};

struct SearchPage {
  SearchPage() : host(Size(1280, 720)) {
    Platform::setDesktop(true);
    host.setRoot(make<Navigator>(
        {.initialRoutes = {pageRoute([n = n](BuildContext&) { return make<screens::SearchScreen>({.n = n}); })}}));
    host.settle();
  }
  ~SearchPage() { Platform::setDesktop(false); }
  void type(const std::string& s) {
    for (char c : s) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  }
  void erase(int count) {
    for (int i = 0; i < count; ++i) host.key(keys::BackSpace);
  }
  // Runs posted answers and frames until the results stand on screen.
  bool waitForResults() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      clock->flush();
      host.pump();
      if (host.view().findByLabel("Messages")) return true;
      std::this_thread::yield();
    }
    return false;
  }
  // Runs posted answers and frames until a search started after `before`
  // answers were in has answered and its results stand on screen.
  bool waitForAnswer(int before) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      clock->flush();
      host.pump();
      if (n->answered > before) {
        host.pump();
        return host.view().findByLabel("Messages").has_value();
      }
      std::this_thread::yield();
    }
    return false;
  }
  bool waitForIntro() {
    for (int i = 0; i < 100; ++i) {
      clock->flush();
      host.pump();
      if (host.view().findByLabel("Search your chats")) return true;
    }
    return false;
  }
  rt::ScopedVirtualClock clock;
  std::shared_ptr<BenchSearch> n = std::make_shared<BenchSearch>();
  HeadlessHost host;
};

void BM_ResultsAfterTheDebounce(benchmark::State& st) {
  searchWorld();
  SearchPage page;
  for (auto _ : st) {
    st.PauseTiming();
    page.erase(3);
    if (!page.waitForIntro()) st.SkipWithError("the introduction did not come back");
    page.type("gar");
    page.clock->advance(109);
    page.host.pump();
    st.ResumeTiming();
    page.clock->advance(1);  // the debounce ends
    if (!page.waitForResults()) st.SkipWithError("no results");
  }
}
BENCHMARK(BM_ResultsAfterTheDebounce)->Unit(benchmark::kMillisecond)->Iterations(20);

// Each keystroke is timed alone (the edit, the screen's rebuild and its
// frame), in rounds over fresh results: the results of "gar" arrive, then 20
// letters are typed and erased again, so the first keystroke over a new list
// and the backspaces count as well. The goal is judged on the worst keystroke
// (worst_ms); the reported time is their mean.
void BM_KeystrokeOverResults(benchmark::State& st) {
  constexpr int kRun = 20;
  searchWorld();
  SearchPage page;
  page.type("gar");
  page.clock->advance(110);
  if (!page.waitForAnswer(0)) st.SkipWithError("no results");
  // One keystroke and its erasure untimed first: the process's very first
  // keystroke warms the glyph and layout caches (about 10 ms in Release) and
  // is not what typing costs.
  page.host.key('d', 0, "d");
  page.host.pump();
  page.host.key(keys::BackSpace);
  page.host.pump();
  int step = 0;
  double worstMs = 0, totalMs = 0;
  std::int64_t timed = 0;
  for (auto _ : st) {
    if (step == 2 * kRun) {
      // A new search of "gar" between rounds, outside the timing.
      step = 0;
      const int before = page.n->answered;
      page.clock->advance(110);
      if (!page.waitForAnswer(before)) st.SkipWithError("no results");
    }
    const bool typing = step < kRun;
    const auto t0 = std::chrono::steady_clock::now();
    if (typing) {
      page.host.key('d', 0, "d");
    } else {
      page.host.key(keys::BackSpace);
    }
    page.host.pump();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(ms / 1000);
    worstMs = std::max(worstMs, ms);
    totalMs += ms;
    ++timed;
    ++step;
  }
  st.counters["worst_ms"] = worstMs;
  st.counters["mean_ms"] = timed ? totalMs / static_cast<double>(timed) : 0;
}
BENCHMARK(BM_KeystrokeOverResults)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(400);

}  // namespace
BENCHMARK_MAIN();
