// One outbox pass over 10,000 unsent messages to 100 peers, every one of them
// backing off (so the pass counts and weighs them all and sends none). Goal:
// at most 20 ms on the interface thread (the CPU column; the Time column adds
// the database worker's read).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/db/wrem_db.h"
#include "messaging/not_yet_ports.h"
#include "messaging/outbox/outbox.h"
#include "runtime/loop.h"
#include "runtime/stores.h"

namespace {
using namespace velmo;
using namespace velmo::messaging;

constexpr int kPeers = 100;
constexpr int kRows = 10'000;

template <class T>
auto wait(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::minutes(5));
}

struct BenchCore final : AppCore {
  std::string myWremId() override { return "me"; }
  std::string myOnion() override { return "me.onion"; }
  std::string myEdPub() override { return "ed"; }
  std::string myXPub() override { return "xx"; }
  Task<std::optional<std::string>> sharedBadge() override { co_return std::nullopt; }
  void notifyListeners() override {}
  bool wipeBegun() override { return false; }
  void trace(const std::string&) override {}
};
struct BenchRoute final : RouteState {
  bool linkUp() override { return true; }
  std::pair<std::int64_t, std::int64_t> catchupState() override { return {0, 0}; }
};
struct BenchContainers final : Containers {
  bool everydayQuiet() override { return false; }
  bool quietNow() override { return false; }
  DbPtr openVault() override { return nullptr; }
  Task<std::optional<bool>> quietRead() override { co_return false; }
  Task<bool> pinTableKept() override { co_return false; }
  Task<std::optional<RouterCard>> cardOf(std::string) override { co_return std::nullopt; }
  Task<bool> routerBlocks(std::string) override { co_return false; }
  bool routerKeeps(const std::string&) override { return false; }
  Task<bool> seal(std::string, Unsealed) override { co_return false; }
  Task<bool> sealedHas(std::string) override { co_return false; }
  Task<void> refreshHiddenCards() override { co_return; }
  bool isHidden(const std::string&) override { return false; }
};
struct BenchReach final : ContactReach {
  Task<std::optional<Reach>> reach(std::string) override { co_return std::nullopt; }
  Task<bool> blockedAnywhere(std::string) override { co_return false; }
  Task<std::string> peerFcFor(std::string) override { co_return ""; }
  Task<std::string> fcNotedFor(std::string) override { co_return ""; }
  Task<bool> hasFc(std::string) override { co_return false; }
  bool pairSeen(const std::string&) override { return true; }
  Task<bool> openerWaits(std::string) override { co_return false; }
};
struct BenchUpkeep final : ContactUpkeep {
  Task<bool> askToStartAfresh(std::string) override { co_return false; }
  Task<bool> healSession(std::string) override { co_return false; }
  void wantHeal(std::string) override {}
  Task<bool> sendBundleCtl(std::string, bool) override { co_return false; }
  std::optional<Task<void>> pendingAsk(const std::string&) override { return std::nullopt; }
  Task<void> sendHellosOwed(bool) override { co_return; }
  Task<void> keepMyInvitesDue() override { co_return; }
  Task<void> drainAcks() override { co_return; }
  Task<void> askAfresh() override { co_return; }
  int clearAckBackoffs(std::optional<std::string>) override { return 0; }
  Task<void> maybeRepoint() override { co_return; }
};
struct BenchSessions final : Sessions {
  Task<Sealed> seal(std::string, std::string envelope) override { co_return Sealed{envelope, 0}; }
  Task<bool> hasSessionWith(std::string) override { co_return true; }
  std::optional<std::int64_t> answeredAt(const std::string&) override { return std::nullopt; }
  Task<std::optional<std::int64_t>> askDueAt(std::string) override { co_return std::nullopt; }
  Task<void> acceptNewKey(std::string) override { co_return; }
};

struct World {
  std::string dir;
  std::shared_ptr<db::WremDb> db;
  std::unique_ptr<Outbox> outbox;
  World() {
    rt::bindInterfaceThread();
    dir = (std::filesystem::temp_directory_path() / ("velmo-outbox-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir);
    rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
    db = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    db::Db conn = wait(db->open());
    const std::int64_t written = rt::appClock().nowMs() - 3'600'000;
    auto fill = [written](db::Conn& c) {
      c.run("BEGIN", {});
      for (int p = 0; p < kPeers; ++p) {
        c.run("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, back_paired) VALUES (?, '', '', 1, "
              "1, ?)",
              db::Args{"peer" + std::to_string(p), p % 4 ? 1 : 0});
      }
      for (int i = 0; i < kRows; ++i) {
        c.run("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, sent) VALUES (?, 'out', ?, ?, "
              "?, 0)",
              db::Args{"peer" + std::to_string(i % kPeers), std::string(200, 'w'), written + i,
                       "m" + std::to_string(i)});
      }
      c.run("COMMIT", {});
    };
    wait(conn->onConn(fill));

    MessagingPorts ports;
    ports.core = std::make_shared<BenchCore>();
    ports.route = std::make_shared<BenchRoute>();
    ports.containers = std::make_shared<BenchContainers>();
    ports.reach = std::make_shared<BenchReach>();
    ports.upkeep = std::make_shared<BenchUpkeep>();
    ports.sessions = std::make_shared<BenchSessions>();
    fillNotYet(ports);
    auto everyday = db;
    outbox = std::make_unique<Outbox>(ports, std::make_shared<AppIo>(), [everyday] { return everyday; });
    // Every row was tried five times and waits its ten minutes.
    const std::int64_t later = rt::appClock().nowMs() + 600'000;
    for (int i = 0; i < kRows; ++i) {
      const std::string uid = "m" + std::to_string(i);
      outbox->retryAt[uid] = later;
      outbox->retryCounts[uid] = 5;
      outbox->retryPeerOf[uid] = "peer" + std::to_string(i % kPeers);
    }
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

void BM_PassOverBackingOffRows(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) wait(w.outbox->drainOutbox());
  if (w.outbox->queued() != kRows || !w.outbox->sendClaims.empty()) state.SkipWithError("the pass did not count them");
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_PassOverBackingOffRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
