// The one-to-one chat's rows over a container database holding 10,000
// messages of one chat:
//   - BM_OpenChat: the first load of the chat (the newest page of 60, its
//     reactions, the divider, stalled sends) until its rows are applied. The
//     frame of the page comes on top; the load is the part that reads.
//   - BM_PageThroughHistory: paging older rows from the newest to the start
//     of the chat, 60 at a time ("page_p50_ms", "page_p99_ms", "page_max_ms"
//     are the page reads apart).
//   - BM_ArrivalScrolledUp: one arrival while the reader is scrolled up (the
//     read of the new rows, the append and the order kept); goal 8 ms with
//     the frame.
//   - BM_SearchToCurrentMatch: from opening the in-chat search on the newest
//     page to the current match found over the whole history (the read of
//     every row and the matching of a typed query); goal 100 ms with the
//     frame that lights it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "screens/chat_screen_model.h"
#include "screens/chat_screen_search.h"

namespace {
using namespace velmo;
using namespace velmo::screens::chat;

constexpr int kMessages = 10'000;

template <class T>
auto benchWait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::minutes(10));
}

struct QuietNeighbours final : NotYetChatNeighbours {
  db::SessionPtr s;
  db::SessionPtr session() override { return s; }
  bool torReady() override { return true; }
  void refreshContacts() override {}
  void chatChanged(const std::string&) override {}
  void trace(const std::string&) override {}
};

struct ChatWorld {
  std::shared_ptr<db::WremDb> db;
  QuietNeighbours n;
  std::int64_t next = 0;
  ChatWorld() {
    rt::bindInterfaceThread();
    const auto dir = std::filesystem::temp_directory_path() / ("velmo-chat-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
    rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
    db = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    db::Db conn = benchWait(db->open());
    auto fill = [](db::Conn& c) {
      c.run("BEGIN", {});
      c.run("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen) VALUES ('peer', '', '', 1, 1)", {});
      for (int i = 0; i < kMessages; ++i)
        c.run("INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at, msg_uid) "
              "VALUES ('peer', ?, ?, ?, ?, ?)",
              db::Args{i % 2 ? "in" : "out", "message number " + std::to_string(i), 1'600'000'000'000LL + i * 1000,
                       1'600'000'000'000LL + i * 1000, "u" + std::to_string(i)});
      c.run("COMMIT", {});
    };
    benchWait(conn->onConn(fill));
    n.s = db::Session::plain(db);
  }
};

ChatWorld& chatWorld() {
  static ChatWorld* w = new ChatWorld();
  return *w;
}

void BM_OpenChat(benchmark::State& state) {
  auto& w = chatWorld();
  for (auto _ : state) {
    auto m = ChatModel::make(w.n, {.peerId = "peer"});
    benchWait(m->loadMessages());
    benchmark::DoNotOptimize(m->messages.size());
    m->dispose();
  }
}
BENCHMARK(BM_OpenChat)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PageThroughHistory(benchmark::State& state) {
  auto& w = chatWorld();
  std::vector<double> pages;
  for (auto _ : state) {
    auto m = ChatModel::make(w.n, {.peerId = "peer"});
    benchWait(m->loadMessages());
    while (m->hasOlder) {
      const auto t0 = std::chrono::steady_clock::now();
      benchWait(m->loadOlder());
      pages.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    benchmark::DoNotOptimize(m->messages.size());
    m->dispose();
  }
  std::sort(pages.begin(), pages.end());
  if (!pages.empty()) {
    state.counters["pages"] = double(pages.size());
    state.counters["page_p50_ms"] = pages[pages.size() / 2];
    state.counters["page_p99_ms"] = pages[std::min(pages.size() - 1, pages.size() * 99 / 100)];
    state.counters["page_max_ms"] = pages.back();
  }
}
BENCHMARK(BM_PageThroughHistory)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ArrivalScrolledUp(benchmark::State& state) {
  auto& w = chatWorld();
  auto m = ChatModel::make(w.n, {.peerId = "peer"});
  m->list.nearNewest = [] { return false; };
  benchWait(m->loadMessages());
  std::int64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    benchWait(w.n.s->saveMessage("peer", "in", "arrival", "a" + std::to_string(i), 1'700'000'000'000LL + i, {}));
    ++i;
    state.ResumeTiming();
    benchWait(m->tryAppendNew());
  }
  state.counters["new_below"] = m->newBelow;
  m->dispose();
}
BENCHMARK(BM_ArrivalScrolledUp)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SearchToCurrentMatch(benchmark::State& state) {
  auto& w = chatWorld();
  std::vector<double> times, loads;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = ChatModel::make(w.n, {.peerId = "peer"});
    benchWait(m->loadMessages());
    ChatSearch search(m);
    std::string lit;
    search.scrollTo = [&lit](const std::string& key) { lit = key; };
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    search.openSearch();
    rt::pumpUntil([&] { return m->messages.size() >= std::size_t(kMessages) && !m->loading; }, std::chrono::minutes(1));
    loads.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // The query as typed, one letter at a time.
    const std::string query = "Number 4321";
    for (std::size_t i = 1; i <= query.size(); ++i) search.onQueryChanged(query.substr(0, i));
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (lit != "u4321") state.SkipWithError("the match was not lit");
    state.PauseTiming();
    m->dispose();
    state.ResumeTiming();
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    std::sort(loads.begin(), loads.end());
    state.counters["load_p50_ms"] = loads[loads.size() / 2];
  }
}
BENCHMARK(BM_SearchToCurrentMatch)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
