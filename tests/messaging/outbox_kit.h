#pragma once
// Fakes of the messaging pipeline's neighbours with scripted answers, a fake
// AppIo that records what it is asked to send, and a fixture with a fresh
// everyday database, a virtual clock and one Messaging over them.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/container.h"
#include "app/db/wrem_db.h"
#include "messaging/messaging.h"
#include "messaging/not_yet_ports.h"
#include "messaging/ports.h"
#include "messaging/receive/app_io.h"
#include "runtime/task.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::messaging::test {

using db::test::run;

// ---- the neighbours ---------------------------------------------------------------------------

struct FakeCore final : AppCore {
  std::string wremId = "mywremid", onion = "myonion.onion", edPub = "ed", xPub = "aa";
  std::optional<std::string> badge;
  int notified = 0;
  bool wiping = false;
  std::vector<std::string> traced;
  std::string myWremId() override { return wremId; }
  std::string myOnion() override { return onion; }
  std::string myEdPub() override { return edPub; }
  std::string myXPub() override { return xPub; }
  Task<std::optional<std::string>> sharedBadge() override { co_return badge; }
  void notifyListeners() override { ++notified; }
  bool wipeBegun() override { return wiping; }
  void trace(const std::string& line) override { traced.push_back(line); }
};

struct FakeRoute final : RouteState {
  bool up = true;
  std::pair<std::int64_t, std::int64_t> catchup{0, 0};
  bool linkUp() override { return up; }
  std::pair<std::int64_t, std::int64_t> catchupState() override { return catchup; }
};

struct FakeContainers final : Containers {
  bool quiet = false;
  bool lockQuiet = false;
  DbPtr vault;
  std::optional<bool> storedQuiet = false;  // none: unreadable
  bool pinTable = false;
  std::map<std::string, RouterCard> cards;
  std::set<std::string> blocks, keeps, hidden;
  std::map<std::string, Unsealed> sealed;
  bool sealConfirms = true;
  int refreshed = 0;
  bool everydayQuiet() override { return quiet; }
  bool quietNow() override { return lockQuiet; }
  DbPtr openVault() override { return vault; }
  Task<std::optional<bool>> quietRead() override { co_return storedQuiet; }
  Task<bool> pinTableKept() override { co_return pinTable; }
  Task<std::optional<RouterCard>> cardOf(std::string peer) override {
    auto it = cards.find(peer);
    if (it == cards.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<bool> routerBlocks(std::string peer) override { co_return blocks.count(peer) > 0; }
  bool routerKeeps(const std::string& peer) override { return keeps.count(peer) > 0; }
  Task<bool> seal(std::string id, Unsealed note) override {
    if (!sealConfirms) co_return false;
    sealed[id] = std::move(note);
    co_return true;
  }
  Task<bool> sealedHas(std::string id) override { co_return sealed.count(id) > 0; }
  Task<void> refreshHiddenCards() override {
    ++refreshed;
    co_return;
  }
  bool isHidden(const std::string& peer) override { return hidden.count(peer) > 0; }
};

struct FakeReach final : ContactReach {
  std::map<std::string, Reach> reaches;
  std::set<std::string> blocked;
  std::set<std::string> failBlockRead;  // these peers' block read fails (counted as blocked)
  std::map<std::string, std::string> fcFor, fcNoted;
  std::set<std::string> pairSeenSet, openerWaiting;
  Task<std::optional<Reach>> reach(std::string peer) override {
    auto it = reaches.find(peer);
    if (it == reaches.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<bool> blockedAnywhere(std::string peer) override {
    co_return blocked.count(peer) > 0 || failBlockRead.count(peer) > 0;
  }
  Task<std::string> peerFcFor(std::string peer) override { co_return fcFor.count(peer) ? fcFor[peer] : ""; }
  Task<std::string> fcNotedFor(std::string peer) override { co_return fcNoted.count(peer) ? fcNoted[peer] : ""; }
  Task<bool> hasFc(std::string peer) override { co_return fcNoted.count(peer) > 0 || fcFor.count(peer) > 0; }
  bool pairSeen(const std::string& peer) override { return pairSeenSet.count(peer) > 0; }
  Task<bool> openerWaits(std::string peer) override { co_return openerWaiting.count(peer) > 0; }
};

struct FakeUpkeep final : ContactUpkeep {
  bool afreshAnswer = false, healAnswer = false, bundleAnswer = true;
  std::vector<std::string> calls;  // "afresh peer", "heal peer", "wantHeal peer", "bundle peer 1", ...
  std::map<std::string, Task<void>> pending;
  int ackBackoffs = 0;
  Task<bool> askToStartAfresh(std::string peer) override {
    calls.push_back("afresh " + peer);
    co_return afreshAnswer;
  }
  Task<bool> healSession(std::string peer) override {
    calls.push_back("heal " + peer);
    co_return healAnswer;
  }
  void wantHeal(std::string peer) override { calls.push_back("wantHeal " + peer); }
  Task<bool> sendBundleCtl(std::string peer, bool want) override {
    calls.push_back("bundle " + peer + (want ? " 1" : " 0"));
    co_return bundleAnswer;
  }
  std::optional<Task<void>> pendingAsk(const std::string& peer) override {
    auto it = pending.find(peer);
    if (it == pending.end()) return std::nullopt;
    return it->second;
  }
  Task<void> sendHellosOwed(bool) override {
    calls.push_back("hellosOwed");
    co_return;
  }
  Task<void> keepMyInvitesDue() override {
    calls.push_back("invitesDue");
    co_return;
  }
  Task<void> drainAcks() override {
    calls.push_back("drainAcks");
    co_return;
  }
  Task<void> askAfresh() override {
    calls.push_back("askAfresh");
    co_return;
  }
  int clearAckBackoffs(std::optional<std::string> peer) override {
    calls.push_back("clearAcks " + peer.value_or("*"));
    return std::exchange(ackBackoffs, 0);
  }
  Task<void> maybeRepoint() override {
    calls.push_back("repoint");
    co_return;
  }
};

struct FakeSessions final : Sessions {
  std::set<std::string> withSession;
  std::map<std::string, std::int64_t> answered;
  std::map<std::string, std::int64_t> askDue;
  // A seal answers "sealed:" + the envelope under identity 0, unless scripted to fail.
  std::map<std::string, std::function<void()>> sealFails;  // peer -> throws
  std::vector<std::pair<std::string, std::string>> sealedFor;  // (peer, envelope)
  std::vector<std::string> accepted;
  Task<Sealed> seal(std::string peer, std::string envelope) override {
    auto it = sealFails.find(peer);
    if (it != sealFails.end()) it->second();
    sealedFor.emplace_back(peer, envelope);
    co_return Sealed{"sealed:" + envelope, 0};
  }
  Task<bool> hasSessionWith(std::string peer) override { co_return withSession.count(peer) > 0; }
  std::optional<std::int64_t> answeredAt(const std::string& peer) override {
    auto it = answered.find(peer);
    if (it == answered.end()) return std::nullopt;
    return it->second;
  }
  Task<std::optional<std::int64_t>> askDueAt(std::string peer) override {
    auto it = askDue.find(peer);
    if (it == askDue.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<void> acceptNewKey(std::string peer) override {
    accepted.push_back(peer);
    co_return;
  }
};

// ---- the AppIo --------------------------------------------------------------------------------

// What a route was asked to send.
struct RouteSend {
  std::string route;  // "onion", "nostr" or "firstcontact"
  std::string to;     // onion address, peer key, or first-contact address
  std::string text;
  std::int32_t ident = 0;
};

// Answers each route from a script: a fixed text, or a completer held by the
// test (`holdRoute`) so that the order of answers can be chosen.
class FakeIo final : public AppIo {
 public:
  std::map<std::string, std::string> answer{{"onion", "ok"}, {"nostr", "ok"}, {"firstcontact", "ok"}};
  std::set<std::string> throws;  // routes that fail with an error
  std::set<std::string> held;    // routes whose answers wait for release()
  std::vector<RouteSend> sent;
  std::vector<std::string> told;  // tellFirst keys
  std::map<std::string, std::deque<rt::Completer<std::string>>> waiting;

  // Answers the oldest held send of the route.
  void release(const std::string& route, std::string text) {
    auto& q = waiting[route];
    ASSERT_FALSE(q.empty()) << "no held send on " << route;
    auto c = std::move(q.front());
    q.pop_front();
    c.complete(std::move(text));
  }
  std::vector<RouteSend> sentOn(const std::string& route) const {
    std::vector<RouteSend> out;
    for (const auto& s : sent)
      if (s.route == route) out.push_back(s);
    return out;
  }

  std::string xPub() override { return "aa"; }
  Task<std::string> relaySend(std::int32_t ident, std::string peerKey, std::string text) override {
    return route("nostr", std::move(peerKey), std::move(text), ident);
  }
  Task<std::string> onionSend(std::string onion, std::string text) override {
    return route("onion", std::move(onion), std::move(text), 0);
  }
  Task<std::string> firstContactSend(std::int32_t ident, std::string, std::string address, std::string text) override {
    return route("firstcontact", std::move(address), std::move(text), ident);
  }
  void listen(std::int32_t, std::string, bool) override {}
  void listenHidden(std::int32_t, std::string, bool) override {}
  void unlisten(std::int32_t, std::string) override {}
  Task<std::string> letHeld(std::int32_t, std::string, std::string) override { co_return "ok"; }
  Task<std::string> markHeld(IdentKeys) override { co_return "ok"; }
  Task<std::string> pinFirst(IdentKeys) override { co_return "ok"; }
  Task<std::string> firstChats(IdentKeys) override { co_return "ok"; }
  void tellFirst(std::string key) override { told.push_back(std::move(key)); }
  Task<void> dropSession(std::string) override { co_return; }
  Task<std::optional<std::string>> sessionXPub(std::string) override { co_return std::nullopt; }
  Task<std::vector<std::string>> sessionAddresses() override { co_return std::vector<std::string>{}; }
  Task<void> notify(std::string, std::optional<std::int64_t>, std::optional<std::string>, DbPtr, std::string,
                    std::string) override {
    co_return;
  }
  Task<void> unnotifyGone(std::string, std::set<std::string>) override { co_return; }

 private:
  Task<std::string> route(const std::string& name, std::string to, std::string text, std::int32_t ident) {
    sent.push_back({name, to, text, ident});
    if (throws.count(name)) return rt::failedWith<std::string>(std::runtime_error("route failed"));
    if (held.count(name)) {
      rt::Completer<std::string> c;
      auto t = c.task();
      waiting[name].push_back(std::move(c));
      return t;
    }
    return rt::ready(std::string(answer[name]));
  }
};

// ---- the fixture ------------------------------------------------------------------------------

class OutboxTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The everyday container keeps its own key item: a raw key there opens
    // without a key derivation.
    const std::string raw = "x'" + std::string(64, 'b') + "'";
    run(store_->write(db::WremContainer::everyday().keyItem, rt::SecureString(raw)));
    everyday = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    dbs_.push_back(everyday);
    run(everyday->open());
    core = std::make_shared<FakeCore>();
    route = std::make_shared<FakeRoute>();
    containers = std::make_shared<FakeContainers>();
    reach = std::make_shared<FakeReach>();
    upkeep = std::make_shared<FakeUpkeep>();
    sessions = std::make_shared<FakeSessions>();
    io = std::make_shared<FakeIo>();
  }
  void TearDown() override {
    messaging.reset();
    DbTest::TearDown();
  }
  // The ports in force: the fakes above, the rest NotYet (groups, devices,
  // media, notices) unless a test sets them in `extra` first.
  MessagingPorts portsNow() {
    MessagingPorts p = extra;
    p.core = core;
    p.route = route;
    p.containers = containers;
    p.reach = reach;
    p.upkeep = upkeep;
    p.sessions = sessions;
    return p;
  }
  // Makes the Messaging (once per test, after the fakes are scripted).
  Messaging& make() {
    if (!messaging) {
      auto db = everyday;
      messaging = std::make_unique<Messaging>(portsNow(), io, [db] { return db; });
    }
    return *messaging;
  }
  Outbox& outbox() { return make().outbox(); }
  FramesOut& frames() { return make().frames(); }

  // A contact reached as given (accepted, with a session).
  void contact(const std::string& peer, bool backPaired, std::string onion = "", std::string xpub = "") {
    Reach r;
    r.backPaired = backPaired;
    r.on = everyday;
    r.onion = std::move(onion);
    r.xpub = xpub.empty() ? "x-" + peer : std::move(xpub);
    reach->reaches[peer] = r;
    sessions->withSession.insert(peer);
  }
  std::int64_t now() { return clock_->nowMs(); }
  void advance(std::int64_t ms) { clock_->advance(ms); }

  std::shared_ptr<db::WremDb> everyday;
  std::shared_ptr<FakeCore> core;
  std::shared_ptr<FakeRoute> route;
  std::shared_ptr<FakeContainers> containers;
  std::shared_ptr<FakeReach> reach;
  std::shared_ptr<FakeUpkeep> upkeep;
  std::shared_ptr<FakeSessions> sessions;
  std::shared_ptr<FakeIo> io;
  MessagingPorts extra;
  std::unique_ptr<Messaging> messaging;
};

}  // namespace velmo::messaging::test
