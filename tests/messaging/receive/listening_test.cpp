// Listening on the relays on virtual time: when the start runs, the one more
// try of a short start, the chats served first and the pinned keys told only
// on change, the quiet container, hidden subscriptions, the keys old blocks
// no longer need, moved chats, and the identity's hooks into listening.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/db/schema.h"
#include "messaging/receive/identity_listens.h"
#include "messaging/receive/listening.h"
#include "tests/messaging/outbox_kit.h"
#include "vault/router.h"
#include "vault/router_card.h"

namespace velmo::messaging::test {
namespace {

constexpr std::int64_t kDay = 86'400'000;

// ---- the fakes ----------------------------------------------------------------------------------

struct Sub {
  std::int32_t ident = 0;
  std::string key;
  bool fresh = false;
  auto operator<=>(const Sub&) const = default;
};

// Records the subscriptions and the lists told to the engine.
class ListenIo final : public AppIo {
 public:
  std::vector<Sub> plain, hidden, dropped;
  std::vector<IdentKeys> firstTold, pinsTold, heldTold;
  std::vector<std::string> firstKeys;
  std::map<std::string, std::string> sessionKeys;  // peer → key held by its session
  std::string answer = "ok";

  std::vector<std::string> plainKeys() const { return keysOf(plain); }
  std::vector<std::string> hiddenKeys() const { return keysOf(hidden); }

  void listen(std::int32_t ident, std::string key, bool fresh) override { plain.push_back({ident, key, fresh}); }
  void listenHidden(std::int32_t ident, std::string key, bool fresh) override {
    hidden.push_back({ident, key, fresh});
  }
  void unlisten(std::int32_t ident, std::string key) override { dropped.push_back({ident, key, false}); }
  Task<std::string> markHeld(IdentKeys keys) override {
    heldTold.push_back(std::move(keys));
    co_return answer;
  }
  Task<std::string> pinFirst(IdentKeys keys) override {
    pinsTold.push_back(std::move(keys));
    co_return answer;
  }
  Task<std::string> firstChats(IdentKeys keys) override {
    firstTold.push_back(std::move(keys));
    co_return answer;
  }
  void tellFirst(std::string key) override { firstKeys.push_back(std::move(key)); }
  Task<std::optional<std::string>> sessionXPub(std::string peer) override {
    auto it = sessionKeys.find(peer);
    if (it == sessionKeys.end()) co_return std::nullopt;
    co_return it->second;
  }

 private:
  static std::vector<std::string> keysOf(const std::vector<Sub>& subs) {
    std::vector<std::string> out;
    for (const auto& s : subs) out.push_back(s.key);
    return out;
  }
};

struct FakeRouter final : ListenRouter {
  std::map<std::string, std::string> listed;  // key → peer
  std::set<std::string> hides, kept, blocked;
  std::map<std::string, std::string> listenFor() override { return listed; }
  bool hidesKey(const std::string& key) override { return hides.count(key) > 0; }
  bool keeps(const std::string& peer) override { return kept.count(peer) > 0; }
  bool blocks(const std::string& peer) override { return blocked.count(peer) > 0; }
};

struct FakeIdentities final : ListenIdentities {
  std::map<std::string, int> idents;
  bool ready = true;
  std::optional<rt::Completer<void>> storeWait;  // set: the store opens when the test completes it
  int loads = 0;
  std::vector<std::string> calls;
  Task<void> loadIdents() override {
    ++loads;
    co_return;
  }
  Task<void> pushPairSeeds() override { co_return; }
  Task<int> identOfPeer(std::string peer) override {
    auto it = idents.find(peer);
    co_return it == idents.end() ? 0 : it->second;
  }
  bool signalReady() override { return ready; }
  Task<void> signalStoreReady() override {
    if (storeWait) return storeWait->task();
    return rt::ready();
  }
  void pqUpkeepDue() override { calls.push_back("pq"); }
};

struct FakeNeighbours final : ListenNeighbours {
  std::vector<std::string> calls;
  std::set<std::string> throws;
  Task<void> step(const std::string& name) {
    calls.push_back(name);
    if (throws.count(name)) throw std::runtime_error(name + " broke");
    co_return;
  }
  Task<void> subscribeRooms() override { return step("rooms"); }
  Task<void> subscribeDevLane() override { return step("devLane"); }
  Task<void> sweepCaptures() override { return step("sweep"); }
  Task<void> keepMyInvites() override { return step("invites"); }
  Task<void> subscribeHiddenDevices() override { return step("hiddenDevices"); }
  void retryFirsts() override { calls.push_back("retryFirsts"); }
  int count(const std::string& name) const { return int(std::count(calls.begin(), calls.end(), name)); }
};

struct FakeOwnDevices final : OwnDevices {
  bool linked = false;
  bool linkedRole() override { return linked; }
  Task<bool> sendFromDevice(std::string, std::string) override { co_return false; }
  Task<void> pumpDeviceSends() override { co_return; }
  Task<void> ownHeldGo() override { co_return; }
  Task<void> ownNotesGo() override { co_return; }
};

// ---- the fixture --------------------------------------------------------------------------------

class ListeningTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    const std::string raw = "x'" + std::string(64, 'b') + "'";
    run(store_->write(db::WremContainer::everyday().keyItem, rt::SecureString(raw)));
    everyday = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    dbs_.push_back(everyday);
    run(everyday->open());
    core = std::make_shared<FakeCore>();
    containers = std::make_shared<FakeContainers>();
    devices = std::make_shared<FakeOwnDevices>();
    router = std::make_shared<FakeRouter>();
    identities = std::make_shared<FakeIdentities>();
    neighbours = std::make_shared<FakeNeighbours>();
    io = std::make_shared<ListenIo>();
  }
  void TearDown() override {
    listening.reset();
    DbTest::TearDown();
  }
  Listening& make() {
    if (!listening) {
      auto db = everyday;
      listening = std::make_unique<Listening>(
          state, io, ListenPorts{core, containers, devices, router, identities, neighbours}, [db] { return db; },
          [this] { return booting; });
    }
    return *listening;
  }

  // A contact row as written; each later one is seen more recently.
  struct Person {
    std::string id;
    std::string xpub;
    int accepted = 1;
    int pinned = 0;
    int blocked = 0;
    int archived = 0;
  };
  void put(const Person& p) {
    auto d = run(everyday->open());
    run(d->execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, pinned, blocked, "
                   "archived) VALUES (?, '', ?, ?, ?, ?, ?, ?, ?)",
                   db::Args{p.id, p.xpub, now(), now() + seen_++, p.accepted, p.pinned, p.blocked, p.archived}));
  }
  // An open block span of the peer that began `ago` ms back.
  void blockSpan(const std::string& peer, std::int64_t ago) {
    auto d = run(everyday->open());
    run(d->execute("INSERT INTO block_spans (peer_id, from_at) VALUES (?, ?)", db::Args{peer, now() - ago}));
  }
  db::Row row(const Person& p) {
    db::Row r;
    r.set("wrem_id", p.id);
    r.set("xpub", p.xpub);
    r.set("accepted", p.accepted);
    r.set("pinned", p.pinned);
    r.set("blocked", p.blocked);
    return r;
  }
  std::int64_t now() { return clock_->nowMs(); }
  void advance(std::int64_t ms) { clock_->advance(ms); }
  bool sawNote(const std::string& start) const {
    return std::any_of(notes_.begin(), notes_.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }
  static std::vector<std::string> keysOf(const IdentKeys& keys) {
    std::vector<std::string> out;
    for (const auto& [ident, key] : keys) out.push_back(key);
    return out;
  }
  template <class T>
  static std::vector<T> sorted(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  std::shared_ptr<db::WremDb> everyday;
  std::shared_ptr<FakeCore> core;
  std::shared_ptr<FakeContainers> containers;
  std::shared_ptr<FakeOwnDevices> devices;
  std::shared_ptr<FakeRouter> router;
  std::shared_ptr<FakeIdentities> identities;
  std::shared_ptr<FakeNeighbours> neighbours;
  std::shared_ptr<ListenIo> io;
  ArrivalState state;
  bool booting = false;
  std::unique_ptr<Listening> listening;
  std::int64_t seen_ = 0;
};

// ---- the start ---------------------------------------------------------------------------------

TEST_F(ListeningTest, TheStartRunsOnceTwoSecondsOnOr300msAfterTheNextFrame) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> frameAt;  // ms after listenAtStart
    bool frameBefore;                     // a frame drawn before listenAtStart
    std::int64_t startsAt;
  };
  const Case cases[] = {
      {"no frame", std::nullopt, false, 2000},
      {"a frame at once", 0, false, 300},
      {"a frame after 1 s", 1000, false, 1300},
      {"a frame late in the 2 s", 1800, false, 2000},
      {"only a frame before the schedule", std::nullopt, true, 2000},
  };
  put({"A", "ka"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listening.reset();
    neighbours->calls.clear();
    io->plain.clear();
    Listening& l = make();
    if (c.frameBefore) l.frameDrawn();
    l.listenAtStart();
    l.listenAtStart();  // a second call schedules nothing more
    std::int64_t at = 0;
    auto moveTo = [&](std::int64_t t) {
      advance(t - at);
      at = t;
    };
    if (c.frameAt) {
      moveTo(*c.frameAt);
      l.frameDrawn();
    }
    moveTo(c.startsAt - 1);
    EXPECT_EQ(neighbours->count("rooms"), 0);
    EXPECT_FALSE(l.listened());
    moveTo(c.startsAt);
    rt::pumpUntil([&] { return l.listened(); }, std::chrono::seconds(10));
    EXPECT_TRUE(l.listened());
    EXPECT_EQ(io->plainKeys(), std::vector<std::string>{"ka"});
    // Later frames and the other timer start nothing more.
    l.frameDrawn();
    moveTo(at + 5000);
    EXPECT_EQ(neighbours->count("rooms"), 1);
    EXPECT_EQ(io->plain.size(), 1u);
  }
}

TEST_F(ListeningTest, TheStartRunsItsStepsInOrderAndAFailingStepStopsNoneAfterIt) {
  put({"A", "ka"});
  neighbours->throws = {"rooms", "devLane", "sweep", "invites"};
  Listening& l = make();
  run(l.listenNow());
  EXPECT_EQ(neighbours->calls,
            (std::vector<std::string>{"rooms", "devLane", "sweep", "invites", "hiddenDevices", "retryFirsts"}));
  EXPECT_EQ(identities->calls, std::vector<std::string>{"pq"});
  EXPECT_EQ(io->plainKeys(), std::vector<std::string>{"ka"});
  ASSERT_EQ(io->heldTold.size(), 1u);
  EXPECT_EQ(keysOf(io->heldTold[0]), std::vector<std::string>{"ka"});
  EXPECT_TRUE(sawNote("rooms: boot subscribe failed: "));
  EXPECT_TRUE(sawNote("dev lane: boot subscribe failed: "));
  EXPECT_TRUE(sawNote("invites: not kept ("));
  EXPECT_FALSE(l.listenShort());
}

TEST_F(ListeningTest, HeldKeysAreTheAcceptedContactsWithTheStoresKeyWhenTheRowHasNone) {
  put({"A", "ka"});
  put({.id = "R", .xpub = "kr", .accepted = 0});  // a request's events stay held
  put({.id = "B", .xpub = "kb", .blocked = 1});
  put({"S", ""});
  put({"N", ""});  // no key anywhere: not marked
  io->sessionKeys["S"] = "ks";
  identities->idents["S"] = 2;
  Listening& l = make();
  run(l.markHeldOf(everyday));
  ASSERT_EQ(io->heldTold.size(), 1u);
  EXPECT_EQ(sorted(io->heldTold[0]), (IdentKeys{{0, "ka"}, {2, "ks"}}));

  // Nothing to mark: no call at all; the quiet container marks nothing.
  io->heldTold.clear();
  auto d = run(everyday->open());
  run(d->execute("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'A'"));
  io->sessionKeys.clear();
  run(l.markHeldOf(everyday));
  EXPECT_TRUE(io->heldTold.empty());
  run(d->execute("UPDATE contacts SET blocked = 0 WHERE wrem_id = 'A'"));
  containers->quiet = true;
  run(l.markHeldOf(everyday));
  EXPECT_TRUE(io->heldTold.empty());
}

TEST_F(ListeningTest, ListenedFirstWaitsForTheStartAtMostTheWaitAndNotAtAllWhenNothingIsScheduled) {
  Listening& l = make();
  // Never scheduled, boot not running: at once.
  auto idle = l.listenedFirst();
  EXPECT_TRUE(idle.done());

  // Boot running, never scheduled: after the wait.
  booting = true;
  auto waiting = l.listenedFirst(5000);
  advance(4999);
  EXPECT_FALSE(waiting.done());
  advance(1);
  EXPECT_TRUE(waiting.done());

  // Scheduled: when the start has run.
  l.listenAtStart();
  auto first = l.listenedFirst();
  advance(1999);
  EXPECT_FALSE(first.done());
  advance(1);
  rt::pumpUntil([&] { return first.done(); }, std::chrono::seconds(10));
  EXPECT_TRUE(first.done());
  EXPECT_TRUE(l.listened());
}

TEST_F(ListeningTest, TheSignalStoreIsAwaitedAtMost20Seconds) {
  put({"A", "ka"});
  identities->storeWait = rt::Completer<void>();
  Listening& l = make();
  auto started = l.listenNow();
  // The wait begins once the held keys are handed over.
  rt::pumpUntil([&] { return !io->heldTold.empty(); }, std::chrono::seconds(10));
  advance(19'999);
  EXPECT_TRUE(io->plain.empty());
  advance(1);
  rt::pumpUntil([&] { return started.done(); }, std::chrono::seconds(10));
  EXPECT_EQ(io->plainKeys(), std::vector<std::string>{"ka"});
}

TEST_F(ListeningTest, AShortStartIsTriedOnceMore30SecondsLaterSkippingWhatIsSubscribed) {
  for (bool stillShort : {false, true}) {
    SCOPED_TRACE(stillShort ? "still short" : "complete the second time");
    listening.reset();
    io->plain.clear();
    notes_.clear();
    auto d = run(everyday->open());
    run(d->execute("DELETE FROM contacts"));
    put({"A", "ka"});
    put({"B", ""});  // its key is not at hand before the Signal store opens
    io->sessionKeys.clear();
    identities->ready = false;
    Listening& l = make();
    run(l.listenNow());
    EXPECT_EQ(io->plainKeys(), std::vector<std::string>{"ka"});
    EXPECT_FALSE(l.listenShort());

    if (!stillShort) {
      identities->ready = true;
      io->sessionKeys["B"] = "kb";
    }
    advance(29'999);
    EXPECT_EQ(io->plain.size(), 1u);
    advance(1);
    rt::pumpUntil([&] { return sawNote("contacts: listened again"); }, std::chrono::seconds(10));
    if (stillShort) {
      EXPECT_EQ(io->plainKeys(), std::vector<std::string>{"ka"});
      EXPECT_TRUE(l.listenShort());
      EXPECT_TRUE(sawNote("contacts: listened again, still short"));
    } else {
      // A is not subscribed a second time; B's key is subscribed and kept on its row.
      EXPECT_EQ(io->plainKeys(), (std::vector<std::string>{"ka", "kb"}));
      EXPECT_FALSE(l.listenShort());
      auto b = run(everyday->getContact("B"));
      ASSERT_TRUE(b);
      EXPECT_EQ((*b)["xpub"].text(), "kb");
      EXPECT_EQ(state.peerOfTag["kb"], "B");
    }
    // There is no third try.
    const std::size_t after = io->plain.size();
    advance(120'000);
    EXPECT_EQ(io->plain.size(), after);
  }
}

TEST_F(ListeningTest, AWipeStopsTheSecondTry) {
  put({"B", ""});
  identities->ready = false;
  Listening& l = make();
  run(l.listenNow());
  core->wiping = true;
  const int loads = identities->loads;
  advance(30'000);
  EXPECT_EQ(identities->loads, loads);
  EXPECT_FALSE(sawNote("contacts: listened again"));
}

// ---- the known peers ---------------------------------------------------------------------------

TEST_F(ListeningTest, TheKnownPeersAreChosenOnceEachAndAnAcceptedKeyIsClaimedByTheMostRecent) {
  put({"old", "shared"});                       // seen before "new"
  put({"new", "shared"});                       // the most recently seen keeps the key
  put({"req", "kreq", 0});                      // a pending request
  put({"parked", "kpark", 0, 0, 0, 1});         // a parked request
  put({"dev:team", "kdev"});                    // the developers chat has its own lane
  put({"gone", "kgone", 1, 0, 1});              // blocked 20 days back: not listened on
  blockSpan("gone", 20 * kDay);
  put({"fresh", "kfresh", 1, 0, 1});            // blocked 2 days back: still listened on
  blockSpan("fresh", 2 * kDay);
  identities->idents = {{"req", 3}};
  Listening& l = make();
  Listening::Known known = run(l.listenKnown(true));
  EXPECT_FALSE(known.fellShort);
  EXPECT_EQ(sorted(io->plainKeys()), (std::vector<std::string>{"kfresh", "kpark", "kreq", "shared"}));
  EXPECT_EQ(known.keys, (std::set<std::string>{"kfresh", "kpark", "kreq", "shared"}));
  EXPECT_EQ(state.peerOfTag["shared"], "new");
  EXPECT_EQ(state.peerOfTag.count("kgone"), 0u);
  EXPECT_EQ(state.peerOfTag.count("kdev"), 0u);
  auto req = std::find_if(io->plain.begin(), io->plain.end(), [](const Sub& s) { return s.key == "kreq"; });
  ASSERT_NE(req, io->plain.end());
  EXPECT_EQ(req->ident, 3);

  // The cache holds the visible key-to-peer map.
  auto cached = run(store_->read(kXPubCacheItem));
  ASSERT_TRUE(cached);
  EXPECT_EQ(nlohmann::json::parse(std::string(cached->view())),
            nlohmann::json({{"kfresh", "fresh"}, {"kpark", "parked"}, {"kreq", "req"}, {"shared", "new"}}));
}

TEST_F(ListeningTest, HiddenChatsAreSubscribedHiddenAndStayOutOfTheCache) {
  put({"A", "ka"});
  router->listed = {{"kh", "H"}};
  Listening& l = make();
  Listening::Known known = run(l.listenKnown(true));
  EXPECT_EQ(io->plainKeys(), std::vector<std::string>{"ka"});
  EXPECT_EQ(io->hidden, (std::vector<Sub>{{0, "kh", false}}));
  EXPECT_EQ(known.keys, (std::set<std::string>{"ka", "kh"}));
  EXPECT_EQ(l.hiddenListens(), std::set<std::string>{"kh"});
  EXPECT_EQ(state.peerOfTag["kh"], "H");
  auto cached = run(store_->read(kXPubCacheItem));
  ASSERT_TRUE(cached);
  EXPECT_EQ(nlohmann::json::parse(std::string(cached->view())), nlohmann::json({{"ka", "A"}}));

  // A blocked hidden card whose key another peer holds is passed over.
  io->hidden.clear();
  router->listed = {{"ka", "H2"}};
  router->blocked = {"H2"};
  run(l.listenKnown());
  EXPECT_TRUE(io->hidden.empty());
  EXPECT_EQ(state.peerOfTag["ka"], "A");
}

TEST_F(ListeningTest, AKeyTheRouterHidesIsSubscribedHiddenAndNotCached) {
  put({"A", "ka"});
  put({"B", "kb"});
  router->hides = {"kb"};
  run(make().listenKnown(true));
  EXPECT_EQ(io->plainKeys(), std::vector<std::string>{"ka"});
  EXPECT_EQ(io->hiddenKeys(), std::vector<std::string>{"kb"});
  auto cached = run(store_->read(kXPubCacheItem));
  ASSERT_TRUE(cached);
  EXPECT_EQ(nlohmann::json::parse(std::string(cached->view())), nlohmann::json({{"ka", "A"}}));
}

TEST_F(ListeningTest, WithEveryNeighbourAStandInTheStartRunsThroughAndSubscribesHidden) {
  put({"A", "ka"});
  Listening l(state, io, ListenPorts{}, [db = everyday] { return db; });
  run(l.listenNow());
  EXPECT_TRUE(io->firstTold.empty()) << "an unknown container counts as the quiet one";
  EXPECT_TRUE(io->plain.empty());
  EXPECT_EQ(io->hidden, (std::vector<Sub>{{0, "ka", false}})) << "an unknown router hides every key";
  EXPECT_EQ(state.peerOfTag["ka"], "A");
  std::vector<std::string> names;
  ListenPorts p;
  fillNotYet(p);
  listNotYet(p, names);
  EXPECT_EQ(names, (std::vector<std::string>{"listen.core", "listen.containers", "listen.devices", "listen.router",
                                             "listen.identities", "listen.neighbours"}));
}

TEST_F(ListeningTest, OneKeyIsSubscribedHiddenOrPlainAsTheRouterAndTheHiddenSetSay) {
  Listening& l = make();
  router->hides = {"kr"};
  struct Case {
    const char* name;
    std::string key;
    std::optional<bool> hidden;
    bool subscribedHidden;
  };
  const Case cases[] = {
      {"the router hides it", "kr", std::nullopt, true},
      {"a plain key", "kp", std::nullopt, false},
      {"asked hidden", "kp", true, true},
      {"in the hidden set already", "kp", std::nullopt, true},
      {"asked plain leaves the hidden set", "kp", false, false},
      {"plain again once out of the set", "kp", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io->plain.clear();
    io->hidden.clear();
    l.listen(2, c.key, true, c.hidden);
    const auto& got = c.subscribedHidden ? io->hidden : io->plain;
    EXPECT_EQ(got, (std::vector<Sub>{{2, c.key, true}}));
    EXPECT_EQ((c.subscribedHidden ? io->plain : io->hidden).size(), 0u);
    EXPECT_EQ(l.hiddenListens().count(c.key) != 0, c.subscribedHidden);
  }
}

TEST_F(ListeningTest, ALinkedComputerMapsPeerKeysButSubscribesOnlyHiddenChats) {
  put({"A", "ka"});
  router->listed = {{"kh", "H"}};
  devices->linked = true;
  Listening::Known known = run(make().listenKnown());
  EXPECT_TRUE(io->plain.empty());
  EXPECT_EQ(io->hiddenKeys(), std::vector<std::string>{"kh"});
  EXPECT_EQ(state.peerOfTag["ka"], "A");
  EXPECT_EQ(known.keys, (std::set<std::string>{"ka", "kh"}));
}

// ---- first chats and pins ----------------------------------------------------------------------

TEST_F(ListeningTest, AtMostFiveFirstChatsPinnedFirstToldOnlyWhenTheListChanges) {
  Listening& l = make();
  router->hides = {"k-hidden"};
  l.listen(0, "k-hiddenset", false, true);
  identities->idents = {{"P1", 4}};
  std::vector<Person> people = {
      {"A", "ka"},          {"B", "kb"},         {"noKey", ""},
      {"blocked", "kx", 1, 0, 1},                {"hidden", "k-hidden"},
      {"hiddenset", "k-hiddenset"},              {"req", "kreq", 0},
      {"C", "kc"},          {"D", "kd"},         {"E", "ke"},
      {"P1", "kp1", 1, 1},  {"P2", "kp2", 1, 1},
  };
  db::Rows rows;
  for (const auto& p : people) rows.push_back(row(p));
  run(l.firstChats(rows));
  ASSERT_EQ(io->firstTold.size(), 1u);
  EXPECT_EQ(io->firstTold[0], (IdentKeys{{4, "kp1"}, {0, "kp2"}, {0, "ka"}, {0, "kb"}, {0, "kc"}}));
  EXPECT_EQ(l.firstChatsTold(), std::optional<std::string>("4:kp1,0:kp2,0:ka,0:kb,0:kc"));

  // The same list again: nothing told. A row changed further down the list: nothing either.
  run(l.firstChats(rows));
  rows.back() = row({"P2", "kp2", 1, 1});
  rows[9] = row({"E", "ke-new"});
  run(l.firstChats(rows));
  EXPECT_EQ(io->firstTold.size(), 1u);

  // A changed list is told; one the engine refuses is told again next time.
  rows[0] = row({"A", "ka", 1, 0, 1});
  io->answer = "error: engine down";
  run(l.firstChats(rows));
  EXPECT_EQ(io->firstTold.size(), 2u);
  EXPECT_EQ(keysOf(io->firstTold[1]), (std::vector<std::string>{"kp1", "kp2", "kb", "kc", "kd"}));
  io->answer = "ok";
  run(l.firstChats(rows));
  EXPECT_EQ(io->firstTold.size(), 3u);
  run(l.firstChats(rows));
  EXPECT_EQ(io->firstTold.size(), 3u);

  // No chat to tell: nothing is told.
  run(l.firstChats({row({"noKey", ""})}));
  EXPECT_EQ(io->firstTold.size(), 3u);
}

TEST_F(ListeningTest, PinnedKeysAreComparedSortedAndAMissingKeyIsAskedOfTheSession) {
  Listening& l = make();
  io->sessionKeys["S"] = "ks";
  db::Rows rows = {row({"A", "ka", 1, 1}), row({"S", "", 1, 1}), row({"B", "kb"}), row({"none", "", 1, 1})};
  run(l.pinFirst(rows));
  ASSERT_EQ(io->pinsTold.size(), 1u);
  EXPECT_EQ(io->pinsTold[0], (IdentKeys{{0, "ka"}, {0, "ks"}}));
  EXPECT_EQ(l.pinsTold(), std::optional<std::string>("0:ka,0:ks"));
  std::reverse(rows.begin(), rows.end());
  run(l.pinFirst(rows));
  EXPECT_EQ(io->pinsTold.size(), 1u);
  rows.push_back(row({"C", "kc", 1, 1}));
  run(l.pinFirst(rows));
  EXPECT_EQ(io->pinsTold.size(), 2u);
}

TEST_F(ListeningTest, TheQuietContainerTellsNoFirstChatsAndDropsNoOldBlocks) {
  put({"A", "ka"});
  put({"gone", "kgone", 1, 0, 1});
  blockSpan("gone", 20 * kDay);
  state.peerOfTag["kgone"] = "gone";
  containers->quiet = true;
  Listening& l = make();
  run(l.listenNow());
  EXPECT_TRUE(io->firstTold.empty());
  EXPECT_EQ(io->plainKeys(), std::vector<std::string>{"ka"});  // its own peers are still listened on
  run(l.unlistenOldBlocks());
  EXPECT_TRUE(io->dropped.empty());
  EXPECT_EQ(state.peerOfTag["kgone"], "gone");

  // Outside it the same start tells them.
  listening.reset();
  containers->quiet = false;
  run(make().listenNow());
  ASSERT_EQ(io->firstTold.size(), 1u);
  EXPECT_EQ(keysOf(io->firstTold[0]), std::vector<std::string>{"ka"});
}

// ---- old blocks and moves ----------------------------------------------------------------------

TEST_F(ListeningTest, OldBlocksDropOnlyTheKeysNoBlockNeedsAnyMore) {
  put({"old", "k-old", 1, 0, 1});
  blockSpan("old", 16 * kDay);
  put({"young", "k-young", 1, 0, 1});
  blockSpan("young", 14 * kDay);
  put({"friend", "k-friend"});
  router->kept = {"hidBlocked", "hidListed", "hidOpen"};
  router->blocked = {"hidBlocked", "hidListed"};
  router->listed = {{"k-hidListed", "hidListed"}};
  for (const char* peer : {"old", "young", "friend", "hidBlocked", "hidListed", "hidOpen"}) {
    state.peerOfTag[std::string("k-") + peer] = peer;
  }
  identities->idents = {{"old", 2}};
  run(make().unlistenOldBlocks());
  EXPECT_EQ(sorted(io->dropped), (std::vector<Sub>{{0, "k-hidBlocked"}, {2, "k-old"}}));
  std::set<std::string> left;
  for (const auto& [key, peer] : state.peerOfTag) left.insert(peer);
  EXPECT_EQ(left, (std::set<std::string>{"young", "friend", "hidListed", "hidOpen"}));
}

TEST_F(ListeningTest, MovedChatsAreSubscribedAgainHiddenOrPlain) {
  Listening& l = make();
  l.listen(0, "k-out", false, true);     // hidden before, its chat came out of the vault
  l.listen(0, "k-stays", false, true);   // hidden, not among the keys that left
  state.peerOfTag["k-out"] = "out";
  identities->idents = {{"out", 5}, {"in", 6}};
  router->listed = {{"k-in", "in"}, {"k-stays", "stays"}};  // k-in went into the vault
  router->hides = {"k-in", "k-stays"};
  io->plain.clear();
  io->hidden.clear();
  run(l.relistenMoved({"k-out"}));
  EXPECT_EQ(io->hidden, (std::vector<Sub>{{6, "k-in", false}}));
  EXPECT_EQ(io->plain, (std::vector<Sub>{{5, "k-out", false}}));
  EXPECT_EQ(l.hiddenListens(), (std::set<std::string>{"k-in", "k-stays"}));
}

// ---- the identity's hooks ----------------------------------------------------------------------

TEST_F(ListeningTest, TheIdentityHooksMapListenAndTellTheChatServedFirst) {
  Listening& l = make();
  router->hides = {"k-hidden"};
  OpenChats chats(
      io, core, [](std::string peer) -> Task<std::string> { co_return "key-of-" + peer; }, nullptr);
  IdentityListens hooks(state, l, chats);
  hooks.mapKeyToPeer("ka", "A");
  EXPECT_EQ(state.peerOfTag["ka"], "A");
  hooks.listen(1, "ka", true);
  hooks.listen(1, "k-hidden", false);
  EXPECT_EQ(io->plain, (std::vector<Sub>{{1, "ka", true}}));
  EXPECT_EQ(io->hidden, (std::vector<Sub>{{1, "k-hidden", false}}));

  EXPECT_FALSE(hooks.chatInFront());
  chats.claimChat("A", "everyday");
  EXPECT_EQ(hooks.chatInFront(), std::optional<std::string>("A"));
  EXPECT_EQ(io->firstKeys, std::vector<std::string>{"key-of-A"});
  // The same key is not told twice.
  hooks.tellFirst();
  EXPECT_EQ(io->firstKeys.size(), 1u);
}

// ---- the router behind the port ----------------------------------------------------------------

TEST_F(ListeningTest, TheVaultRoutersHiddenChatsAnswerThroughThePort) {
  auto d = run(everyday->open());
  run(db::routerTables(*d));
  vault::SqlRouterStore store([db = everyday] { return db->open(); });
  vault::RouterCard open, blockedOld;
  open.id = "H";
  open.xpub = "kh";
  blockedOld.id = "B";
  blockedOld.xpub = "kb";
  blockedOld.blocked = true;
  blockedOld.blockFrom = now() - 20 * kDay;
  run(store.putHidden("H", "peer", vault::peerCard(open), 1));
  run(store.putHidden("B", "peer", vault::peerCard(blockedOld), 1));
  vault::VaultRouter router(store, nullptr);
  run(router.load());
  VaultListenRouter port(router);
  EXPECT_EQ(port.listenFor(), (std::map<std::string, std::string>{{"kh", "H"}}));
  EXPECT_TRUE(port.hidesKey("kh"));
  EXPECT_TRUE(port.hidesKey("kb"));
  EXPECT_FALSE(port.hidesKey("ka"));
  EXPECT_TRUE(port.keeps("B"));
  EXPECT_FALSE(port.keeps("A"));
  EXPECT_TRUE(port.blocks("B"));
  EXPECT_FALSE(port.blocks("H"));
}

}  // namespace
}  // namespace velmo::messaging::test
