// What the design system's Tor controls read of the application: the Tor
// sheet's view derived from the connection view, the connection view of the
// state, the valve cards' port over the engine's valve, the boot splash's
// port over the state and the key store's slow flag, and the Screens port
// whose splash is the Tor boot splash.
#include <string>
#include <vector>

#include "app/db/secure_store.h"
#include "app/tor_ports.h"
#include "controls/boot_splash.h"
#include "core_fixture.h"
#include "runtime/not_yet.h"
#include "ui/headless.h"

using namespace coretest;
using velmo::engine::LinkKind;
using velmo::engine::TorStatus;

namespace {
constexpr engine::Ms kTorNow = 1'700'000'000'000;

engine::LinkFacts privateFacts(TorStatus shown, bool routeUp) {
  engine::LinkFacts f;
  f.now = kTorNow;
  f.shown = shown;
  f.routeUp = routeUp;
  f.routeSeen = true;
  return f;
}
}  // namespace

TEST(TorSheetView, TheGraphTakesTheStatusHoldAndReadinessOfTheView) {
  struct Case {
    const char* name;
    engine::LinkFacts facts;
    LinkKind kind;
    controls::GraphStatus status;
    controls::GraphHold hold;
    bool ready;
  };
  engine::LinkFacts held = privateFacts(TorStatus::starting, false);
  held.routeOkAt = kTorNow - 5'000;  // up 5 s ago: the grace still shows it ready
  engine::LinkFacts offline = privateFacts(TorStatus::publishing, true);
  offline.online = false;
  const std::vector<Case> cases = {
      {"up", privateFacts(TorStatus::reachable, true), LinkKind::ready, controls::GraphStatus::reachable,
       controls::GraphHold::none, true},
      {"held while starting", held, LinkKind::ready, controls::GraphStatus::bootstrapped, controls::GraphHold::none,
       false},
      {"no relay yet", privateFacts(TorStatus::bootstrapped, false), LinkKind::relayWait,
       controls::GraphStatus::bootstrapped, controls::GraphHold::relay, false},
      {"offline", offline, LinkKind::offline, controls::GraphStatus::publishing, controls::GraphHold::offline, false},
      {"off", privateFacts(TorStatus::off, false), LinkKind::off, controls::GraphStatus::off, controls::GraphHold::none,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const engine::LinkView v = engine::linkViewOf(c.facts);
    ASSERT_EQ(v.kind, c.kind);
    const controls::TorSheetView s = torSheetViewOf(v);
    EXPECT_EQ(s.graph.status, c.status);
    EXPECT_EQ(s.graph.hold, c.hold);
    EXPECT_EQ(s.graph.linkReady, c.ready);
    EXPECT_EQ(s.line, v.line());
    EXPECT_EQ(s.spokenLine, v.spokenLine());
    EXPECT_EQ(s.detail, v.detail());
    EXPECT_EQ(s.offerModes, v.offerModes());
    EXPECT_EQ(s.changesAt, v.changesAt);
  }
  // Climbing: the line shows the percent, the spoken line leaves it out.
  engine::LinkFacts climbing = privateFacts(TorStatus::starting, false);
  climbing.bootPercent = 52;
  climbing.notReadySince = kTorNow - 31'000;
  const controls::TorSheetView s = torSheetViewOf(engine::linkViewOf(climbing));
  EXPECT_NE(s.line.find("52"), std::string::npos) << s.line;
  EXPECT_EQ(s.spokenLine.find("52"), std::string::npos) << s.spokenLine;
  EXPECT_EQ(s.graph.percent, 52);
  EXPECT_TRUE(s.offerModes);
}

TEST(TorPortOrders, TheControlsEnumerationsFollowTheEnginesByPosition) {
  EXPECT_EQ(graphStatusOf(TorStatus::off), controls::GraphStatus::off);
  EXPECT_EQ(graphStatusOf(TorStatus::starting), controls::GraphStatus::starting);
  EXPECT_EQ(graphStatusOf(TorStatus::bootstrapped), controls::GraphStatus::bootstrapped);
  EXPECT_EQ(graphStatusOf(TorStatus::publishing), controls::GraphStatus::publishing);
  EXPECT_EQ(graphStatusOf(TorStatus::reachable), controls::GraphStatus::reachable);
  EXPECT_EQ(valveCardStageOf(engine::ValveStage::hidden), controls::ValveCardStage::hidden);
  EXPECT_EQ(valveCardStageOf(engine::ValveStage::working), controls::ValveCardStage::working);
  EXPECT_EQ(valveCardStageOf(engine::ValveStage::cooling), controls::ValveCardStage::cooling);
  EXPECT_EQ(valveCardStageOf(engine::ValveStage::offer), controls::ValveCardStage::offer);
  EXPECT_EQ(valveCardStageOf(engine::ValveStage::restart), controls::ValveCardStage::restart);
}

class TorPortsTest : public CoreTest {};

TEST_F(TorPortsTest, TheConnectionViewOfTheState) {
  struct Case {
    const char* name;
    std::string mode;
    TorStatus status;
    bool wasUp, caught;
    LinkKind kind;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"starting", "private", TorStatus::starting, false, true, LinkKind::connecting, "Starting Tor"},
      {"up", "private", TorStatus::reachable, true, true, LinkKind::ready, "Connected \u00b7 routed through 3 relays"},
      {"up, catching up", "private", TorStatus::reachable, true, false, LinkKind::ready, "Getting new messages"},
      {"off", "private", TorStatus::off, false, true, LinkKind::off, "Tor is off"},
      {"balanced", "balanced", TorStatus::starting, false, true, LinkKind::relay, "Fast \u00b7 connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->sendMode = c.mode;
    app->torStatus = c.status;
    app->torWasUp = c.wasUp;
    app->startCaught = c.caught;
    const engine::LinkView v = linkViewOfState(*app, rt::appClock().nowMs());
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.line(), c.line);
    EXPECT_EQ(v.starting, !c.wasUp);
  }
}

TEST_F(TorPortsTest, TheValvePortFollowsTheEnginesValve) {
  int reconnects = 0;
  engine::TorValve valve(
      [&]() -> rt::Task<std::string> {
        ++reconnects;
        co_return "error: no route";
      },
      [] { return rt::ready(); }, [] { return false; }, [] { return false; });
  EngineValvePort port(&valve);
  int told = 0;
  rt::ListenerHandle h = rt::listen(port, [&] { ++told; });
  const std::int64_t now = rt::appClock().nowMs();
  EXPECT_EQ(port.stageFor(false, true, true, false, now - 61'000), controls::ValveCardStage::offer);
  EXPECT_EQ(port.stageFor(false, true, false, false, now - 61'000), controls::ValveCardStage::hidden);
  port.tryReconnect();
  settle();
  EXPECT_EQ(reconnects, 1);
  EXPECT_GE(told, 2) << "the attempt's start and end reach the cards";
  EXPECT_FALSE(port.busy());
  EXPECT_EQ(port.stageFor(false, true, true, false, now - 61'000), controls::ValveCardStage::restart)
      << "a failed attempt with the link down offers the restart";
  port.sawLink(true);
  EXPECT_EQ(port.stageFor(false, true, true, false, now - 61'000), controls::ValveCardStage::offer);
}

TEST_F(TorPortsTest, TheSplashPortReadsTheStateAndTheKeyStoreAndAnswersItsButtons) {
  db::keyStoreSlow().setValue(false);
  StateSplashPort port(*app);
  int told = 0;
  rt::ListenerHandle h = rt::listen(port, [&] { ++told; });
  app->bootLine = "Opening your chats";
  app->bridgeChoicePending = true;
  app->notifyListeners();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(port.bootLine(), "Opening your chats");
  EXPECT_TRUE(port.firstRunAsk());
  db::keyStoreSlow().setValue(true);
  EXPECT_EQ(told, 2);
  EXPECT_TRUE(port.keyStoreSlow());
  db::keyStoreSlow().setValue(false);

  // "Connect" closes the question.
  told = 0;
  port.pickFirstRun(false);
  EXPECT_FALSE(app->bridgeChoicePending);
  EXPECT_EQ(told, 1);

  // "Tor is blocked or watched here": the neutral sheet answers nothing and the question stays.
  app->bridgeChoicePending = true;
  port.blockedHere();
  settle();
  EXPECT_TRUE(app->bridgeChoicePending);

  // "Close and reopen Velmo" asks the platform to reopen.
  int reopens = 0;
  answerChannel("wrem/platform", [&](const std::string& method, const codec::Value&) {
    if (method == "reopen") ++reopens;
    return codec::Value();
  });
  port.reopen();
  settle();
  EXPECT_EQ(reopens, 1);
}

TEST_F(TorPortsTest, TheScreensSplashIsTheTorBootSplashOverTheState) {
  auto screens = designScreens(nullptr);
  EXPECT_TRUE(rt::isNotYet(*screens)) << "its other screens still wait for theirs";
  app->bootLine = "Opening your chats";
  ui::HeadlessHost host{{1280, 720}};
  host.setRoot(screens->splashScreen(SplashFacts{}));
  host.advance(1000);
  EXPECT_TRUE(host.rectOfLabel(controls::kSplashLabel));
  EXPECT_TRUE(host.rectOfLabel("Opening your chats"));
  app->bootLine = "Starting Tor";
  app->notifyListeners();
  host.advance(1000);
  EXPECT_TRUE(host.rectOfLabel("Starting Tor"));
  EXPECT_TRUE(host.rectOfLabel("The network that keeps you private is warming up"));
  host.setRoot(ui::shrink());
  host.advance(100);
}

TEST_F(TorPortsTest, TheStatusPassKeepsTorsPercentageAndTellsTheScreensWhenItMoves) {
  fakes().takeTorStatus = [](const std::string& line) { return engine::parseTorStatus(line); };
  std::string line = "starting|37|-|1|0";
  fakes().getStatus = [&line] { return line; };
  int told = 0;
  rt::ListenerHandle h = rt::listen(*app, [&] { ++told; });
  app->statusPass();
  EXPECT_EQ(app->torStatus, TorStatus::starting);
  EXPECT_EQ(app->bootPercent, 37);
  EXPECT_EQ(told, 1);
  app->statusPass();
  EXPECT_EQ(told, 1) << "nothing moved, nothing to tell";
  line = "starting|52|-|1|0";
  app->statusPass();
  EXPECT_EQ(told, 2);
}
