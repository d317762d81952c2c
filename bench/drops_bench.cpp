// Drops over 5,000 rows of a container database, every one a file on its way
// that waits out its back-off (state "coming", due in an hour):
//   - BM_FetchPassWaiting: one fetch pass (the waits rebuilt, the due rows
//     read, nothing fetched) (goal: under 20 ms);
//   - BM_LoadFileWaits: the waits rebuilt from nothing, each row's file name
//     read for its kind (goal: under 30 ms).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/db/wrem_db.h"
#include "app/drop_wire.h"
#include "media/drops.h"
#include "messaging/wire/envelope.h"
#include "messaging/wire/frames.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"

namespace {
using namespace velmo;

constexpr int kRows = 5'000;

template <class T>
auto wait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::minutes(5));
}

class IdleCore final : public media::DropCore {
 public:
  rt::Task<std::string> fileSend(std::string) override { return rt::ready(std::string("error: busy")); }
  rt::Task<std::string> fileValues(std::string) override { return rt::ready(std::string("{}")); }
  rt::Task<std::string> fileTakeBack(std::string) override { return rt::ready(std::string("ok")); }
  rt::Task<std::string> fileFetch(std::string) override {
    ++fetches;
    return rt::ready(std::string("error: net"));
  }
  rt::Task<std::string> fileGot(std::string, std::string, std::string) override {
    return rt::ready(std::string("ok"));
  }
  std::optional<media::DropProgress> fileProgress(const std::string&) override { return std::nullopt; }
  void fileCancel(const std::string&) override {}
  int fetches = 0;
};

class StillWorld final : public media::DropWorld {
 public:
  media::DbPtr main;
  media::DbPtr mainDb() override { return main; }
  media::DbPtr vaultDb() override { return nullptr; }
  bool mainQuiet() override { return false; }
  media::DbPtr chatDb(const std::string&, bool) override { return main; }
  std::string ownId() override { return "me"; }
  bool routePrivate() override { return true; }
  bool servicesReady() override { return true; }
  bool torReady() override { return true; }
  bool online() override { return true; }
  bool everydayHeld() override { return false; }
  bool wipeBegun() override { return false; }
  rt::Task<bool> unmetered() override { return rt::ready(true); }
  rt::Task<void> replay(std::string, std::string, bool, media::DbPtr) override { return rt::ready(); }
  bool filingNow(const std::string&) override { return false; }
  void chatChanged(const std::string&) override {}
  rt::Task<void> fileNote(media::DbPtr, db::DropFetch, media::DropMessage) override { return rt::ready(); }
};

struct World {
  std::string dir;
  std::shared_ptr<db::WremDb> db;
  std::shared_ptr<IdleCore> core = std::make_shared<IdleCore>();
  std::shared_ptr<StillWorld> world = std::make_shared<StillWorld>();
  std::unique_ptr<media::Drops> drops;

  World() {
    rt::bindInterfaceThread();
    dir = (std::filesystem::temp_directory_path() / ("velmo-drops-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir);
    rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
    rt::Preferences::installStore(std::make_shared<rt::MemoryPreferencesStore>());
    db = db::WremDb::withKey(db::WremContainer::vault(), rt::SecureString(std::string(64, 'a')));
    db::Db conn = wait(db->open());
    const std::int64_t later = rt::appClock().nowMs() + 3'600'000;
    auto fill = [later](db::Conn& c) {
      static const char* names[] = {"report.pdf", "clip.mp4", "notes.txt", "song.flac"};
      c.run("BEGIN", {});
      for (int i = 0; i < kRows; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "%032x", i + 1);
        messaging::DropFrame f;
        f.host = "f1";
        f.id = id;
        f.key = std::string(64, '1');
        f.size = 2'000'000 + i;
        f.chunks = messaging::dropPadChunks((f.size + 65'535) / 65'536);
        f.sum = std::string(64, '2');
        f.token = std::string(64, '3');
        const std::string uid = std::string("u").append(std::to_string(i));
        messaging::WrapArgs a;
        a.msgUid = uid;
        a.drop = f;
        if (i % 5) a.fileName = std::string(names[i % 4]);
        const std::string wire = messaging::wrapMessage("a few words about the file " + std::to_string(i), a);
        c.run("INSERT INTO file_fetches (msg_uid, sender, wire, size, path, state, tries, next_at, at) "
              "VALUES (?, 'peer', ?, ?, ?, 5, 3, ?, 1)",
              db::Args{uid, wire, f.size, "/m/fetch/" + std::string(id), later});
      }
      c.run("COMMIT", {});
    };
    wait(conn->onConn(fill));
    world->main = db;
    drops = std::make_unique<media::Drops>(core, std::make_shared<app::MessagingDropWire>(), world);
  }
  ~World() {
    wait(db->close());
    std::filesystem::remove_all(dir);
  }
};

World& world() {
  static World w;
  return w;
}

void BM_FetchPassWaiting(benchmark::State& state) {
  World& w = world();
  wait(w.drops->fetchDrops());  // the waits made once, as after the start
  for (auto _ : state) wait(w.drops->fetchDrops());
  if (w.core->fetches != 0) state.SkipWithError("a waiting row was fetched");
  state.counters["waits"] = static_cast<double>(media::fileWaits().value().size());
}
BENCHMARK(BM_FetchPassWaiting)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();

void BM_LoadFileWaits(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    media::resetFileWaitsForTest();
    state.ResumeTiming();
    wait(w.drops->loadFileWaits());
  }
  if (media::fileWaits().value().size() != kRows) state.SkipWithError("not every row has its wait");
}
BENCHMARK(BM_LoadFileWaits)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
