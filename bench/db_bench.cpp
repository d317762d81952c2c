// The container database with 1,000,000 messages in 1,000 chats: open with the
// key and the repairs, the chat-list preview, a full-text search, and saving one
// message (row and index).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/db/search.h"
#include "app/db/wrem_db.h"
#include "runtime/loop.h"
#include "runtime/stores.h"

namespace {
using namespace velmo;
using namespace velmo::db;

constexpr int kChats = 1000;
constexpr int kPerChat = 1000;

template <class T>
auto wait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::minutes(30));
}

struct World {
  std::string dir;
  std::shared_ptr<WremDb> db;
  World() {
    rt::bindInterfaceThread();
    dir = (std::filesystem::temp_directory_path() / ("velmo-db-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setDocumentsDir(dir);
    rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
    db = std::make_shared<WremDb>(WremContainer::everyday());
    Db conn = wait(db->open());
    auto fill = [](Conn& c) {
      static const char* words[] = {"river", "stone", "light", "garden", "window", "letter", "morning", "coffee",
                                    "travel", "music", "friend", "summer", "winter", "market", "bridge", "forest"};
      c.run("BEGIN", {});
      for (int p = 0; p < kChats; ++p) {
        c.run("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen) VALUES (?, '', '', 1, 1)",
              Args{"peer" + std::to_string(p)});
      }
      std::uint64_t seed = 12345;
      for (int i = 0; i < kChats * kPerChat; ++i) {
        std::string text;
        for (int w = 0; w < 8; ++w) {
          seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
          text += std::string(w ? " " : "") + words[(seed >> 33) % 16];
        }
        if (i % 997 == 0) text += " zephyr";
        const int peer = i % kChats;
        c.run("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid) VALUES (?, ?, ?, ?, ?)",
              Args{"peer" + std::to_string(peer), i % 2 ? "in" : "out", text, 1'600'000'000'000LL + i,
                   "u" + std::to_string(i)});
      }
      c.run("INSERT INTO msg_fts (rowid, body) SELECT id, plaintext FROM messages", {});
      c.run("COMMIT", {});
    };
    wait(conn->onConn(fill));
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

void BM_OpenWithKeyAndRepairs(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    wait(w.db->close());
    w.db = std::make_shared<WremDb>(WremContainer::everyday());
    state.ResumeTiming();
    wait(w.db->open());
  }
}
BENCHMARK(BM_OpenWithKeyAndRepairs)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ChatListPreview(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    auto last = wait(w.db->lastMessages());
    benchmark::DoNotOptimize(last);
    if (last.size() != kChats) state.SkipWithError("wrong preview count");
  }
}
BENCHMARK(BM_ChatListPreview)->Unit(benchmark::kMillisecond);

// A rare word (in 1 of 997 messages) and a common one (in about 40 % of them).
void BM_FullTextSearch(benchmark::State& state) {
  auto& w = world();
  const std::string word = state.range(0) ? "garden" : "zephyr";
  for (auto _ : state) {
    auto rows = wait(w.db->searchMessages(ftsMatch(word), SearchKind::all));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_FullTextSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveOneMessage(benchmark::State& state) {
  auto& w = world();
  int i = 0;
  for (auto _ : state) {
    const std::string uid = "b" + std::to_string(i++);
    auto t = w.db->saveMessage("peer7", "in", "a new message about the garden", uid, std::nullopt, SaveMessage{});
    wait(t);
  }
}
BENCHMARK(BM_SaveOneMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
