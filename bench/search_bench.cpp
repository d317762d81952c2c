// The search page over a database of 100,000 messages in 1,000 chats, drawn
// headless at 1280 × 720: from the end of the 110 ms debounce to the frame
// that shows the results of a common-prefix query (the database's search, the
// grouping into chat cards and the frame; goal 50 ms), and one keystroke in
// the field while those results are on screen (the edit, the screen's rebuild
// and its frame; goal 4 ms).
#include <benchmark/benchmark.h>

#include <chrono>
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
    return searchWorld().db->searchMessages(std::move(match), kind);
  }
};

struct SearchPage {
  SearchPage() : host(Size(1280, 720)) {
    Platform::setDesktop(true);
    auto n = std::make_shared<BenchSearch>();
    host.setRoot(make<Navigator>(
        {.initialRoutes = {pageRoute([n](BuildContext&) { return make<screens::SearchScreen>({.n = n}); })}}));
    host.settle();
  }
  ~SearchPage() { Platform::setDesktop(false); }
  void type(const std::string& s) {
    for (char c : s) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  }
  void erase(int n) {
    for (int i = 0; i < n; ++i) host.key(keys::BackSpace);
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
  bool waitForIntro() {
    for (int i = 0; i < 100; ++i) {
      clock->flush();
      host.pump();
      if (host.view().findByLabel("Search your chats")) return true;
    }
    return false;
  }
  rt::ScopedVirtualClock clock;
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

void BM_KeystrokeOverResults(benchmark::State& st) {
  searchWorld();
  SearchPage page;
  page.type("gar");
  page.clock->advance(110);
  if (!page.waitForResults()) st.SkipWithError("no results");
  int typed = 0;
  for (auto _ : st) {
    if (typed == 20) {
      st.PauseTiming();
      page.erase(typed);
      typed = 0;
      page.host.pump();
      st.ResumeTiming();
    }
    page.host.key('d', 0, "d");
    page.host.pump();
    ++typed;
  }
}
BENCHMARK(BM_KeystrokeOverResults)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
