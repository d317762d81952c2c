// One onion drain of 100 garbage frames against 200 stored sessions, with a
// genuine frame behind them: the frames are well-formed Signal messages of a
// session that is gone, so that every trial runs the whole decryption and
// fails. Reported: the longest stretch of work on the interface thread
// between two turns of a 2 ms probe timer, as that thread's own CPU time
// (worst_stretch_ms, goal: at most 8 ms; on a loaded machine the wall-clock
// gap, worst_gap_ms, also counts the time the thread waited for a CPU), and
// on which drain the genuine frame was filed (filed_on_drain, goal: 2, the
// next one).
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/db/onion_retry_rows.h"
#include "app/db/schema.h"
#include "app/db/wrem_db.h"
#include "messaging/receive/receive.h"
#include "messaging/signal_sessions.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "signal/entry.h"
#include "signal/signal_session.h"
#include "tests/signal/fake_ports.h"

namespace {
using namespace velmo;
using namespace velmo::messaging;

constexpr int kSessions = 200;
constexpr int kGarbage = 100;

// A 2 ms timer on the interface loop: the longest time between two of its
// turns, by the wall clock and by the thread's CPU time.
class StretchProbe {
 public:
  StretchProbe() : wall_(wallMs()), cpu_(cpuMs()) {
    timer_ = rt::Timer::periodic(2, [this] { turn(); });
  }
  ~StretchProbe() { timer_.cancel(); }
  double worstGapMs() {
    turn();
    return std::max(0.0, gap_ - 2.0);
  }
  double worstStretchMs() {
    turn();
    return stretch_;
  }

 private:
  static double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  static double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
  }
  void turn() {
    const double w = wallMs(), c = cpuMs();
    gap_ = std::max(gap_, w - wall_);
    stretch_ = std::max(stretch_, c - cpu_);
    wall_ = w;
    cpu_ = c;
  }
  double wall_, cpu_;
  double gap_ = 0, stretch_ = 0;
  rt::Timer timer_;
};

template <class T>
auto settle(const rt::Task<T>& t) {
  if (!rt::pumpUntil([&] { return t.done(); }, std::chrono::minutes(5))) throw std::runtime_error("bench: stuck");
  return t.get();
}

struct Core final : AppCore {
  std::string myWremId() override { return "bob"; }
  std::string myOnion() override { return ""; }
  std::string myEdPub() override { return ""; }
  std::string myXPub() override { return ""; }
  Task<std::optional<std::string>> sharedBadge() override { co_return std::nullopt; }
  void notifyListeners() override {}
  bool wipeBegun() override { return false; }
  void trace(const std::string&) override {}
};
struct Filing final : ArrivalFiling {
  int filed = 0;
  Task<RouteTo> applyIncomingPayload(Incoming) override {
    ++filed;
    co_return RouteTo::everyday;
  }
  Task<RouteTo> fileArrival(Incoming, Marks*) override { co_return RouteTo::everyday; }
  RouteTo routeOf(const std::string&, const std::optional<std::string>&) override { return RouteTo::everyday; }
  DbPtr openVault() override { return nullptr; }
};
struct Kept final : KeptChats {
  Task<std::set<std::string>> keptIds() override { co_return std::set<std::string>{}; }
  bool routerKeeps(const std::string&) override { return false; }
  Task<void> afterClose() override { co_return; }
};
struct Devices final : DeviceCopiesIn {
  bool isDeviceTag(const std::string&) override { return false; }
  Task<void> receiveDeviceCopy(RelayEvent, std::string, std::int64_t, Arrived, std::optional<Reached>,
                               std::optional<std::int64_t>) override {
    co_return;
  }
  bool linkedComputer() override { return false; }
};
struct First final : FirstContactIn {
  std::optional<HelloWire> helloOfWire(const std::string&) override { return std::nullopt; }
  Task<void> receiveHello(int, std::string, HelloWire, std::string, Arrived) override { co_return; }
  Task<void> receiveAtInvite(int, std::string, std::string, std::string, Arrived, std::optional<Reached>) override {
    co_return;
  }
  Task<void> handleBundleCtl(std::string, std::string, std::string) override { co_return; }
  Task<std::optional<BackPaired>> backPairFromCipher(std::string, std::optional<Reached>) override {
    co_return std::nullopt;
  }
  Task<bool> keepFirst(std::string, std::string, std::optional<Reached>) override { co_return false; }
  void healSoon(std::string) override {}
  bool removalUnderWay(const std::string&) override { return false; }
  Task<void> refreshContacts() override { co_return; }
};
struct Typing final : TypingIn {
  void typingCame(const std::string&, const UnwrappedMessage&) override {}
  void typingClear() override {}
};

db::Db smallDb(const std::filesystem::path& path) {
  db::OpenOptions o;
  o.path = path.string();
  o.key = rt::SecureString("x'" + std::string(64, '6') + "'");
  o.version = 1;
  o.onCreate = [](db::Transaction& t) -> rt::Task<void> {
    co_await db::signalTables(t);
    co_await db::identityTables(t);
    co_await t.execute(
        "CREATE TABLE contacts (wrem_id TEXT PRIMARY KEY, verified INTEGER NOT NULL DEFAULT 0, verified_key TEXT, "
        "key_changed INTEGER NOT NULL DEFAULT 0)");
  };
  return settle(db::openDatabase(std::move(o)));
}

struct Side {
  db::Db db;
  std::unique_ptr<signal::SignalSession> s;
};

Side side(const std::filesystem::path& dir, const std::string& name) {
  Side out;
  out.db = smallDb(dir / (name + ".db"));
  out.s = std::make_unique<signal::SignalSession>(0);
  rt::SecureBytes priv = rt::randomSecret(32);
  signal::Bytes pub(32);
  crypto_scalarmult_base(pub.data(), priv.data());
  settle(out.s->bootstrap(out.db, priv, pub));
  return out;
}

void openAt(signal::SignalSession& at, const std::string& from, const std::string& sealed) {
  auto raw = rt::fromBase64(sealed);
  signal::Bytes body(raw->begin() + 1, raw->end());
  settle(at.open(from, (*raw)[0], body));
}

struct World {
  std::filesystem::path dir;
  std::shared_ptr<db::WremDb> everyday;
  db::Db conn;
  Side alice, mallory, peer;
  ArrivalState state;
  Filing filing;
  std::unique_ptr<Receive> receive;

  World() {
    rt::bindInterfaceThread();
    const auto base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
    dir = base / ("velmo-receive-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::setDocumentsDir(dir.string());
    auto storage = std::make_shared<rt::MemorySecureStorage>();
    rt::installSecureStorage(storage);
    settle(storage->write(db::WremContainer::everyday().keyItem, rt::SecureString("x'" + std::string(64, 'e') + "'")));
    everyday = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    conn = settle(everyday->open());

    signal::SignalPorts sp;
    sp.identities = std::make_shared<signal::test::FakeIdentityStore>();
    sp.devices = std::make_shared<signal::test::FakeDeviceCopies>();
    sp.keyHolds = std::make_shared<signal::test::FakeKeyHolds>();
    sp.frames = std::make_shared<signal::test::FakeSealFrames>();
    sp.devLane = std::make_shared<signal::test::FakeDevLane>();
    sp.restoreCuts = std::make_shared<signal::test::FakeRestoreCuts>();
    signal::bindPorts(sp);

    signal::SignalSession& bob = signal::SignalSession::main();
    rt::SecureBytes priv = rt::randomSecret(32);
    signal::Bytes pub(32);
    crypto_scalarmult_base(pub.data(), priv.data());
    settle(bob.bootstrap(conn, priv, pub));

    // 200 stored sessions, each an accepted contact seen more recently than alice.
    peer = side(dir, "peer");
    for (int i = 0; i < kSessions; ++i) {
      const std::string id = "p" + std::to_string(i);
      settle(bob.processBundle(id, signal::SignalSession::cardBundle(settle(peer.s->makeBundleB64()))));
      settle(everyday->upsertContact(id, "", "x" + id, 1));
      settle(conn->execute("UPDATE contacts SET last_seen = ? WHERE wrem_id = ?", db::Args{1000 + i, id}));
    }
    // Alice and mallory have answered sessions with bob; mallory's is then gone.
    alice = side(dir, "alice");
    mallory = side(dir, "mallory");
    for (Side* s : {&alice, &mallory}) {
      const std::string name = s == &alice ? "alice" : "mallory";
      settle(s->s->processBundle("bob", signal::SignalSession::cardBundle(settle(bob.makeBundleB64()))));
      openAt(bob, name, settle(s->s->encryptTo("bob", "wrem/1:{\"t\":\"hi\"}")));
      openAt(*s->s, "bob", settle(bob.encryptTo(name, "wrem/1:{\"t\":\"hello\"}")));
    }
    settle(bob.sessionStore().remove("mallory"));
    settle(everyday->upsertContact("alice", "", "xalice", 1));
    settle(conn->execute("UPDATE contacts SET last_seen = 1 WHERE wrem_id = 'alice'"));

    ReceivePorts p;
    p.core = std::make_shared<Core>();
    p.opener = std::make_shared<SignalOpener>();
    p.kept = std::make_shared<Kept>();
    p.devices = std::make_shared<Devices>();
    p.first = std::make_shared<First>();
    p.typing = std::make_shared<Typing>();
    auto day = everyday;
    receive = std::make_unique<Receive>(state, filing, p, [day] { return day; });
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

void BM_GarbageOnionFramesAgainstStoredSessions(benchmark::State& state) {
  auto& w = world();
  double worstGap = 0, worstStretch = 0;
  int filedOn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> frames;
    for (int i = 0; i < kGarbage; ++i) {
      frames.push_back(settle(w.mallory.s->encryptTo("bob", "wrem/1:{\"t\":\"junk " + std::to_string(i) + "\"}")));
    }
    frames.push_back(settle(w.alice.s->encryptTo("bob", "wrem/1:{\"t\":\"genuine\"}")));
    const int before = w.filing.filed;
    state.ResumeTiming();
    filedOn = 0;
    StretchProbe probe;
    for (int drain = 1; drain <= 8 && filedOn == 0; ++drain) {
      settle(w.receive->receiveOnion(drain == 1 ? frames : std::vector<std::string>{}));
      if (w.filing.filed > before) filedOn = drain;
    }
    worstGap = std::max(worstGap, probe.worstGapMs());
    worstStretch = std::max(worstStretch, probe.worstStretchMs());
    state.PauseTiming();
    // What is left waits no longer than this round.
    while (!settle(db::framesToRetry(*w.conn)).empty()) settle(w.receive->receiveOnion({}));
    state.ResumeTiming();
  }
  state.counters["worst_gap_ms"] = worstGap;
  state.counters["worst_stretch_ms"] = worstStretch;
  state.counters["filed_on_drain"] = filedOn;
  if (filedOn != 2) state.SkipWithError("the genuine frame was not filed by the next drain");
}
BENCHMARK(BM_GarbageOnionFramesAgainstStoredSessions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  rt::bindInterfaceThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
