// The bridge setup: pasted lines and transports, the core's mode of a setup,
// the migration of older settings, and the bridge part of the application
// state against a recording stand-in for the core and a secure store in
// memory, on the virtual clock (the 900 ms wait before a choice applies).
#include "engine/bridges.h"

#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "tests/engine/net2/fake_bridge_ports.h"
#include "runtime/loop.h"
#include "runtime/stores.h"

namespace velmo::engine {
namespace {

using namespace std::chrono_literals;

TEST(PastedBridgeLines, QuotedListsPrefixesAndBlankLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {R"(["obfs4 1.2.3.4:443 FP cert=a iat-mode=0", 'webtunnel [2001:db8::1]:443 FP url=https://x'])",
       {"obfs4 1.2.3.4:443 FP cert=a iat-mode=0", "webtunnel [2001:db8::1]:443 FP url=https://x"}},
      {"  [obfs4 1.2.3.4:443 FP]  ", {"obfs4 1.2.3.4:443 FP"}},
      {"Bridge obfs4 1.2.3.4:443 A\r\n\r\n  bridge\tobfs4 5.6.7.8:80 B  \n\nBRIDGE  snowflake 192.0.2.3:1 C",
       {"obfs4 1.2.3.4:443 A", "obfs4 5.6.7.8:80 B", "snowflake 192.0.2.3:1 C"}},
      {"bridge bridge obfs4 1.2.3.4:1 X", {"bridge obfs4 1.2.3.4:1 X"}},  // the word goes once
      {"bridgeobfs4 1.2.3.4:1 X", {"bridgeobfs4 1.2.3.4:1 X"}},
      {"bridge", {"bridge"}},
      {"\n \r\n", {}},
      {"", {}},
  };
  for (auto& c : cases) EXPECT_EQ(bridgeLinesFrom(c.text), c.lines) << c.text;
  EXPECT_EQ(splitBridgeLines(" a \n\n b\r\n"), (std::vector<std::string>{"a", "b"}));
}

TEST(BridgeTransports, AddressesAreVanillaAndOnlyKnownWordsCount) {
  struct Case {
    const char* line;
    std::optional<std::string> transport;
  } cases[] = {
      {"1.2.3.4:443 4352E58420E68F5E40BF7C74FADDCCD9D1349413", "vanilla"},
      {"  [2001:DB8::1]:9001 FP", "vanilla"},
      {"[::1]:1", "vanilla"},
      {"obfs4 1.2.3.4:443 FP cert=x iat-mode=0", "obfs4"},
      {"WebTunnel [2001:db8::2]:443 FP url=https://a", "webtunnel"},
      {"SNOWFLAKE 192.0.2.3:80 FP", "snowflake"},
      {"meek_lite 192.0.2.2:2 FP", std::nullopt},
      {"1.2.3.4 FP", std::nullopt},
      {"1.2.3.4:123456 FP", std::nullopt},
      {"1234.2.3.4:1", std::nullopt},
      {"[2001:db8::g]:1", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(bridgeTransport(c.line), c.transport) << c.line;
  EXPECT_FALSE(looksLikeBridges("meek_lite 1.2.3.4:1 X\nhello there"));
  EXPECT_TRUE(looksLikeBridges("hello\nBridge obfs4 1.2.3.4:1 X"));
  EXPECT_TRUE(looksLikeBridges("['1.2.3.4:443 FP']"));
}

TEST(BridgeModes, EachChoiceReachesTheCoreAsItsMode) {
  BridgeSetup fresh;
  EXPECT_EQ(fresh.engineMode(), std::make_pair(std::string("auto"), std::string(R"({"consent":"ask"})")));
  BridgeSetup s;
  s.torProjectLines = "webtunnel [::1]:443 T url=https://t\nobfs4 1.2.3.4:1 X";
  s.friendLines = "WEBTUNNEL [::2]:443 F url=https://f\nwebtunnelx 1:1";
  s.skipDirect = true;
  s.consent = "yes";
  EXPECT_EQ(s.engineMode()->second,
            R"({"consent":"yes","skip_direct":true,"webtunnel":["webtunnel [::1]:443 T url=https://t","WEBTUNNEL [::2]:443 F url=https://f"]})");
  s.choice = BridgeChoice::direct;
  EXPECT_EQ(s.engineMode(), std::make_pair(std::string("direct"), std::string("{}")));
  s.choice = BridgeChoice::snowflake;
  EXPECT_EQ(s.engineMode(), std::make_pair(std::string("snowflake"), std::string("{}")));
  s.choice = BridgeChoice::friend_;
  EXPECT_EQ(s.engineMode()->first, "own");
  EXPECT_EQ(s.engineMode()->second, R"({"lines":["WEBTUNNEL [::2]:443 F url=https://f","webtunnelx 1:1"]})");
  s.choice = BridgeChoice::torProject;
  EXPECT_EQ(s.engineMode()->first, "moat");
  s.choice = BridgeChoice::builtin;
  EXPECT_EQ(s.engineMode(), std::nullopt);
  EXPECT_EQ(s.engineMode({"obfs4 9.9.9.9:9 B"}),
            std::make_pair(std::string("moat"), std::string(R"({"lines":["obfs4 9.9.9.9:9 B"]})")));
  s.choice = BridgeChoice::friend_;
  s.friendLines = " \n ";
  EXPECT_EQ(s.engineMode(), std::nullopt);

  EXPECT_EQ(parseBridgeChoice("own"), BridgeChoice::friend_);
  EXPECT_EQ(parseBridgeChoice("moat"), BridgeChoice::torProject);
  EXPECT_EQ(parseBridgeChoice("friend"), std::nullopt);
  EXPECT_STREQ(bridgeChoiceWord(BridgeChoice::builtin), "builtin");
}

TEST(BridgeMigration, OlderSettingsBecomeAChoice) {
  EXPECT_EQ(migrateBridges("x", std::string("1"), std::nullopt, false), BridgeSetup{});
  auto moat = migrateBridges(" obfs4 1.2.3.4:1 X \n", std::string("1"), std::string("moat"), true);
  EXPECT_EQ(moat.choice, BridgeChoice::torProject);
  EXPECT_EQ(moat.torProjectLines, "obfs4 1.2.3.4:1 X");
  EXPECT_EQ(moat.friendLines, "");
  EXPECT_EQ(moat.consent, "no");
  EXPECT_FALSE(moat.offerAuto);
  auto own = migrateBridges("obfs4 1.2.3.4:1 X", std::string("1"), std::nullopt, true);
  EXPECT_EQ(own.choice, BridgeChoice::friend_);
  auto off = migrateBridges("obfs4 1.2.3.4:1 X", std::string("0"), std::nullopt, true);
  EXPECT_EQ(off.choice, BridgeChoice::direct);
  EXPECT_TRUE(off.offerAuto);
  EXPECT_EQ(off.friendLines, "obfs4 1.2.3.4:1 X");
  EXPECT_EQ(migrateBridges("", std::string("1"), std::nullopt, true).choice, BridgeChoice::direct);
}

TEST(FriendLinesOutcome, BrokenCountsChecksOnlyWhenApplied) {
  auto checks = BridgeLineCheck::parse(R"([{"i":0,"state":"ok"},{"i":1,"state":"broken","why":"line too long"},)"
                                       R"({"i":2.0,"state":"broken","why":7},"x",{"state":null}])");
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(checks[2].index, 2);
  EXPECT_EQ(checks[2].why, "7");
  EXPECT_EQ(checks[3].index, -1);
  EXPECT_EQ(checks[3].state, "");
  EXPECT_TRUE(BridgeLineCheck::parse(R"([{"i":"0","state":"ok"}])").empty());
  EXPECT_TRUE(BridgeLineCheck::parse("{}").empty());
  FriendLines f{true, 3, checks};
  EXPECT_EQ(f.broken(), 2);
  EXPECT_TRUE(f.tooLong());
  f.applied = false;
  EXPECT_EQ(f.broken(), 3);
}

// The core's bridge calls, recorded.
struct CoreLog {
  std::vector<std::string> calls;
  std::string setAnswer = "ok", restoreAnswer = "ok", checks = "[]";
  std::vector<std::string> builtin;
  std::string mem = R"({"m":1})", cache = R"({"c":1})";
  std::shared_ptr<BridgeCalls> core() {
    auto c = std::make_shared<FakeBridgeCalls>();
    c->onSet = [this](const std::string& m, const std::string& j) {
      calls.push_back("set " + m + " " + j);
      return setAnswer;
    };
    c->onRestore = [this](const std::string& m, const std::string& j) {
      calls.push_back("restore " + m + " " + j);
      return restoreAnswer;
    };
    c->onChecks = [this] { return checks; };
    c->onBuiltin = [this] { return builtin; };
    c->onMemory = [this] { return mem; };
    c->onCache = [this] { return cache; };
    c->onSetMemory = [this](const std::string& j) {
      calls.push_back("mem " + j);
      return std::string("ok");
    };
    c->onSetCache = [this](const std::string& j) {
      calls.push_back("cache " + j);
      return std::string("ok");
    };
    c->onStatus = [] { return std::string("{}"); };
    c->onRetry = [this] { calls.push_back("retry"); };
    return c;
  }
};

class Bridges : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks_->inDecoyView_ = [this] { return decoy_; };
    hooks_->locked_ = [this] { return locked_; };
    hooks_->notify_ = [this] { ++notified_; };
    hooks_->newRoute_ = [this] { ++routes_; };
    hooks_->onLockChange_ = [this](std::function<void()> f) { lockListener_ = std::move(f); };
    state_ = std::make_unique<BridgeState>(store_, bridgePorts(log_.core(), hooks_));
  }
  void TearDown() override { state_.reset(); }
  std::optional<std::string> item(const char* k) {
    auto v = rt::waitFor(store_.read(k), 5s);
    if (!v) return std::nullopt;
    return std::string(v->view());
  }
  void put(const char* k, const std::string& v) { rt::waitFor(store_.write(k, rt::SecureString(v)), 5s); }
  template <class T>
  auto run(rt::Task<T> t) {
    return rt::waitFor(t, 5s);
  }

  rt::ScopedVirtualClock clock_;
  rt::MemorySecureStorage store_;
  CoreLog log_;
  std::shared_ptr<FakeBridgeApp> hooks_ = std::make_shared<FakeBridgeApp>();
  bool decoy_ = false, locked_ = false;
  int notified_ = 0, routes_ = 0;
  std::function<void()> lockListener_;
  std::unique_ptr<BridgeState> state_;
};

TEST_F(Bridges, AChoiceWaits900MsAndOnlyTheLastOneReachesTheCore) {
  run(state_->chooseBridge(BridgeChoice::direct));
  clock_->advance(500);
  run(state_->chooseBridge(BridgeChoice::snowflake));
  clock_->advance(899);
  EXPECT_TRUE(log_.calls.empty());
  clock_->advance(1);
  EXPECT_EQ(log_.calls, std::vector<std::string>{"set snowflake {}"});
  EXPECT_EQ(item("bridge_mode"), "snowflake");
  EXPECT_EQ(routes_, 1);

  // The same choice again applies nothing but clears the offer.
  state_->bridgeSetup.offerAuto = true;
  run(state_->chooseBridge(BridgeChoice::snowflake));
  clock_->advance(2000);
  EXPECT_EQ(log_.calls.size(), 1u);
  EXPECT_FALSE(state_->bridgeSetup.offerAuto);
  EXPECT_EQ(item("bridge_offer_auto"), "0");
}

TEST_F(Bridges, LockingInsideTheWaitAppliesAtOnce) {
  run(state_->_loadBridges());  // installs the lock listener (and restores the setup)
  ASSERT_TRUE(lockListener_);
  log_.calls.clear();
  run(state_->chooseBridge(BridgeChoice::snowflake));
  locked_ = true;
  lockListener_();
  EXPECT_EQ(log_.calls, std::vector<std::string>{"set snowflake {}"});
  clock_->advance(2000);
  EXPECT_EQ(log_.calls.size(), 1u);
  lockListener_();  // nothing pending: nothing applied
  EXPECT_EQ(log_.calls.size(), 1u);
}

TEST_F(Bridges, TheDecoyViewChangesNothing) {
  decoy_ = true;
  EXPECT_EQ(state_->applyBridgeNow(), "error: decoy");
  run(state_->chooseBridge(BridgeChoice::direct));
  run(state_->setBridgeConsent(true));
  auto f = run(state_->useFriendLines("obfs4 1.2.3.4:1 X\nobfs4 1.2.3.5:1 Y"));
  EXPECT_FALSE(f.applied);
  EXPECT_EQ(f.count, 2);
  EXPECT_TRUE(f.checks.empty());
  EXPECT_FALSE(run(state_->putBridgeSetupBack(BridgeSetup{}, state_->bridgeSetup)));
  clock_->advance(2000);
  EXPECT_TRUE(log_.calls.empty());
  EXPECT_EQ(state_->bridgeSetup, BridgeSetup{});
  EXPECT_EQ(item("bridge_mode"), std::nullopt);
}

// Without the application state the bridge part counts as in the decoy view:
// the everyday setup neither changes nor reaches the core.
TEST_F(Bridges, WithoutTheApplicationStateTheSetupStaysAsItIs) {
  BridgePorts ports;
  ports.calls = log_.core();
  BridgeState bare(store_, ports);
  EXPECT_EQ(bare.applyBridgeNow(), "error: decoy");
  run(bare.chooseBridge(BridgeChoice::direct));
  auto f = run(bare.useFriendLines("obfs4 1.2.3.4:1 X"));
  EXPECT_FALSE(f.applied);
  clock_->advance(2000);
  EXPECT_TRUE(log_.calls.empty());
  EXPECT_EQ(item("bridge_mode"), std::nullopt);
  std::vector<std::string> left;
  listNotYet(ports, left);
  EXPECT_EQ(left, (std::vector<std::string>{"bridges.sides", "bridges.notices", "bridges.route"}));
}

TEST_F(Bridges, FriendLinesApplyAtOnceOrLeaveTheSetupAlone) {
  log_.checks = R"([{"i":0,"state":"ok"},{"i":1,"state":"broken","why":"bad"}])";
  log_.setAnswer = "error: bad lines";
  auto refused = run(state_->useFriendLines("Bridge obfs4 1.2.3.4:1 X\nnonsense"));
  EXPECT_FALSE(refused.applied);
  EXPECT_EQ(refused.broken(), 2);
  EXPECT_EQ(refused.checks.size(), 2u);
  EXPECT_EQ(state_->bridgeSetup.choice, BridgeChoice::auto_);

  log_.setAnswer = "ok";
  run(state_->chooseBridge(BridgeChoice::direct));  // a pending choice is overtaken
  auto used = run(state_->useFriendLines("[\"obfs4 1.2.3.4:1 X\", \"nonsense\"]"));
  EXPECT_TRUE(used.applied);
  EXPECT_EQ(used.broken(), 1);
  EXPECT_EQ(state_->bridgeSetup.choice, BridgeChoice::friend_);
  EXPECT_EQ(state_->bridgeSetup.friendLines, "obfs4 1.2.3.4:1 X\nnonsense");
  EXPECT_EQ(state_->bridgeChecksFor, BridgeChoice::friend_);
  EXPECT_EQ(item("bridge_lines"), "obfs4 1.2.3.4:1 X\nnonsense");
  EXPECT_EQ(item("bridge_mode"), "own");
  clock_->advance(2000);
  EXPECT_EQ(log_.calls.back(), R"(set own {"lines":["obfs4 1.2.3.4:1 X","nonsense"]})");
  EXPECT_EQ(log_.calls.size(), 2u);
  EXPECT_TRUE(run(state_->useFriendLines("  \n")).checks.empty());
}

TEST_F(Bridges, RemovingTheLastLineSwitchesToAutoAndUndoBringsItBack) {
  state_->bridgeSetup.choice = BridgeChoice::friend_;
  state_->bridgeSetup.friendLines = "obfs4 1.2.3.4:1 X";
  state_->bridgeChecksFor = BridgeChoice::friend_;
  state_->bridgeChecks = {BridgeLineCheck{0, "ok", ""}};
  EXPECT_EQ(run(state_->removeBridgeLine(BridgeChoice::friend_, 1)), std::nullopt);
  auto undo = run(state_->removeBridgeLine(BridgeChoice::friend_, 0));
  ASSERT_TRUE(undo);
  EXPECT_EQ(state_->bridgeSetup.choice, BridgeChoice::auto_);
  EXPECT_EQ(state_->bridgeSetup.friendLines, "");
  EXPECT_TRUE(state_->bridgeChecks.empty());
  EXPECT_EQ(log_.calls, std::vector<std::string>{R"(set auto {"consent":"ask"})"});
  EXPECT_EQ(item("bridge_mode"), "auto");

  EXPECT_TRUE(run(state_->putBridgeSetupBack(undo->first, undo->second)));
  EXPECT_EQ(state_->bridgeSetup.choice, BridgeChoice::friend_);
  EXPECT_EQ(log_.calls.back(), R"(set own {"lines":["obfs4 1.2.3.4:1 X"]})");
  EXPECT_EQ(item("bridge_lines"), "obfs4 1.2.3.4:1 X");
  // Undo after another change answers false.
  auto second = run(state_->removeBridgeLine(BridgeChoice::friend_, 0));
  run(state_->setBridgeConsent(false));
  EXPECT_FALSE(run(state_->putBridgeSetupBack(second->first, second->second)));
  EXPECT_EQ(state_->bridgeSetup.choice, BridgeChoice::auto_);
}

TEST_F(Bridges, TheAutoOfferComesBackAWeekAfterTheFirstDismissalAndEndsAtTheSecond) {
  state_->bridgeSetup.choice = BridgeChoice::direct;
  state_->bridgeSetup.offerAuto = true;
  const std::int64_t now = rt::appClock().nowMs();
  run(state_->dismissAutoOffer());
  EXPECT_FALSE(state_->bridgeSetup.offerAuto);
  EXPECT_EQ(item("bridge_offer_auto"), "again:" + std::to_string(now + 604'800'000));

  BridgeState early(store_, bridgePorts(log_.core(), hooks_));
  EXPECT_FALSE(run(early.readBridgeSetup(false)).offerAuto);
  clock_->advance(604'800'000);
  BridgeState later(store_, bridgePorts(log_.core(), hooks_));
  auto back = run(later.readBridgeSetup(false));
  EXPECT_TRUE(back.offerAuto);
  EXPECT_TRUE(later.bridgeOfferAgain);
  later.bridgeSetup = back;
  run(later.dismissAutoOffer());
  EXPECT_EQ(item("bridge_offer_auto"), "0");
  BridgeState last(store_, bridgePorts(log_.core(), hooks_));
  EXPECT_FALSE(run(last.readBridgeSetup(false)).offerAuto);
}

TEST_F(Bridges, OlderSettingsAreMigratedAndTheirItemsDeleted) {
  put("bridges_on", "1");
  put("bridge_lines", "obfs4 1.2.3.4:1 X");
  put("bridge_source", "moat");
  put("bridge_mode", "friend");  // an unknown word
  auto s = run(state_->readBridgeSetup(false));
  EXPECT_EQ(s.choice, BridgeChoice::torProject);
  EXPECT_EQ(s.torProjectLines, "obfs4 1.2.3.4:1 X");
  EXPECT_EQ(s.consent, "no");
  EXPECT_EQ(item("bridge_mode"), "moat");
  EXPECT_EQ(item("bridge_moat_lines"), "obfs4 1.2.3.4:1 X");
  EXPECT_EQ(item("bridge_consent"), "no");
  for (const char* gone : {"bridges_on", "bridge_source", "bridge_lines"}) EXPECT_EQ(item(gone), std::nullopt) << gone;
  EXPECT_FALSE(state_->bridgeFirstRun);
}

TEST_F(Bridges, AFreshInstallWantsTheFirstRunChoice) {
  auto s = run(state_->readBridgeSetup(true));
  EXPECT_EQ(s, BridgeSetup{});
  EXPECT_TRUE(state_->bridgeFirstRun);
  EXPECT_EQ(item("bridge_fresh"), "1");
  EXPECT_TRUE(run(state_->firstRunWanted()));
  run(state_->pickFirstRun(true));
  EXPECT_EQ(item("bridge_fresh"), std::nullopt);
  EXPECT_EQ(item("bridge_skip_direct"), "1");
  EXPECT_EQ(item("bridge_mode"), "auto");
  EXPECT_FALSE(run(state_->firstRunWanted()));
}

TEST_F(Bridges, AtStartAModeWithoutLinesOrARefusedRestoreFallsBackToAutoWithoutDirect) {
  state_->bridgeSetup.choice = BridgeChoice::builtin;  // the core has no built-in lines
  EXPECT_EQ(run(state_->restoreBridgeAtBoot()), "ok");
  EXPECT_EQ(log_.calls, std::vector<std::string>{R"(restore auto {"consent":"ask","skip_direct":true})"});
  EXPECT_EQ(state_->bridgeSetup.choice, BridgeChoice::auto_);
  EXPECT_TRUE(state_->bridgeSetup.skipDirect);
  rt::drainPosted();
  EXPECT_EQ(item("bridge_skip_direct"), "1");

  BridgeState other(store_, bridgePorts(log_.core(), hooks_));
  other.bridgeSetup.choice = BridgeChoice::friend_;
  other.bridgeSetup.friendLines = "obfs4 1.2.3.4:1 X";
  log_.checks = R"([{"i":0,"state":"broken","why":"bad"}])";
  for (const char* accepted : {"error: mode already set", "error: restore used"}) {
    log_.restoreAnswer = accepted;
    EXPECT_EQ(run(other.restoreBridgeAtBoot()), accepted);
    EXPECT_EQ(other.bridgeSetup.choice, BridgeChoice::friend_);
    EXPECT_EQ(other.bridgeChecks.size(), 1u);
  }
  log_.restoreAnswer = "error: bad lines";
  EXPECT_EQ(run(other.restoreBridgeAtBoot()), "error: bad lines");
  EXPECT_EQ(other.bridgeSetup.choice, BridgeChoice::auto_);
  EXPECT_TRUE(other.bridgeSetup.skipDirect);
}

TEST_F(Bridges, TheBridgeMemoryIsHandedOverOnceAndKeptOnlyWithoutAnError) {
  run(state_->_keepBridgeMemory());  // not handed over yet: nothing stored
  EXPECT_EQ(item("bridge_auto_mem"), std::nullopt);
  put("bridge_auto_mem", R"({"m":0})");
  run(state_->_loadBridges());
  EXPECT_EQ(log_.calls[0], R"(mem {"m":0})");  // the absent cache counts as handed over
  EXPECT_TRUE(state_->bridgeMemoryHanded);
  state_->_handBridgeMemoryOver();
  EXPECT_EQ(std::count_if(log_.calls.begin(), log_.calls.end(), [](auto& c) { return c.rfind("mem", 0) == 0; }), 1);
  log_.cache = R"({"error":"no engine"})";
  run(state_->_keepBridgeMemory());
  EXPECT_EQ(item("bridge_auto_mem"), R"({"m":1})");
  EXPECT_EQ(item("bridge_cache"), std::nullopt);
}

TEST_F(Bridges, NothingToUseIsSaidAndLineModesReadTheirChecks) {
  state_->bridgeSetup.choice = BridgeChoice::torProject;
  EXPECT_EQ(state_->applyBridgeNow(), "error: nothing to use");
  EXPECT_TRUE(log_.calls.empty());
  log_.builtin = {"obfs4 9.9.9.9:9 B"};
  log_.checks = R"([{"i":0,"state":"ok","why":""}])";
  state_->bridgeSetup.choice = BridgeChoice::builtin;
  EXPECT_EQ(state_->applyBridgeNow(), "ok");
  EXPECT_EQ(log_.calls.back(), R"(set moat {"lines":["obfs4 9.9.9.9:9 B"]})");
  EXPECT_EQ(state_->bridgeChecksFor, BridgeChoice::builtin);
  EXPECT_EQ(state_->bridgeChecks.size(), 1u);
  run(state_->setBridgeConsent(true));  // not automatic: not applied
  EXPECT_EQ(log_.calls.size(), 1u);
  state_->bridgeSetup.choice = BridgeChoice::auto_;
  run(state_->setBridgeConsent(true));
  EXPECT_EQ(log_.calls.back(), R"(set auto {"consent":"yes"})");
  EXPECT_EQ(item("bridge_consent"), "yes");
}

}  // namespace
}  // namespace velmo::engine
