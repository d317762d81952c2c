// The tables of relay and onion traffic, the status line and the connection view.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "app/db/common.h"
#include "engine/link_view.h"
#include "engine/pair_args.h"
#include "engine/relay_traffic.h"
#include "engine/tor_status.h"
#include "runtime/clock.h"
#include "runtime/loop.h"

namespace velmo::engine {
namespace {

using namespace std::chrono_literals;

TEST(RelayPoll, UnreadableTextsGiveTheEmptyPoll) {
  for (const char* t : {"", "null", "[]", "{}", R"({"k":5,"m":[]})", R"({"k":"t","m":{}})", "{not json"}) {
    auto p = parseRelayPoll(t);
    EXPECT_TRUE(p.msgs.empty()) << t;
    EXPECT_EQ(p.token, "") << t;
  }
}

using Reach = std::optional<std::pair<std::int64_t, std::int64_t>>;
Reach R(std::int64_t f, std::int64_t u) { return std::make_pair(f, u); }

TEST(RelayPoll, BadElementsAreSkippedAndPlacesKept) {
  auto p = parseRelayPoll(R"({"k":"tok","m":[{"t":1,"c":"x"},{"t":"peer","c":"frame","a":12,"u":900,"f":300},
    {"c":"no t"},{"t":"p2","c":"f2","a":0,"u":50,"f":60},{"t":"p3","c":"f3","a":-4,"f":3},{"t":"p4","c":"f4","a":"9","u":7}]})");
  ASSERT_EQ(p.msgs.size(), 4u);
  EXPECT_EQ(p.token, "tok");
  EXPECT_EQ(p.places, (std::vector<std::int64_t>{1, 3, 4, 5}));
  EXPECT_EQ(p.msgs[0].cipher.view(), "frame");
  EXPECT_EQ(p.msgs[0].peer, "peer");
  EXPECT_EQ(p.written[0], 12000);
  EXPECT_EQ(p.reached[0], R(300, 900));
  EXPECT_FALSE(p.written[1].has_value());
  EXPECT_EQ(p.reached[1], R(0, 50));  // f above u
  EXPECT_FALSE(p.written[2].has_value());
  EXPECT_FALSE(p.reached[2].has_value());  // no u
  EXPECT_FALSE(p.written[3].has_value());  // a as text
  EXPECT_EQ(p.reached[3], R(0, 7));  // no f
}

TEST(RelayPoll, FailedPlacesAndAckBodies) {
  auto p = parseRelayPoll(R"({"k":"k","m":[{"t":"a","c":"1"},1,{"t":"b","c":"2"},{"t":"c","c":"3"}]})");
  EXPECT_EQ(failedPlaces(p, {2, 0, 7, -1}), (std::vector<std::int64_t>{0, 3}));
  EXPECT_EQ(ackBody({}, {}, {}), "[]");
  EXPECT_EQ(ackBody({2}, {""}, {4}), R"({"f":[2],"h":[4],"g":[""]})");
  EXPECT_EQ(ackBody({1, 5}, {}, {}), "[1,5]");
}

TEST(OnionInbox, SplitsAtEveryLineFeedUntrimmed) {
  EXPECT_TRUE(splitInbox("").empty());
  EXPECT_EQ(splitInbox("a"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(splitInbox(" a \nb\n"), (std::vector<std::string>{" a ", "b", ""}));
}

// One container database read through stand-in reads: the contacts'
// identities and the pair rows by identity-key text.
struct PairRows {
  std::map<std::string, std::vector<std::int64_t>> idents;
  std::map<std::string, PairRowRead> rows;
  PairDb db() {
    PairDb d;
    d.open = [this]() -> rt::Task<PairDbReads> {
      PairDbReads r;
      r.contactIdents = [this](std::string, std::string ikey) -> rt::Task<std::vector<std::int64_t>> {
        auto it = idents.find(ikey);
        return rt::ready(it == idents.end() ? std::vector<std::int64_t>{} : it->second);
      };
      r.pairRow = [this](std::int32_t, std::string ikey) -> rt::Task<std::optional<PairRowRead>> {
        auto it = rows.find(ikey);
        return rt::ready(it == rows.end() ? std::optional<PairRowRead>() : std::optional<PairRowRead>(it->second));
      };
      return rt::ready(std::move(r));
    };
    return d;
  }
};

TEST(PeerLists, SeededPeersCarryTheSeedAndRefusedOnesAreLeftOut) {
  const std::string plain(64, 'a'), seeded(64, 'b'), refused(64, 'c');
  PairRows rows;
  rows.rows["05" + seeded] = PairRowRead{4, std::vector<std::uint8_t>(32, 0x0f)};
  rows.idents["05" + refused] = {2};
  setPairDbs([&] { return std::vector<PairDb>{rows.db()}; });
  std::vector<std::string> notes;
  db::setNoteSink([&](const std::string& line) { notes.push_back(line); });
  EXPECT_EQ(rt::waitFor(identPeers({}), 5s), "[]");
  std::string seedHex;
  for (int i = 0; i < 32; ++i) seedHex += "0f";
  // Keys are lower-cased; a key that is no X25519 key passes as it is.
  EXPECT_EQ(rt::waitFor(identPeers({{0, std::string(64, 'A')}, {3, seeded}, {1, refused}, {0, "short"}}), 5s),
            R"([{"i":0,"x":")" + plain + R"("},{"i":3,"s":")" + seedHex + R"(","x":")" + seeded +
                R"("},{"i":0,"x":"short"}])");
  // The refused peer is noted as left out.
  EXPECT_EQ(notes, (std::vector<std::string>{"pairs: a peer left out (PairRefused: another identity)"}));
  db::setNoteSink(nullptr);
  setPairDbs(nullptr);
}

TEST(SendLimits, EachSendAnswersItsTimeoutText) {
  rt::ScopedVirtualClock clock;
  struct Case {
    std::int64_t limit;
    const char* text;
  } cases[] = {{60'000, "error: relay timeout"}, {15'000, "error: onion timeout"}, {10'000, "error: typing timeout"}};
  for (auto& c : cases) {
    rt::Completer<std::string> never;
    auto t = withLimit(never.task(), c.limit, c.text);
    clock->advance(c.limit - 1);
    EXPECT_FALSE(t.done());
    clock->advance(1);
    ASSERT_TRUE(t.done());
    EXPECT_EQ(t.get(), c.text);
    never.complete("ok");  // a late answer is dropped
    EXPECT_EQ(t.get(), c.text);
  }
  rt::Completer<std::string> quick;
  auto t = withLimit(quick.task(), 1000, "late");
  quick.complete("ok");
  clock->flush();
  EXPECT_EQ(t.get(), "ok");
}

TEST(StatusLine, Fields) {
  struct Case {
    const char* line;
    TorStatus st;
    int pct;
    bool ok;
    int gen;
  } cases[] = {
      {"bootstrapped|100|x|1|7", TorStatus::bootstrapped, 100, true, 7},
      {"reachable|5", TorStatus::reachable, 5, true, 0},
      {"", TorStatus::off, 0, true, 0},
      {"paused|50|x|0|2", TorStatus::off, 50, false, 2},
      {"starting|abc|x|yes|z", TorStatus::starting, 0, false, 0},
      {"publishing|42|3|1", TorStatus::publishing, 42, true, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(parseTorStatus(c.line), c.st) << c.line;
    EXPECT_EQ(parseBootstrapPct(c.line), c.pct) << c.line;
    EXPECT_EQ(parseRouteOK(c.line), c.ok) << c.line;
    EXPECT_EQ(parseRouteGen(c.line), c.gen) << c.line;
  }
}

// What the route state tells its neighbours, as a test sets it.
struct FakeRouteEvents : RouteEvents {
  std::function<std::string()> state;
  std::function<void(bool)> changed;
  int routeUps = 0, clears = 0;
  std::string transportState() override { return state ? state() : ""; }
  void outboxRouteBack() override {}
  void maybeRepoint() override {}
  void networkChanged(bool on) override {
    if (changed) changed(on);
  }
  void connectivitySeen(bool) override {}
  void needRouteUp() override { ++routeUps; }
  void checkFirstListener() override {}
  void typingFresh() override {}
  void clearRetryTables() override { ++clears; }
  void drainAcks() override {}
};

TEST(RouteState, ReadinessOnBothRoutes) {
  RouteState r;
  r.sendMode = "balanced";
  EXPECT_TRUE(r.torReady());  // Tor off does not hold back the balanced route
  r.online = false;
  EXPECT_FALSE(r.linkUp());
  r.online = true;
  r.sendMode = "private";
  EXPECT_FALSE(r.torReady());
  r.takeTorStatus("bootstrapped|100|0|1|1", 1000);
  EXPECT_TRUE(r.torReady());
  EXPECT_TRUE(r.routeSeen);
  EXPECT_EQ(r.routeOkAt, 1000);
  r.takeTorStatus("bootstrapped|100|0|0|1", 2000);
  EXPECT_FALSE(r.torReady());
  EXPECT_EQ(r.notReadySince, 2000);
  r.linkedComputer = true;
  EXPECT_EQ(r.shownTorStatus(), TorStatus::reachable);
}

TEST(RouteState, WeakRelaysLeadToTheFallbackHintAfter91Seconds) {
  std::string state = R"({"relays":[{"backup":true,"up":true},{"fails":2},{"benched":true}]})";
  auto events = std::make_shared<FakeRouteEvents>();
  events->state = [&] { return state; };
  RouteState r(events);
  r.sendMode = "balanced";
  r.sampleRelayHealth(0);
  EXPECT_EQ(r.relayWeakSince, 0);
  EXPECT_EQ(r.relayAnsweredAt, 0);  // the backup answers
  r.sampleRelayHealth(90'999);
  EXPECT_FALSE(r.privateFallbackHint);
  r.sampleRelayHealth(91'000);
  EXPECT_TRUE(r.privateFallbackHint);
  r.dismissRelayHint();
  EXPECT_FALSE(r.suggestPrivateFallbackAt(200'000));
}

TEST(RouteState, ComingBackOnline) {
  auto events = std::make_shared<FakeRouteEvents>();
  const int& cleared = events->clears;
  RouteState r(events);
  r.routeOkAt = 1;
  r.noteOnline(false, 1000);
  r.noteOnline(true, 5000);  // 4 s offline
  EXPECT_EQ(r.routeOkAt, 1);
  EXPECT_EQ(cleared, 0);
  r.noteOnline(false, 6000);
  r.noteOnline(true, 11'000);  // 5 s
  EXPECT_FALSE(r.routeOkAt.has_value());
  r.noteOnline(false, 20'000);
  r.noteOnline(true, 80'000);  // 60 s
  EXPECT_EQ(cleared, 1);
}

TEST(RouteState, ConnectivityReadingsMoveTheNetwork) {
  std::vector<bool> changed;
  auto events = std::make_shared<FakeRouteEvents>();
  events->changed = [&](bool on) { changed.push_back(on); };
  const int& moved = events->routeUps;
  RouteState r(events);
  r.connectivityEvent({"wifi"}, 0);  // first reading after boot's: sets the names
  r.connectivityEvent({"wifi"}, 1);
  EXPECT_EQ(moved, 0);
  r.connectivityEvent({"ethernet"}, 2);
  EXPECT_EQ(moved, 1);
  r.connectivityEvent({"none"}, 3);
  EXPECT_EQ(changed.back(), false);
  EXPECT_FALSE(r.online);
}

LinkFacts privateFacts(Ms now) {
  LinkFacts f;
  f.now = now;
  f.sendMode = "private";
  f.routeSeen = true;
  return f;
}

TEST(LinkViewTable, Derivation) {
  auto f = privateFacts(100'000);
  f.online = false;
  EXPECT_EQ(linkViewOf(f).kind, LinkKind::off);  // offline with Tor off reads as off
  f.shown = TorStatus::starting;
  EXPECT_EQ(linkViewOf(f).kind, LinkKind::offline);

  f = privateFacts(100'000);
  f.shown = TorStatus::starting;
  f.notReadySince = 100'000 - 29'000;
  auto v = linkViewOf(f);
  EXPECT_EQ(v.kind, LinkKind::connecting);
  EXPECT_EQ(v.changesAt, 101'000);
  f.now = 101'000;
  f.bootPercent = 42;
  v = linkViewOf(f);
  EXPECT_EQ(v.kind, LinkKind::climbing);
  EXPECT_EQ(v.text(), "Starting Tor \u00b7 42%");
  EXPECT_EQ(v.spoken(), "Starting Tor");

  f = privateFacts(0);
  f.sendMode = "balanced";
  f.relayWeakSince = -19'000;
  v = linkViewOf(f);
  EXPECT_EQ(v.kind, LinkKind::relay);
  EXPECT_EQ(v.changesAt, 1000);
  f.now = 1000;
  EXPECT_EQ(linkViewOf(f).kind, LinkKind::relayDown);

  // Last seen up at t0 and down since: held ready until t0 + 20 s.
  const Ms t0 = 36'000'000;
  f = privateFacts(t0 + 5000);
  f.shown = TorStatus::bootstrapped;
  f.routeOkAt = t0;
  v = linkViewOf(f);
  EXPECT_EQ(v.kind, LinkKind::ready);
  EXPECT_TRUE(v.held);
  EXPECT_EQ(v.changesAt, t0 + 20'000);
  EXPECT_EQ(v.detail(), linkWords().appTheFirstConnectionTakes);
  f.now = t0 + 20'000;
  EXPECT_EQ(linkViewOf(f).kind, LinkKind::relayWait);

  f = privateFacts(0);
  f.shown = TorStatus::reachable;
  f.routeUp = true;
  f.startCaught = false;
  v = linkViewOf(f);
  EXPECT_EQ(v.text(), "Getting new messages");
  EXPECT_FALSE(v.sendLine().has_value());
  f.startCaught = true;
  EXPECT_EQ(linkViewOf(f).line(), "Connected \u00b7 routed through 3 relays");
}

TEST(LinkViewTable, EqualityIgnoresTheChangeTime) {
  LinkView a, b;
  a.changesAt = 5;
  b.changesAt = 9;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.percent = 1;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.toString(), "LinkView(LinkKind.off, TorStatus.off, 0%, held: false, starting: false, fetching: false)");
}

TEST(LinkViewTable, StuckSendsReadAsBlockedOnlyWhenNotComingUp) {
  LinkView v;
  v.kind = LinkKind::connecting;
  EXPECT_TRUE(sendReadsBlocked(v, false, false));
  EXPECT_FALSE(sendReadsBlocked(v, true, false));
  v.kind = LinkKind::relayWait;
  v.starting = true;
  EXPECT_FALSE(sendReadsBlocked(v, true, false));
  v.starting = false;
  EXPECT_TRUE(sendReadsBlocked(v, true, false));
  EXPECT_FALSE(sendReadsBlocked(v, true, true));
}

TEST(LinkClockTest, ArmsOnceFiresAfterTheTimeAndCancelsForNone) {
  rt::ScopedVirtualClock clock;
  LinkClock c;
  int fired = 0;
  Ms at = clock->nowMs() + 1000;
  c.arm(at, [&] { ++fired; });
  clock->advance(500);
  c.arm(at, [&] { fired += 100; });  // the same time keeps the first timer
  clock->advance(549);
  EXPECT_EQ(fired, 0);
  clock->advance(1);
  EXPECT_EQ(fired, 1);
  c.arm(clock->nowMs() + 10, [&] { ++fired; });
  c.arm(std::nullopt, [&] { ++fired; });
  clock->advance(1000);
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace velmo::engine
