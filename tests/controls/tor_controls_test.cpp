// The Tor status controls: the warm-up graph's decisions and walk on the
// virtual clock, its painter's fit, the send pill's looks, the breathing dot,
// the valve card's stages and tick, and their design page's golden frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/design_tor.h"
#include "controls/boot_splash.h"
#include "controls/key_ring.h"
#include "controls/onion_loader.h"
#include "controls/send_pill.h"
#include "controls/theme_colors.h"
#include "controls/tor_warmup.h"
#include "controls/valve_card.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

struct TorTheme {
  TorTheme(bool light, WremAccent accent) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~TorTheme() {
    WremColors::resetForTesting();
    KeyLead::on().setValue(false);
  }
};

}  // namespace

TEST(TorWarmupLook, TextsColoursAndPercentagesBySituation) {
  TorTheme theme(false, WremAccent::yellow);
  struct Case {
    WarmupInputs in;
    int phase;
    const char* label;
    const char* circuit;
    int pct;
    bool green, standby;
  };
  const std::vector<Case> cases = {
      {{GraphStatus::off, 0, GraphHold::none, false}, 0, "STANDBY", "\xE2\x80\x94", 0, false, true},
      {{GraphStatus::reachable, 0, GraphHold::none, false}, 1, "READY", "live", 15, true, false},
      {{GraphStatus::bootstrapped, 0, GraphHold::none, false}, 2, "BUILDING", "open", 45, false, false},
      {{GraphStatus::bootstrapped, 0, GraphHold::none, true}, 4, "READY", "open", 100, true, false},
      {{GraphStatus::reachable, 0, GraphHold::relay, false}, 4, "NO RELAY YET", "open", 100, false, false},
      {{GraphStatus::reachable, 0, GraphHold::offline, true}, 4, "OFFLINE", "\xE2\x80\x94", 100, false, true},
      {{GraphStatus::starting, 31, GraphHold::none, false}, 1, "CONNECTING", "building", 31, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WarmupLook l = warmupLook(c.in, c.phase);
    EXPECT_EQ(l.label, c.label);
    EXPECT_EQ(l.circuit, c.circuit);
    EXPECT_EQ(l.displayPct, c.pct);
    EXPECT_EQ(l.green, c.green);
    EXPECT_EQ(l.standby, c.standby);
    EXPECT_EQ(l.accent, c.standby ? warmupStill() : c.green ? WremColors::greenText() : WremColors::warnText());
  }
  // Finishing: the last onion is the active one, so it keeps pulsing.
  const WarmupLook f = warmupLook({GraphStatus::bootstrapped, 0, GraphHold::none, true}, 4);
  EXPECT_TRUE(f.finishing);
  EXPECT_EQ(f.headline, "Ready to chat");
  EXPECT_EQ(f.active, 3);
  // The lit onions and the share of the path by phase.
  EXPECT_EQ(warmupLook({}, 1).lit, std::vector<int>{});
  EXPECT_EQ(warmupLook({}, 3).lit, (std::vector<int>{0, 1}));
  EXPECT_DOUBLE_EQ(warmupLook({}, 2).progress, 0.33);
}

TEST(TorWarmupWalk, StepsUpAt1100AndDownAt200OrJumps) {
  rt::ScopedVirtualClock clock;
  std::vector<int> seen;
  WarmupWalk* self = nullptr;
  WarmupWalk walk(0, [&] { seen.push_back(self->phase()); });
  self = &walk;
  walk.walkTo(4, false);
  clock->advance(1099);
  EXPECT_EQ(walk.phase(), 0);
  clock->advance(1);
  EXPECT_EQ(walk.phase(), 1);
  clock->advance(3 * 1100);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(walk.walking());
  seen.clear();
  walk.walkTo(1, false);
  clock->advance(600);
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
  // A new target while walking restarts from the phase reached.
  walk.walkTo(3, false);
  clock->advance(200);
  EXPECT_EQ(walk.phase(), 1);
  walk.walkTo(0, true);
  EXPECT_EQ(walk.phase(), 0);
  EXPECT_FALSE(walk.walking());
}

TEST(TorWarmupGraph, ReducedMotionShowsTheTargetAtOnceWithoutPulse) {
  TorTheme theme(true, WremAccent::yellow);
  rt::ScopedVirtualClock clock;
  HeadlessHost host({400, 400});
  ScreenInfo still;
  still.size = {400, 400};
  still.disableAnimations = true;
  GlobalKey key;
  host.setRoot(screenScope(still, make<TorWarmupGraph>(Key(key), {GraphStatus::off, 0, GraphHold::none, false})));
  host.settle();
  host.setRoot(screenScope(still, make<TorWarmupGraph>(Key(key), {GraphStatus::reachable, 0, GraphHold::none, false})));
  host.settle();
  auto* st = key.currentState<TorWarmupGraphState>();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->phase(), 4);
  EXPECT_FALSE(st->pulsing());
}

TEST(ZigZagWarmupPainter, ANarrowDrawingScalesDownCentred) {
  EXPECT_DOUBLE_EQ(ZigZagWarmupPainter::fitScale({148, 110}), 0.5);
  EXPECT_DOUBLE_EQ(ZigZagWarmupPainter::fitScale({600, 110}), 1.1);
  ZigZagWarmupPainter a(0, {}, 0, false, 0.1, 1), b(0, {}, 0, false, 0.2, 1);
  EXPECT_TRUE(b.shouldRepaint(a));
  EXPECT_FALSE(a.shouldRepaint(a));
}

TEST(SendPillAndDot, LooksAndStillness) {
  TorTheme theme(false, WremAccent::yellow);
  rt::ScopedVirtualClock clock;
  HeadlessHost host({300, 100});
  GlobalKey k1, k2, k3, k4;
  host.setRoot(center(make<SendPill>(Key(k1), {.mode = PrivacyMode::fast})));
  host.settle();
  EXPECT_FALSE(host.rectOfLabel("3 hops"));
  host.setRoot(center(make<SendPill>(Key(k2), {.mode = PrivacyMode::fast, .waiting = true})));
  host.advance(100);
  EXPECT_TRUE(host.rectOfLabel("Waiting for them\xE2\x80\xA6"));
  auto* w = k2.currentState<SendPillState>();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->onionCount(), 0);
  EXPECT_FALSE(w->spinning());
  ScreenInfo still;
  still.size = {300, 100};
  still.disableAnimations = true;
  host.setRoot(screenScope(still, center(make<SendPill>(Key(k3), {.mode = PrivacyMode::privateRoute}))));
  host.advance(100);
  auto* p = k3.currentState<SendPillState>();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->onionCount(), 3);
  EXPECT_DOUBLE_EQ(p->turn(), 0.5);
  // A dot with three breaths ends opaque.
  EXPECT_DOUBLE_EQ(BreathDot::opacityAt(0), 0.5);
  EXPECT_DOUBLE_EQ(BreathDot::opacityAt(0.25), 1.0);
  host.setRoot(center(make<BreathDot>(Key(k4), {.color = WremColors::green(), .size = 8, .count = 3})));
  host.advance(3 * 2400 + 100);
  auto* d = k4.currentState<BreathDotState>();
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->opacity(), 1.0);
}

namespace {

// A valve that counts 60 s of waiting before it offers, as the engine's does.
class TorTestValve final : public ValvePort {
 public:
  ValveCardStage stageFor(bool, bool online, bool privateRoute, bool quiet,
                          std::optional<std::int64_t> since) const override {
    if (quiet || !privateRoute || !online) return ValveCardStage::hidden;
    if (working) return ValveCardStage::working;
    if (!since || rt::appClock().nowMs() - *since < 60000) return ValveCardStage::hidden;
    return failed ? ValveCardStage::restart : ValveCardStage::offer;
  }
  void sawLink(bool up) override {
    if (up) failed = false;
  }
  bool busy() const override { return working; }
  void tryReconnect() override {
    working = true;
    notify();
  }
  void tryRestart() override {}
  void notify() { notifyListeners(); }
  bool working = false, failed = false;
};

}  // namespace

TEST(ReconnectValve, GrowsInPastAMinuteAndFollowsTheStage) {
  TorTheme theme(false, WremAccent::yellow);
  rt::ScopedVirtualClock clock;
  TorTestValve valve;
  HeadlessHost host({500, 200});
  const std::int64_t since = rt::appClock().nowMs();
  GlobalKey key;
  auto show = [&](bool privateRoute, bool linkUp) {
    host.setRoot(make<ReconnectValve>(
        Key(key), {.valve = &valve, .waitingSince = since, .privateRoute = privateRoute, .linkUp = linkUp}));
  };
  show(true, false);
  host.advance(59000, 1000);
  auto* st = key.currentState<ReconnectValveState>();
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->shown());
  EXPECT_TRUE(st->ticking());
  host.advance(6000, 1000);
  EXPECT_TRUE(st->shown());
  auto pill = host.rectOfLabel("Reconnect");
  ASSERT_TRUE(pill);
  host.tap(pill->center());
  host.settle();
  EXPECT_EQ(st->stage(), ValveCardStage::working);
  EXPECT_TRUE(host.rectOfLabel("Reconnecting"));
  valve.working = false;
  valve.failed = true;
  valve.notify();
  host.settle();
  EXPECT_EQ(st->stage(), ValveCardStage::restart);
  EXPECT_TRUE(host.rectOfLabel("Restart Velmo"));
  show(true, true);  // the link is back: the attempt is forgotten
  host.settle();
  EXPECT_EQ(st->stage(), ValveCardStage::offer);
  show(false, true);  // never on another route
  host.settle();
  EXPECT_FALSE(st->shown());
}

TEST(DesignTor, GoldenFramesInEachPaletteWithEachAccent) {
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      const std::string name = std::string("tor-") + (light ? "light" : "dark") + "-" + std::string(accentName(a));
      SCOPED_TRACE(name);
      TorTheme theme(light, a);
      rt::ScopedVirtualClock clock;
      HeadlessHost host({1280, design::tor::kPageHeight});
      host.setRoot(design::tor::torApp());
      host.settle();
      host.resize({1280, design::tor::kPageHeight}, 0.5);
      host.settle();
      EXPECT_EQ(host.pixel(4, 4), WremColors::surface());
      for (const char* l : {design::tor::kGraphsLabel, design::tor::kPillsLabel, design::tor::kValveLabel,
                            "graph finishing", "pill private", "valve restart", design::tor::kSplashLabel,
                            "splash right to left", design::tor::kMidHopLabel, design::tor::kOpenSheetLabel}) {
        auto r = host.rectOfLabel(l);
        ASSERT_TRUE(r) << l;
        EXPECT_LE(r->bottom, design::tor::kPageHeight) << l;
      }
      uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", name);
    }
  }
}

TEST(OnionLoader, StepsInSixtyFourthsAndStandsFinishedWhenStill) {
  EXPECT_DOUBLE_EQ(OnionLoader::progressAt(0.0), 0.0);
  EXPECT_DOUBLE_EQ(OnionLoader::progressAt(1.0 / 64 - 1e-9), 0.0);
  EXPECT_DOUBLE_EQ(OnionLoader::progressAt(0.5), 0.5);
  rt::ScopedVirtualClock clock;
  HeadlessHost host({200, 240});
  host.view().setMotionStillOverride(true);
  GlobalKey key;
  ScreenInfo still;
  still.size = {200, 240};
  still.disableAnimations = true;
  host.setRoot(screenScope(still, center(make<OnionLoader>(Key(key), {.size = 132, .tint = WremColors::amber()}))));
  host.settle();
  auto* st = key.currentState<OnionLoaderState>();
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->running());
  EXPECT_DOUBLE_EQ(st->value(), 1.0);
}

TEST(SplashHops, BrightnessLightsAndTheWaitLine) {
  struct Case {
    double clock, offset;
    bool reduced;
    double hop;
    std::optional<double> light;
  };
  const std::vector<Case> cases = {
      {0.0, 0.0, true, 0.7, std::nullopt},   {0.0, 0.0, false, 0.25, std::nullopt},
      {0.15, 0.0, false, 1.0, 0.05 / 0.28},  {0.35, 0.0, false, 0.25, 0.25 / 0.28},
      {0.5, 0.0, false, 0.25, std::nullopt}, {0.1, 0.66, false, 0.25, std::nullopt},
      {0.80, 0.66, false, 0.25 + 0.75 * (0.14 / 0.15), 0.04 / 0.28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clock << " " << c.offset);
    EXPECT_NEAR(splashHop(c.clock, c.offset, c.reduced), c.hop, 1e-9);
    auto l = splashTravel(c.clock, c.offset, c.reduced);
    ASSERT_EQ(l.has_value(), c.light.has_value());
    if (l) { EXPECT_NEAR(*l, *c.light, 1e-9); }
  }
  EXPECT_EQ(torWaitLineFor("private", false), "");
  EXPECT_NE(torWaitLineFor("fast", false).find("always go through Tor"), std::string::npos);
  EXPECT_EQ(torWaitLineFor("fast", true), "");
}

namespace {

// The application state as the splash reads it.
class TorTestSplash final : public SplashPort {
 public:
  std::string bootLine() const override { return line; }
  bool firstRunAsk() const override { return ask; }
  bool keyStoreSlow() const override { return slow; }
  void pickFirstRun(bool blocked) override {
    picked = blocked ? 2 : 1;
    ask = false;
    notifyListeners();
  }
  void blockedHere() override { ++blockedAsks; }
  void reopen() override { ++reopens; }
  void set(std::string l, bool a, bool s) {
    line = std::move(l);
    ask = a;
    slow = s;
    notifyListeners();
  }
  std::string line = "Opening your chats";
  bool ask = false, slow = false;
  int picked = 0, blockedAsks = 0, reopens = 0;
};

}  // namespace

TEST(TorBootSplash, BootLineNoteBottomBlocksAndStillness) {
  TorTheme theme(false, WremAccent::yellow);
  rt::ScopedVirtualClock clock;
  TorTestSplash port;
  HeadlessHost host({480, 720});
  GlobalKey key;
  ScreenInfo still;
  still.size = {480, 720};
  still.disableAnimations = true;
  host.setRoot(screenScope(still, make<TorBootSplash>(Key(key), {.port = &port})));
  host.settle();
  auto* st = key.currentState<TorBootSplashState>();
  ASSERT_TRUE(st);
  // Still: everything in place at once.
  EXPECT_DOUBLE_EQ(st->entrance(), 1.0);
  EXPECT_TRUE(host.rectOfLabel(kSplashLabel));
  EXPECT_TRUE(host.rectOfLabel("Opening your chats"));
  EXPECT_FALSE(host.rectOfLabel("Entry")) << "the hop strip is hidden from screen readers";
  EXPECT_TRUE(host.rectOfLabel("First launch takes a moment \xC2\xB7 only on startup"));
  // The boot line changes and the note under it follows.
  port.set("Starting Tor", false, false);
  host.settle();
  EXPECT_TRUE(host.rectOfLabel("Starting Tor"));
  EXPECT_TRUE(host.rectOfLabel("The network that keeps you private is warming up"));
  // The first-run question replaces the note until "Connect".
  port.set("Starting Tor", true, false);
  host.settle();
  EXPECT_FALSE(host.rectOfLabel("First launch takes a moment \xC2\xB7 only on startup"));
  auto connect = host.rectOfLabel("Connect");
  ASSERT_TRUE(connect);
  host.tap(connect->center());
  host.settle();
  EXPECT_EQ(port.picked, 1);
  EXPECT_TRUE(host.rectOfLabel("First launch takes a moment \xC2\xB7 only on startup"));
  // A slow key store shows the hint with its way out.
  port.set("Setting up your keys", false, true);
  host.settle();
  auto reopen = host.rectOfLabel("Close and reopen Velmo");
  ASSERT_TRUE(reopen);
  host.tap(reopen->center());
  host.settle();
  EXPECT_EQ(port.reopens, 1);
}

TEST(TorBootSplash, AnimatesItsHopsAndEntranceWithMotion) {
  TorTheme theme(true, WremAccent::yellow);
  rt::ScopedVirtualClock clock;
  TorTestSplash port;
  HeadlessHost host({480, 720});
  GlobalKey key;
  host.setRoot(make<TorBootSplash>(Key(key), {.port = &port}));
  host.advance(1000);
  auto* st = key.currentState<TorBootSplashState>();
  ASSERT_TRUE(st);
  EXPECT_DOUBLE_EQ(st->entrance(), 1.0);
  EXPECT_GT(st->hopClock(), 0.0);
  host.setRoot(shrink());
  host.pump();
}

TEST(TorBootSplash, AFixedClockHoldsTheHopsWhereItStands) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still);
    TorTheme theme(false, WremAccent::yellow);
    rt::ScopedVirtualClock clock;
    TorTestSplash port;
    HeadlessHost host({480, 720});
    GlobalKey key;
    ScreenInfo info;
    info.size = {480, 720};
    info.disableAnimations = still;
    host.setRoot(screenScope(info, make<TorBootSplash>(Key(key), {.port = &port, .hopClock = 0.5})));
    host.advance(2000);
    auto* st = key.currentState<TorBootSplashState>();
    ASSERT_TRUE(st);
    EXPECT_DOUBLE_EQ(st->hopClock(), 0.5);
    EXPECT_DOUBLE_EQ(st->entrance(), 1.0);
    host.setRoot(shrink());
    host.pump();
  }
}

TEST(DesignTor, TheTorSheetOpensOverThePageRoute) {
  // The golden is the desktop's sheet, held to its width whatever ran before.
  struct Desktop {
    bool was = Platform::isDesktop();
    Desktop() { Platform::setDesktop(true); }
    ~Desktop() { Platform::setDesktop(was); }
  } desktop;
  for (bool light : {false, true}) {
    const std::string name = std::string("tor-sheet-") + (light ? "light" : "dark");
    SCOPED_TRACE(name);
    TorTheme theme(light, WremAccent::yellow);
    rt::ScopedVirtualClock clock;
    HeadlessHost host({1280, 720});
    host.setRoot(design::tor::torApp());
    host.settle();
    auto open = host.rectOfLabel(design::tor::kOpenSheetLabel);
    ASSERT_TRUE(open);
    host.tap(open->center());
    host.settle();
    // The sheet stands over the page, which is still there beneath it.
    EXPECT_TRUE(host.rectOfLabel("Connected \u00b7 routed through 3 relays"));
    EXPECT_TRUE(host.rectOfLabel(design::tor::kPageLabel));
    host.resize({1280, 720}, 0.5);
    host.settle();
    uitest::expectGoldenIn(host, "tests/controls/goldens", "controls-", name);
  }
}
