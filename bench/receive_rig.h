#pragma once
// What the receiving benchmarks share: a probe of the interface thread's
// longest stretch of work, and a world of real parts: the Signal library
// (libvelmo_signal.so) and SQLCipher databases, a main Signal store over the
// everyday container database of bob, Signal parties of their own, and the
// messaging pipeline (Receive, Filing, the message path) over that database,
// its neighbours that decide nothing here answering as for an accepted contact
// and its sends answered "ok" at once.
#include <sodium.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/schema.h"
#include "bench/party_db.h"
#include "app/db/wrem_db.h"
#include "messaging/messaging.h"
#include "messaging/signal_sessions.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "signal/entry.h"
#include "signal/signal_session.h"
#include "tests/signal/fake_ports.h"

namespace velmo::bench {

// A 2 ms timer on the interface loop: the longest time between two of its
// turns, by the wall clock and by the thread's CPU time (the stretch: what
// the thread itself worked, not the time it waited for a CPU).
class StretchProbe {
 public:
  StretchProbe() : wall_(wallMs()), cpu_(cpuMs()), cpuFrom_(cpu_) {
    timer_ = rt::Timer::periodic(2, [this] { turn(); });
  }
  ~StretchProbe() { timer_.cancel(); }
  StretchProbe(const StretchProbe&) = delete;
  StretchProbe& operator=(const StretchProbe&) = delete;
  double worstGapMs() {
    turn();
    return std::max(0.0, gap_ - 2.0);
  }
  double worstStretchMs() {
    turn();
    return stretch_;
  }
  // The thread's CPU time since the probe began.
  double cpuSpentMs() {
    turn();
    return cpu_ - cpuFrom_;
  }
  static double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  }

 private:
  static double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void turn() {
    const double w = wallMs(), c = cpuMs();
    gap_ = std::max(gap_, w - wall_);
    stretch_ = std::max(stretch_, c - cpu_);
    wall_ = w;
    cpu_ = c;
  }
  double wall_, cpu_, cpuFrom_;
  double gap_ = 0, stretch_ = 0;
  rt::Timer timer_;
};

template <class T>
auto settle(const rt::Task<T>& t) {
  if (!rt::pumpUntil([&] { return t.done(); }, std::chrono::minutes(5))) throw std::runtime_error("bench: stuck");
  return t.get();
}

// ---- the pipeline's neighbours ----------------------------------------------------------------

struct RigCore final : messaging::AppCore {
  std::string myWremId() override { return "bob"; }
  std::string myOnion() override { return ""; }
  std::string myEdPub() override { return ""; }
  std::string myXPub() override { return ""; }
  messaging::Task<std::optional<std::string>> sharedBadge() override { co_return std::nullopt; }
  void notifyListeners() override {}
  bool wipeBegun() override { return false; }
  void trace(const std::string&) override {}
};

struct RigRoute final : messaging::RouteState {
  bool linkUp() override { return true; }
  std::pair<std::int64_t, std::int64_t> catchupState() override { return {0, 0}; }
};

// No vault, nothing hidden, nothing blocked.
struct RigContainers final : messaging::Containers {
  bool everydayQuiet() override { return false; }
  bool quietNow() override { return false; }
  messaging::DbPtr openVault() override { return nullptr; }
  messaging::Task<std::optional<bool>> quietRead() override { co_return false; }
  messaging::Task<bool> pinTableKept() override { co_return false; }
  messaging::Task<std::optional<messaging::RouterCard>> cardOf(std::string) override { co_return std::nullopt; }
  messaging::Task<bool> routerBlocks(std::string) override { co_return false; }
  bool routerKeeps(const std::string&) override { return false; }
  messaging::Task<bool> seal(std::string, messaging::Unsealed) override { co_return false; }
  messaging::Task<bool> sealedHas(std::string) override { co_return false; }
  messaging::Task<void> refreshHiddenCards() override { co_return; }
  bool isHidden(const std::string&) override { return false; }
};

// Every contact is reached on the everyday database and blocked nowhere.
struct RigReach final : messaging::ContactReach {
  explicit RigReach(messaging::DbPtr day) : day_(std::move(day)) {}
  messaging::Task<std::optional<messaging::Reach>> reach(std::string peer) override {
    messaging::Reach r;
    r.backPaired = true;
    r.on = day_;
    r.xpub = "x" + peer;
    co_return r;
  }
  messaging::Task<bool> blockedAnywhere(std::string) override { co_return false; }
  messaging::Task<std::string> peerFcFor(std::string) override { co_return ""; }
  messaging::Task<std::string> fcNotedFor(std::string) override { co_return ""; }
  messaging::Task<bool> hasFc(std::string) override { co_return false; }
  bool pairSeen(const std::string&) override { return true; }
  messaging::Task<bool> openerWaits(std::string) override { co_return false; }

 private:
  messaging::DbPtr day_;
};

// No hidden chats, no chat being moved.
struct RigKept final : messaging::KeptChats {
  messaging::Task<std::set<std::string>> keptIds() override { co_return std::set<std::string>{}; }
  bool routerKeeps(const std::string&) override { return false; }
  messaging::Task<void> afterClose() override { co_return; }
};

// First contact: nothing waits, nothing is being removed, no back-pair opens.
struct RigFirst final : messaging::FirstContactIn {
  std::optional<messaging::HelloWire> helloOfWire(const std::string&) override { return std::nullopt; }
  messaging::Task<void> receiveHello(int, std::string, messaging::HelloWire, std::string,
                                     messaging::Arrived) override {
    co_return;
  }
  messaging::Task<void> receiveAtInvite(int, std::string, std::string, std::string, messaging::Arrived,
                                        std::optional<messaging::Reached>) override {
    co_return;
  }
  messaging::Task<void> handleBundleCtl(std::string, std::string, std::string) override { co_return; }
  messaging::Task<std::optional<messaging::BackPaired>> backPairFromCipher(
      std::string, std::optional<messaging::Reached>) override {
    co_return std::nullopt;
  }
  messaging::Task<bool> keepFirst(std::string, std::string, std::optional<messaging::Reached>) override {
    co_return false;
  }
  void healSoon(std::string) override {}
  bool removalUnderWay(const std::string&) override { return false; }
  messaging::Task<void> refreshContacts() override { co_return; }
};

// The engine's side: every send is taken at once, nothing is posted.
class RigIo final : public messaging::AppIo {
 public:
  int sends = 0;
  std::string xPub() override { return "aa"; }
  messaging::Task<std::string> relaySend(std::int32_t, std::string, std::string) override { return taken(); }
  messaging::Task<std::string> onionSend(std::string, std::string) override { return taken(); }
  messaging::Task<std::string> firstContactSend(std::int32_t, std::string, std::string, std::string) override {
    return taken();
  }
  void listen(std::int32_t, std::string, bool) override {}
  void listenHidden(std::int32_t, std::string, bool) override {}
  void unlisten(std::int32_t, std::string) override {}
  messaging::Task<std::string> letHeld(std::int32_t, std::string, std::string) override { return ok(); }
  messaging::Task<std::string> markHeld(messaging::IdentKeys) override { return ok(); }
  messaging::Task<std::string> pinFirst(messaging::IdentKeys) override { return ok(); }
  messaging::Task<std::string> firstChats(messaging::IdentKeys) override { return ok(); }
  void tellFirst(std::string) override {}
  messaging::Task<void> notify(std::string, std::optional<std::int64_t>, std::optional<std::string>,
                               messaging::DbPtr, std::string, std::string) override {
    co_return;
  }
  messaging::Task<void> unnotifyGone(std::string, std::set<std::string>) override { co_return; }

 private:
  messaging::Task<std::string> taken() {
    ++sends;
    return rt::ready(std::string("ok"));
  }
  static messaging::Task<std::string> ok() { return rt::ready(std::string("ok")); }
};

// ---- Signal parties ---------------------------------------------------------------------------

inline db::Db partyDb(const std::filesystem::path& path) { return bench::signalPartyDb(path, '6'); }

// A Signal party of its own, with its own store in a database of its own.
struct Party {
  std::string name;
  db::Db db;
  std::unique_ptr<signal::SignalSession> s;
};

inline void bootstrapStore(signal::SignalSession& s, const db::Db& db) {
  rt::SecureBytes priv = rt::randomSecret(32);
  signal::Bytes pub(32);
  crypto_scalarmult_base(pub.data(), priv.data());
  settle(s.bootstrap(db, priv, pub));
}

inline std::unique_ptr<Party> party(const std::filesystem::path& dir, const std::string& name) {
  auto out = std::make_unique<Party>();
  out->name = name;
  out->db = partyDb(dir / (name + ".db"));
  out->s = std::make_unique<signal::SignalSession>(0);
  bootstrapStore(*out->s, out->db);
  return out;
}

// Opens a sealed text at a store (the kind byte first, as sealed texts carry it).
inline void openAt(signal::SignalSession& at, const std::string& from, const std::string& sealed) {
  auto raw = rt::fromBase64(sealed);
  signal::Bytes body(raw->begin() + 1, raw->end());
  settle(at.open(from, (*raw)[0], body));
}

// ---- the world --------------------------------------------------------------------------------

struct ReceiveWorld {
  std::filesystem::path dir;
  std::shared_ptr<db::WremDb> everyday;
  db::Db conn;
  std::shared_ptr<RigIo> io = std::make_shared<RigIo>();
  std::unique_ptr<messaging::Messaging> messaging;

  explicit ReceiveWorld(const std::string& name) {
    rt::bindInterfaceThread();
    const auto base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
    dir = base / ("velmo-" + name + "-bench-" + std::to_string(::getpid()));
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
    bootstrapStore(bob(), conn);

    messaging::MessagingPorts p;
    p.core = std::make_shared<RigCore>();
    p.route = std::make_shared<RigRoute>();
    p.containers = std::make_shared<RigContainers>();
    p.reach = std::make_shared<RigReach>(everyday);
    p.sessions = std::make_shared<messaging::SignalSessions>();
    p.inbound = std::make_shared<messaging::InboundPorts>();
    p.inbound->receive.opener = std::make_shared<messaging::SignalOpener>();
    p.inbound->receive.kept = std::make_shared<RigKept>();
    p.inbound->receive.first = std::make_shared<RigFirst>();
    auto day = everyday;
    messaging = std::make_unique<messaging::Messaging>(p, io, [day] { return day; });
  }
  ~ReceiveWorld() {
    messaging.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ReceiveWorld(const ReceiveWorld&) = delete;
  ReceiveWorld& operator=(const ReceiveWorld&) = delete;

  static signal::SignalSession& bob() { return signal::SignalSession::main(); }
  messaging::Receive& receive() { return messaging->receive(); }

  // An accepted contact row, last seen at the given time.
  void accepted(const std::string& id, std::int64_t lastSeen) {
    settle(everyday->upsertContact(id, "", "x" + id, 1));
    settle(conn->execute("UPDATE contacts SET last_seen = ? WHERE wrem_id = ?", db::Args{lastSeen, id}));
  }
  // A party with an answered session with bob both ways.
  std::unique_ptr<Party> pairedParty(const std::string& name) {
    auto p = party(dir, name);
    settle(p->s->processBundle("bob", signal::SignalSession::cardBundle(settle(bob().makeBundleB64()))));
    openAt(bob(), name, settle(p->s->encryptTo("bob", "wrem/1:{\"t\":\"hi\"}")));
    openAt(*p->s, "bob", settle(bob().encryptTo(name, "wrem/1:{\"t\":\"hello\"}")));
    return p;
  }
  std::int64_t count(const std::string& sql) {
    auto rows = settle(conn->query(sql));
    return rows.empty() ? -1 : rows[0].columns()[0].second.intOr(-1);
  }
};

}  // namespace velmo::bench
