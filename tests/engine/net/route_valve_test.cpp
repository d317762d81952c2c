// The route's switches against a fake core, the relay view, and the reconnect valve.
#include <gtest/gtest.h>

#include "engine/route.h"
#include "engine/tor_valve.h"
#include "runtime/clock.h"
#include "runtime/stores.h"

namespace velmo::engine {
namespace {

struct FakeRouteCore {
  std::vector<std::string> calls;
  std::string modeAnswer = "ok";
  std::string coreMode = "private";
  RouteCore core() {
    RouteCore c;
    c.setTransportMode = [this](const std::string& m) {
      calls.push_back("mode " + m);
      return modeAnswer;
    };
    c.nostrInit = [this](const std::string& l) {
      calls.push_back("init " + l.substr(0, 8));
      return std::string("ok");
    };
    c.transportMode = [this] { return coreMode; };
    c.moveListeners = [this]() -> rt::Task<void> {
      calls.push_back("move");
      return rt::ready();
    };
    return c;
  }
};

std::optional<std::string> stored(rt::MemorySecureStorage& s, const char* k) {
  auto t = s.read(k);
  auto v = t.get();
  if (!v) return std::nullopt;
  return std::string(v->view());
}

TEST(Route, LoadingRewritesRetiredAndUnknownNames) {
  struct Case {
    std::optional<std::string> value;
    std::string mode;
    std::optional<std::string> rewritten;
    std::string note;
  } cases[] = {{"fast", "balanced", "balanced", "due"},
               {"normal", "private", "private", "done"},
               {std::nullopt, "private", std::nullopt, "done"},
               {"balanced", "balanced", "balanced", "due"}};
  for (auto& c : cases) {
    rt::MemorySecureStorage s;
    if (c.value) s.write("send_mode", rt::SecureString(*c.value)).get();
    RouteState st;
    FakeRouteCore fc;
    SendRoute r(st, s, fc.core());
    r.loadSendMode().get();
    EXPECT_EQ(st.sendMode, c.mode);
    EXPECT_EQ(stored(s, "send_mode"), c.rewritten);
    EXPECT_EQ(r.routeMergeNote, c.note);
    EXPECT_EQ(stored(s, "route_merge_note"), c.note);
  }
}

TEST(Route, FastSwitchesToBalancedAndARefusalIsShown) {
  rt::MemorySecureStorage s;
  RouteState st;
  FakeRouteCore fc;
  SendRoute r(st, s, fc.core());
  auto t = r.setSendMode("fast");
  ASSERT_TRUE(t.done());
  EXPECT_FALSE(t.failed());
  EXPECT_EQ(st.sendMode, "balanced");
  EXPECT_EQ(stored(s, "send_mode"), "balanced");
  EXPECT_EQ(fc.calls, (std::vector<std::string>{"mode balanced", "init wss://re", "move"}));

  // The core refuses "private": the route does not show private while traffic
  // would leave without Tor.
  fc.modeAnswer = "error: tor could not start";
  fc.calls.clear();
  auto refused = r.setSendMode("private");
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(st.sendMode, "balanced");
  EXPECT_EQ(r.lastRefusal, "error: tor could not start");
  // A later switch still runs.
  fc.modeAnswer = "ok";
  fc.coreMode = "balanced";
  auto again = r.setSendMode("private");
  EXPECT_FALSE(again.failed());
  EXPECT_EQ(st.sendMode, "private");
  EXPECT_EQ(r.lastRefusal, "");
}

TEST(Route, SameRouteOnlyStoresUnlessAMoveIsDue) {
  rt::MemorySecureStorage s;
  RouteState st;
  FakeRouteCore fc;
  SendRoute r(st, s, fc.core());
  r.setSendMode("private").get();
  EXPECT_TRUE(fc.calls.empty());
  r.relistenDue = true;
  r.setSendMode("private").get();
  EXPECT_EQ(fc.calls, (std::vector<std::string>{"move"}));
  EXPECT_FALSE(r.relistenDue);
}

TEST(Route, RelayListsHaveTheirShape) {
  std::string priv = relaysFor("private"), bal = relaysFor("fast");
  EXPECT_EQ(std::count(priv.begin(), priv.end(), ','), 6);
  EXPECT_EQ(priv.find('|'), std::string::npos);
  EXPECT_EQ(std::count(bal.begin(), bal.end(), '|'), 1);
  EXPECT_EQ(bal, relaysFor("balanced"));
}

TEST(FastViewTest, MergesServersAndTimesTheLink) {
  auto e = nlohmann::json::parse(R"([{"store":"2","up":true,"ms":0},{"store":"2","up":false,"ms":120},
    {"store":"1","up":false},{"backup":true,"in_use":true,"store":"9"},7])");
  auto v = fastViewOf(&e, std::nullopt, 0);
  ASSERT_EQ(v.servers.size(), 2u);
  EXPECT_EQ(v.servers[0].store, "1");
  EXPECT_TRUE(v.servers[1].up);
  EXPECT_EQ(v.servers[1].ms, 120);
  EXPECT_TRUE(v.backupInUse);
  EXPECT_EQ(v.link, FastLink::connected);
  auto down = nlohmann::json::parse(R"([{"store":"1","up":false}])");
  EXPECT_EQ(fastViewOf(&down, 0, 19'000).link, FastLink::connecting);
  EXPECT_EQ(fastViewOf(&down, 0, 20'000).link, FastLink::down);
}

TEST(Valve, Stages) {
  const Ms now = 1'000'000;
  auto at = [&](bool link, OptMs last, bool failed, OptMs since, bool blocked = false) {
    return valveStageAt(false, link, now, true, true, false, blocked, last, failed, since);
  };
  EXPECT_EQ(at(false, std::nullopt, false, now - 59'000), ValveStage::hidden);
  EXPECT_EQ(at(false, std::nullopt, false, now - 60'000), ValveStage::offer);
  EXPECT_EQ(at(false, now - 10'000, false, now - 90'000), ValveStage::cooling);
  EXPECT_EQ(at(false, now - 60'000, false, now - 90'000), ValveStage::restart);
  EXPECT_EQ(at(false, now - 60'000, false, now - 90'000, true), ValveStage::offer);
  EXPECT_EQ(at(false, now - 1'000, true, now - 90'000), ValveStage::restart);
  EXPECT_EQ(valveStageAt(false, false, now, true, false, false, false, {}, false, now - 90'000), ValveStage::hidden);
  EXPECT_EQ(valveStageAt(true, false, now, true, true, false, false, {}, false, {}), ValveStage::working);
  EXPECT_EQ(valveWaitFrom(100, std::nullopt, false), 100);
  EXPECT_EQ(valveWaitFrom(100, 250, false), 250);
  EXPECT_FALSE(valveWaitFrom(100, 50, true).has_value());
}

TEST(Valve, ReconnectAnswersDecideCoolingOrRestart) {
  rt::ScopedVirtualClock clock;
  for (auto [answer, failed] : std::vector<std::pair<std::string, bool>>{
           {"ok", false}, {"error: superseded", false}, {"error: tor control", true}}) {
    rt::Completer<std::string> core;
    TorValve v([&] { return core.task(); }, [] { return rt::ready(); }, [] { return false; }, [] { return false; });
    auto t = v.tryReconnect();
    EXPECT_TRUE(v.working());
    auto second = v.tryReconnect();  // a second tap does nothing
    EXPECT_TRUE(second.done());
    core.complete(answer);
    clock->flush();
    ASSERT_TRUE(t.done());
    EXPECT_FALSE(v.working());
    EXPECT_EQ(v.lastTryFailed(), failed) << answer;
    Ms since = clock->nowMs() - 120'000;
    EXPECT_EQ(v.stageFor(false, true, true, false, since), failed ? ValveStage::restart : ValveStage::cooling);
  }
}

}  // namespace
}  // namespace velmo::engine
