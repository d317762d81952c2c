// The core's bridge report and the words built from it: reading the report,
// the status line's rules in order, the desktop variant, the clock and the
// separator, the method words, and the bridge part of the state that takes a
// report each second (notifications, the consent question, the stuck retry,
// the home card).
#include "engine/bridge_status.h"

#include <gtest/gtest.h>

#include "engine/bridges.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "tests/engine/net2/fake_bridge_ports.h"

namespace velmo::engine {
namespace {

using namespace std::chrono_literals;

TEST(BridgeReport, ReadsTypedValuesOnlyAndIgnoresTheClockInComparisons) {
  auto s = BridgeStatus::parse(R"({"mode":"auto","phase":"trying","method":"obfs4","source":"moat","progress":37.9,)"
                               R"("attempt":2,"attempts":"5","since_ms":61500,"can_send":1,"blocked":true,)"
                               R"("limited":false,"snowflake":"broker","error_code":"auto_wait","ask_consent":true,)"
                               R"("on_bridge":"true"})");
  EXPECT_EQ(s.mode, "auto");
  EXPECT_EQ(s.progress, 37);
  EXPECT_EQ(s.attempt, 2);
  EXPECT_EQ(s.attempts, 0);  // not a number
  EXPECT_EQ(s.sinceMs, 61500);
  EXPECT_FALSE(s.canSend);  // only the literal true
  EXPECT_TRUE(s.blocked);
  EXPECT_TRUE(s.askConsent);
  EXPECT_FALSE(s.onBridge);
  EXPECT_TRUE(s.tryingAnother());
  EXPECT_TRUE(s.mayRideBridge());
  for (const char* bad : {"", "[]", "null", "{", "\"x\"", R"({"progress":1e300})"})
    EXPECT_EQ(BridgeStatus::parse(bad), BridgeStatus{}) << bad;
  EXPECT_EQ(s.withSince(5), s);
  EXPECT_EQ(s.withSince(5).sinceMs, 5);
  BridgeStatus other = s;
  other.source = "own";
  EXPECT_FALSE(other == s);
  EXPECT_EQ(other.hash(), s.hash());
  other = s;
  other.phase = "asking";
  EXPECT_NE(other.hash(), s.hash());
}

BridgeStatus st(const std::string& json) { return BridgeStatus::parse(json); }

TEST(BridgeStatusLine, TheRulesHoldInOrder) {
  const auto& l = loc::l10n();
  struct Case {
    std::string json, consent, headline, key;
    BridgeTone tone;
    std::optional<std::string> detail;
  } cases[] = {
      {R"({"phase":"not_tor_mode","error_code":"pt_failed"})", "ask", "Not needed right now", "not-tor",
       BridgeTone::quiet, l.bridgesYouReOnAMode()},
      {R"({"phase":"no_internet"})", "ask", "No internet", "no-internet", BridgeTone::rose,
       l.bridgesVelmoConnectsAsSoon()},
      {R"({"phase":"paused"})", "ask", "Asleep between check-ins", "", BridgeTone::quiet, std::nullopt},
      {R"({"phase":"checkin"})", "ask", "Checking for messages\xe2\x80\xa6", "", BridgeTone::amber, std::nullopt},
      {R"({"phase":"exhausted"})", "ask", "Nothing got through", "exhausted-ask", BridgeTone::rose,
       l.bridgesRelayThisNetworkSees()},
      {R"({"phase":"exhausted"})", "yes", "Nothing got through", "exhausted", BridgeTone::rose,
       l.bridgesRelayThisNetworkSees()},
      {R"({"mode":"own","phase":"trying","error_code":"pt_failed"})", "ask", "Your bridge couldn't start", "pt",
       BridgeTone::rose, l.bridgesVedadAtaysOfflineRather()},
      {R"({"mode":"auto","phase":"trying","error_code":"pt_failed"})", "ask", "Connecting\xe2\x80\xa6", "",
       BridgeTone::amber, std::nullopt},
      {R"({"phase":"connected","can_send":true,"method":"obfs4"})", "ask", "Connected", "bridge", BridgeTone::green,
       "Through a bridge"},
      {R"({"phase":"connected","can_send":true,"method":"direct"})", "ask", "Connected", "direct", BridgeTone::green,
       l.bridgesStraightToTor()},
      {R"({"mode":"auto","phase":"trying","error_code":"auto_wait"})", "ask", "Connecting\xe2\x80\xa6", "wait",
       BridgeTone::amber, l.bridgesFindingAWayIn()},
      {R"({"mode":"auto","phase":"connected"})", "ask", "Connecting\xe2\x80\xa6", "almost", BridgeTone::amber,
       l.bridgesAlmostThere()},
      {R"({"mode":"own","phase":"trying","method":"obfs4"})", "ask", "Connecting through your bridge\xe2\x80\xa6", "",
       BridgeTone::amber, std::nullopt},
      {R"({"mode":"direct","phase":"trying","method":"obfs4"})", "ask", "Connecting\xe2\x80\xa6", "",
       BridgeTone::amber, std::nullopt},
      {R"({"mode":"auto","phase":"asking","limited":true})", "ask", l.bridgesYourNetworkMayBe(), "asking",
       BridgeTone::amber, l.bridgesAskingTheTorProject()},
      {R"({"mode":"auto","phase":"trying","attempt":2,"attempts":5})", "ask", "Connecting\xe2\x80\xa6", "another",
       BridgeTone::amber, "Trying another way\xe2\x80\xa6 (2 of 5)"},
      {R"({"mode":"auto","phase":"trying","attempt":6,"attempts":5,"blocked":true})", "ask",
       l.bridgesTorSeemsBlocked(), "another", BridgeTone::amber, "Trying another way\xe2\x80\xa6"},
      {R"({"mode":"snowflake","phase":"trying","snowflake":"broker"})", "ask", "Connecting\xe2\x80\xa6", "+found",
       BridgeTone::amber, l.bridgesFoundAVolunteer()},
      {R"({"mode":"auto","phase":"trying","attempt":2,"attempts":3,"snowflake":"x","error_code":"moat_unreachable"})",
       "ask", "Connecting\xe2\x80\xa6", "another+looking+moat", BridgeTone::amber,
       "Trying another way\xe2\x80\xa6 (2 of 3)" + bridgeSep() + l.bridgesLookingForAVolunteer() + bridgeSep() +
           l.bridgesCouldNotReachTheTor()},
  };
  for (auto& c : cases) {
    auto line = bridgeStatusLine(st(c.json), c.consent, false);
    EXPECT_EQ(line.headline, c.headline) << c.json;
    EXPECT_EQ(line.key, c.key) << c.json;
    EXPECT_EQ(line.tone, c.tone) << c.json;
    EXPECT_EQ(line.detail, c.detail) << c.json;
  }
  auto ask = bridgeStatusLine(st(R"({"phase":"exhausted"})"), "ask", false);
  EXPECT_EQ(ask.action, BridgeAction::getBridge);
  EXPECT_TRUE(ask.offerFast);
  auto yes = bridgeStatusLine(st(R"({"phase":"exhausted"})"), "yes", false);
  EXPECT_EQ(yes.action, BridgeAction::tryAgain);
  EXPECT_TRUE(yes.offerFast);
  EXPECT_EQ(bridgeStatusLine(st(R"({"phase":"captive"})"), "ask", false).action, BridgeAction::openWifi);
}

TEST(BridgeStatusLine, ProgressBetween1And99ReplacesTheClock) {
  auto at = [](int p) {
    return bridgeStatusLine(st(R"({"mode":"own","phase":"trying","since_ms":4000,"progress":)" + std::to_string(p) + "}"),
                            "ask", false);
  };
  auto line = at(37);
  ASSERT_TRUE(line.progress);
  EXPECT_DOUBLE_EQ(*line.progress, 0.37);
  EXPECT_EQ(line.detail, loc::percent(0.37));
  EXPECT_EQ(line.sinceMs, std::nullopt);
  EXPECT_TRUE(line.busy);
  for (int p : {0, 100}) {
    auto l = at(p);
    EXPECT_EQ(l.progress, std::nullopt) << p;
    EXPECT_EQ(l.detail, std::nullopt) << p;
    EXPECT_EQ(l.sinceMs, 4000) << p;
  }
}

TEST(BridgeStatusLine, TheDecoyViewSaysOnlyOfflineConnectingOrConnected) {
  const auto& l = loc::l10n();
  auto off = bridgeStatusLine(st(R"({"phase":"captive"})"), "ask", true);
  EXPECT_EQ(off.headline, l.appOffline());
  EXPECT_EQ(off.tone, BridgeTone::rose);
  EXPECT_EQ(off.action, std::nullopt);
  auto going = bridgeStatusLine(st(R"({"phase":"exhausted"})"), "ask", true);
  EXPECT_EQ(going.headline, "Connecting\xe2\x80\xa6");
  EXPECT_TRUE(going.busy);
  EXPECT_FALSE(going.offerFast);
  EXPECT_EQ(bridgeStatusLine(st(R"({"phase":"not_tor_mode"})"), "ask", true).headline, "Connected");
  EXPECT_EQ(bridgeStatusLine(st(R"({"phase":"trying","can_send":true})"), "ask", true).tone, BridgeTone::green);
}

TEST(BridgeWords, DesktopCaptiveClockAndSeparator) {
  auto captive = bridgeStatusLine(st(R"({"phase":"captive"})"), "ask", false);
  auto other = bridgeStatusLine(st(R"({"phase":"no_internet"})"), "ask", false);
  bool was = loc::desktopFlag();
  loc::setDesktopFlag(true);
  auto desk = deskBridgeLine(captive);
  EXPECT_NE(desk.detail, captive.detail);
  EXPECT_NE(desk.detail->find("browser"), std::string::npos);
  EXPECT_EQ(deskBridgeLine(other), other);
  loc::setDesktopFlag(false);
  EXPECT_EQ(deskBridgeLine(captive), captive);
  loc::setDesktopFlag(was);

  EXPECT_EQ(bridgeClock(61'500), "1:01");
  EXPECT_EQ(bridgeClock(999), "0:00");
  EXPECT_EQ(bridgeClock(3'600'000), "60:00");
  EXPECT_EQ(bridgeSepFor("ar"), "\xd8\x8c ");
  EXPECT_EQ(bridgeSepFor("fa"), "\xd8\x8c ");
  EXPECT_EQ(bridgeSepFor("en"), " \xc2\xb7 ");
  EXPECT_EQ(bridgeSepFor("de"), " \xc2\xb7 ");
}

struct Harness {
  rt::ScopedVirtualClock clock;
  rt::MemorySecureStorage store;
  std::vector<std::string> calls;
  int notified = 0, moved = 0, routes = 0;
  bool decoy = false, online = true, asleep = false, vaultOpen = false, blocked = false;
  std::string sendMode = "private";
  std::unique_ptr<BridgeState> state;
  Harness() {
    auto c = std::make_shared<FakeBridgeCalls>();
    c->onSet = [this](const std::string& m, const std::string& j) {
      calls.push_back("set " + m + " " + j);
      return std::string("ok");
    };
    c->onChecks = [] { return std::string("[]"); };
    c->onBuiltin = [] { return std::vector<std::string>{}; };
    c->onMemory = [] { return std::string(R"({"m":2})"); };
    c->onCache = [] { return std::string(R"({"c":2})"); };
    c->onRetry = [this] { calls.push_back("retry"); };
    auto h = std::make_shared<FakeBridgeApp>();
    h->inDecoyView_ = [this] { return decoy; };
    h->notify_ = [this] { ++notified; };
    h->typingBridgesMoved_ = [this] { ++moved; };
    h->newRoute_ = [this] { ++routes; };
    h->sendMode_ = [this] { return sendMode; };
    h->online_ = [this] { return online; };
    h->torAsleep_ = [this] { return asleep; };
    h->vaultOpen_ = [this] { return vaultOpen; };
    h->torLooksBlockedAt_ = [this](std::int64_t) { return blocked; };
    state = std::make_unique<BridgeState>(store, bridgePorts(c, h));
  }
  ~Harness() { state.reset(); }
};

TEST(BridgeStateStatus, AReportThatDiffersOnlyInItsClockMovesTheClockWithoutNotifying) {
  Harness h;
  h.state->takeBridgeStatus(R"({"mode":"own","phase":"trying","since_ms":1000})");
  EXPECT_EQ(h.notified, 1);
  EXPECT_EQ(h.moved, 1);
  h.state->takeBridgeStatus(R"({"mode":"own","phase":"trying","since_ms":2000})");
  EXPECT_EQ(h.notified, 1);
  EXPECT_EQ(h.state->bridgeSinceMs, 2000);
  EXPECT_EQ(h.state->bridgeLine().sinceMs, 2000);
  h.state->takeBridgeStatus(R"({"mode":"own","phase":"connected","since_ms":2000})");
  EXPECT_EQ(h.notified, 2);
}

TEST(BridgeStateStatus, TheConsentQuestionIsWantedUntilTorIsReachedAndAnsweredOnce) {
  Harness h;
  h.state->bridgeSetup.consent = "ask";
  h.state->takeBridgeStatus(R"({"mode":"auto","phase":"trying","ask_consent":true})");
  EXPECT_TRUE(h.state->bridgeAskDue());
  h.vaultOpen = true;
  EXPECT_FALSE(h.state->bridgeAskDue());
  h.vaultOpen = false;
  EXPECT_TRUE(h.state->bridgeAskTaken());
  EXPECT_FALSE(h.state->bridgeAskDue());
  EXPECT_FALSE(h.state->bridgeAskAgain());
  EXPECT_TRUE(h.state->bridgeAskDue());
  h.state->takeBridgeStatus(R"({"mode":"auto","phase":"trying","ask_consent":true,"can_send":true})");
  EXPECT_FALSE(h.state->bridgeAskDue());

  h.state->takeBridgeStatus(R"({"mode":"auto","phase":"exhausted"})");
  rt::waitFor(h.state->answerBridgeAsk(true, true), 5s);
  EXPECT_EQ(h.state->bridgeSetup.consent, "yes");
  EXPECT_EQ(h.calls, (std::vector<std::string>{R"(set auto {"consent":"yes"})", "retry"}));
  auto stored = rt::waitFor(h.store.read("bridge_consent"), 5s);
  EXPECT_EQ(stored->view(), "yes");

  Harness no;
  no.state->bridgeSetup.consent = "ask";
  rt::waitFor(no.state->answerBridgeAsk(false, false), 5s);
  EXPECT_EQ(no.state->bridgeSetup.consent, "ask");
  rt::waitFor(no.state->answerBridgeAsk(false, true), 5s);
  EXPECT_EQ(no.state->bridgeSetup.consent, "no");
  EXPECT_TRUE(no.calls.empty());
}

TEST(BridgeStateStatus, AStuckAutomaticModeIsRetriedAtMostOnceAMinute) {
  Harness h;
  const char* stuck = R"({"mode":"auto","phase":"trying","error_code":"pt_failed"})";
  h.state->takeBridgeStatus(stuck);
  h.state->backInFront();
  EXPECT_EQ(h.calls, std::vector<std::string>{"retry"});
  EXPECT_EQ(h.routes, 1);
  h.state->backInFront();
  h.clock->advance(59'999);
  h.state->takeBridgeStatus(R"({"mode":"auto","phase":"exhausted"})");
  EXPECT_EQ(h.calls.size(), 1u);
  h.clock->advance(1);
  h.state->retryStuckAuto();
  EXPECT_EQ(h.calls.size(), 2u);
  // Not stuck, not private, asleep, offline, or another choice: no retry.
  h.clock->advance(120'000);
  h.state->takeBridgeStatus(R"({"mode":"auto","phase":"trying","error_code":"auto_wait"})");
  h.state->retryStuckAuto();
  h.state->takeBridgeStatus(stuck);
  h.sendMode = "balanced";
  h.state->retryStuckAuto();
  h.sendMode = "private";
  h.asleep = true;
  h.state->retryStuckAuto();
  h.asleep = false;
  h.state->bridgeSetup.choice = BridgeChoice::direct;
  h.state->retryStuckAuto();
  EXPECT_EQ(h.calls.size(), 2u);
  h.state->bridgeSetup.choice = BridgeChoice::auto_;
  h.state->retryStuckAuto();
  EXPECT_EQ(h.calls.size(), 3u);
}

TEST(BridgeStateStatus, ReachingTorKeepsTheBridgeMemoryOnceItWasHandedOver) {
  Harness h;
  h.state->_handBridgeMemoryOver();
  ASSERT_TRUE(h.state->bridgeMemoryHanded);
  h.state->takeBridgeStatus(R"({"mode":"auto","phase":"connected"})");
  rt::drainPosted();
  h.clock->flush();
  auto mem = rt::waitFor(h.store.read("bridge_auto_mem"), 5s);
  ASSERT_TRUE(mem);
  EXPECT_EQ(mem->view(), R"({"m":2})");
}

TEST(BridgeStateStatus, MethodWordsNameTheSourceAndBuiltInLinesSayBuiltIn) {
  Harness h;
  const auto& l = loc::l10n();
  EXPECT_EQ(h.state->bridgeMethodWords(st(R"({"phase":"not_tor_mode","method":"obfs4"})"), BridgeChoice::auto_),
            l.bridgesNoneUntilOnion());
  EXPECT_EQ(h.state->bridgeMethodWords(st("{}"), BridgeChoice::auto_), l.bridgesNothingYet());
  EXPECT_EQ(h.state->bridgeMethodWords(st(R"({"method":"direct"})"), BridgeChoice::auto_), l.bridgesTorNoBridge());
  const std::string iso = "\xe2\x81\xa6obfs4\xe2\x81\xa9";
  EXPECT_EQ(h.state->bridgeMethodWords(st(R"({"method":"obfs4","source":"moat"})"), BridgeChoice::builtin),
            l.bridgesMethodFrom(iso, l.bridgesBuiltIn()));
  EXPECT_NE(h.state->bridgeMethodWords(st(R"({"method":"obfs4","source":"moat"})"), BridgeChoice::builtin).find("built-in"),
            std::string::npos);
  EXPECT_EQ(h.state->bridgeMethodWords(st(R"({"method":"obfs4","source":"own"})"), BridgeChoice::friend_),
            l.bridgesMethodFrom(iso, l.bridgesFromAFriendLower()));
  EXPECT_EQ(h.state->bridgeMethodWords(st(R"({"method":"obfs4","source":"x"})"), BridgeChoice::auto_), iso);
}

TEST(BridgeStateStatus, TheHomeCardInItsOrder) {
  Harness h;
  EXPECT_EQ(h.state->homeBridgeCard(), std::nullopt);
  h.state->bridgeSetup.choice = BridgeChoice::direct;
  h.state->bridgeSetup.offerAuto = true;
  EXPECT_EQ(h.state->homeBridgeCard(), "offer");
  h.sendMode = "balanced";
  EXPECT_EQ(h.state->homeBridgeCard(), std::nullopt);
  h.sendMode = "private";
  h.blocked = true;
  EXPECT_EQ(h.state->homeBridgeCard(), "hint");
  EXPECT_TRUE(h.state->takeBridgeHints(rt::appClock().nowMs()));
  EXPECT_FALSE(h.state->takeBridgeHints(rt::appClock().nowMs()));
  rt::waitFor(h.state->dismissBridgeHint(), 5s);
  EXPECT_EQ(rt::waitFor(h.store.read("bridge_hint_off"), 5s)->view(), "1");
  EXPECT_EQ(h.state->homeBridgeCard(), "offer");
  h.state->bridgeSetup.choice = BridgeChoice::friend_;
  EXPECT_EQ(h.state->homeBridgeCard(), "stuck");
  h.state->bridgeSetup.choice = BridgeChoice::auto_;
  h.state->takeBridgeStatus(R"({"mode":"auto","phase":"captive"})");
  EXPECT_EQ(h.state->homeBridgeCard(), "auto");
  h.state->takeBridgeStatus(R"({"mode":"auto","phase":"trying","attempt":2})");
  EXPECT_EQ(h.state->homeBridgeCard(), "auto");
  EXPECT_TRUE(h.state->autoPassRuns());
  h.vaultOpen = true;
  EXPECT_EQ(h.state->homeBridgeCard(), std::nullopt);
  h.vaultOpen = false;
  h.decoy = true;
  EXPECT_EQ(h.state->homeBridgeCard(), std::nullopt);
}

}  // namespace
}  // namespace velmo::engine
