// The reconnect and restart watchdog: its decision tables, its passes, the
// restart channel and the quiet wait.
#include "core_fixture.h"

namespace coretest {

namespace {
constexpr std::int64_t kNow = 1'700'000'000'000;

AutoView stalled(std::int64_t stallMs) {
  AutoView v;
  v.deliveryAlways = true;
  v.privateRoute = true;
  v.online = true;
  v.stuckSince = kNow - stallMs;
  return v;
}
}  // namespace

TEST(AutoStepAt, NoStepWhenTheSituationDoesNotAskForOne) {
  struct Case {
    const char* what;
    std::function<void(AutoView&)> change;
  };
  const std::vector<Case> cases = {
      {"in front", [](AutoView& v) { v.inFront = true; }},
      {"decoy", [](AutoView& v) { v.quiet = true; }},
      {"balanced route", [](AutoView& v) { v.privateRoute = false; }},
      {"checkins", [](AutoView& v) { v.deliveryAlways = false; }},
      {"offline", [](AutoView& v) { v.online = false; }},
      {"tor asleep", [](AutoView& v) { v.torAsleep = true; }},
      {"tor ready", [](AutoView& v) { v.torReady = true; }},
      {"no stall time", [](AutoView& v) { v.stuckSince.reset(); }},
  };
  for (const auto& c : cases) {
    AutoView v = stalled(3'600'000);
    c.change(v);
    EXPECT_EQ(autoStepAt(v, kNow, true, std::nullopt), AutoStep::none) << c.what;
  }
}

TEST(AutoStepAt, StallLengthsAndReconnectSpacing) {
  EXPECT_EQ(autoStepAt(stalled(299'000), kNow, false, std::nullopt), AutoStep::none);
  EXPECT_EQ(autoStepAt(stalled(300'000), kNow, false, std::nullopt), AutoStep::reconnect);
  // Within ten minutes of the last reconnect: a restart only after a failure for good.
  EXPECT_EQ(autoStepAt(stalled(400'000), kNow, false, kNow - 599'000), AutoStep::none);
  EXPECT_EQ(autoStepAt(stalled(400'000), kNow, true, kNow - 599'000), AutoStep::restart);
  EXPECT_EQ(autoStepAt(stalled(400'000), kNow, true, kNow - 600'000), AutoStep::reconnect);
  // A clock that went back counts the distance either way.
  EXPECT_EQ(autoStepAt(stalled(400'000), kNow, true, kNow + 700'000), AutoStep::reconnect);
  AutoView blocked = stalled(400'000);
  blocked.restartBlocked = true;
  EXPECT_EQ(autoStepAt(blocked, kNow, true, kNow - 10'000), AutoStep::none);
}

TEST(ReconnectFailedWith, WaitsAndControlPortTimeouts) {
  EXPECT_FALSE(reconnectFailedWith("ok", 5, false));
  EXPECT_FALSE(reconnectFailedWith("error: too soon", 5, false));
  EXPECT_FALSE(reconnectFailedWith("error: control port timeout", 1, false));
  EXPECT_TRUE(reconnectFailedWith("error: control port timeout", 2, false));
  EXPECT_TRUE(reconnectFailedWith("error: tor exited", 0, false));
  EXPECT_TRUE(reconnectFailedWith("error: bridges could not start", 0, false));
  EXPECT_FALSE(reconnectFailedWith("error: bridges could not start", 0, true));
}

TEST(TorWaitsWith, ExactlyTheWaitingAnswers) {
  for (const char* a : {"error: tor is asleep", "error: superseded", "error: one already running", "error: too soon",
                        "error: no data dir", "error: no network", "error: automatic is connecting",
                        "error: automatic has no way in yet", "error: bridges not applied"}) {
    EXPECT_TRUE(torWaitsWith(a, false)) << a;
  }
  EXPECT_FALSE(torWaitsWith("error: too soon ", false));
  EXPECT_FALSE(torWaitsWith("error: bridges could not start", false));
  EXPECT_TRUE(torWaitsWith("error: bridges could not start", true));
}

TEST(AutoRestartDue, BootClockTable) {
  const BootTime last{5'000'000, 7};
  EXPECT_TRUE(autoRestartDue(std::nullopt, {1, 7}));
  EXPECT_FALSE(autoRestartDue(last, {6'000'000, 7}));
  EXPECT_TRUE(autoRestartDue(last, {6'800'000, 7}));
  EXPECT_TRUE(autoRestartDue(last, {100, 8}));
  EXPECT_TRUE(autoRestartDue(last, {100, -1}));
}

TEST(BootTimeParse, StoredForms) {
  EXPECT_EQ(BootTime::parse(std::string("6000/7")), (BootTime{6000, 7}));
  EXPECT_EQ(BootTime::parse(std::string("6000/-1")), (BootTime{6000, -1}));
  EXPECT_EQ((BootTime{6000, 7}).encode(), "6000/7");
  for (const char* bad : {"6000", "a/b", "1/2/3", "/7", "6000/", ""}) {
    EXPECT_FALSE(BootTime::parse(std::string(bad))) << bad;
  }
  EXPECT_FALSE(BootTime::parse(std::nullopt));
}

class WatchdogTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    view = stalled(400'000);
    view.stuckSince = clock->nowMs() - 400'000;
    fakes().autoView = [this] { return view; };
    fakes().reconnectNow = [this] {
      note("reconnect");
      return rt::ready(reconnectAnswer);
    };
    fakes().shutDatabases = [this] {
      note("shutDatabases");
      return rt::ready(3);
    };
    fakes().restartKeepingDrafts = [this](std::function<rt::Task<void>()> restart) {
      note("drafts kept");
      return restart();
    };
  }
  void serveRestart(std::int64_t uptime, std::int64_t boot) {
    answerChannel("wrem/restart", [this, uptime, boot](const std::string& m, const codec::Value&) -> codec::Value {
      note("restart " + m);
      if (m == "clock") return codec::List{codec::Value(uptime), codec::Value(boot)};
      return true;
    });
  }
  AutoView view;
  std::string reconnectAnswer = "ok";
};

TEST_F(WatchdogTest, AStallReconnectsAndAWaitingAnswerIsNoFailure) {
  reconnectAnswer = "error: too soon";
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::reconnect);
  EXPECT_FALSE(autoRestart().reconnectFailed);
  ASSERT_TRUE(autoRestart().lastReconnectAt);
  // The next passes wait ten minutes and reconnect again rather than restart.
  advance(15'000);
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::none);
  advance(600'000);
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::reconnect);
  EXPECT_EQ(count("reconnect"), 2);
}

TEST_F(WatchdogTest, AThrowingReconnectIsAnErrorAnswer) {
  fakes().reconnectNow = []() -> rt::Task<std::string> { throw std::runtime_error("worker gone"); };
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::reconnect);
  EXPECT_TRUE(autoRestart().reconnectFailed);
  EXPECT_FALSE(autoRestart().busy);
}

TEST_F(WatchdogTest, AFailureForGoodRestartsQuietlyWhenDue) {
  view.ctrlSilent = 2;
  reconnectAnswer = "error: control port timeout";
  serveRestart(6'800'000, 7);
  prefs->raw()["options.auto_restart.at"] = std::string("5000000/7");
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::reconnect);
  EXPECT_TRUE(autoRestart().reconnectFailed);
  advance(15'000);
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::restart);
  EXPECT_TRUE(saw("restart arm"));
  EXPECT_TRUE(saw("shutDatabases"));
  EXPECT_TRUE(saw("restart end"));
  EXPECT_LT(at("drafts kept"), at("restart arm"));
  EXPECT_EQ(std::get<std::string>(prefs->raw()["options.auto_restart.at"]), "6800000/7");
}

TEST_F(WatchdogTest, ARestartNotYetDueOrBlockedDoesNothing) {
  view.ctrlSilent = 2;
  reconnectAnswer = "error: control port timeout";
  serveRestart(6'000'000, 7);
  prefs->raw()["options.auto_restart.at"] = std::string("5000000/7");
  finish(autoRestart().tick());
  advance(15'000);
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::none);
  EXPECT_FALSE(saw("restart arm"));
  view.restartBlocked = true;  // a backup is written
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::none);
  EXPECT_FALSE(saw("restart clock") && saw("restart arm"));
}

TEST_F(WatchdogTest, OnTheDesktopADueRestartDoesNothingAndClosesNoDatabase) {
  // No host serves "wrem/restart" on the desktop.
  autoRestart().reconnectFailed = true;
  autoRestart().lastReconnectAt = clock->nowMs();
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::none);
  EXPECT_FALSE(saw("shutDatabases"));
  EXPECT_FALSE(finish(restartQuietly()));
  EXPECT_FALSE(saw("shutDatabases"));
  EXPECT_FALSE(finish(bootTime()));
  EXPECT_FALSE(autoRestart().busy);
}

TEST_F(WatchdogTest, OverlappingPassesDoNothing) {
  rt::Completer<std::string> slow;
  fakes().reconnectNow = [&] { return slow.task(); };
  auto first = autoRestart().tick();
  EXPECT_EQ(finish(autoRestart().tick()), AutoStep::none);
  slow.complete("ok");
  EXPECT_EQ(finish(first), AutoStep::reconnect);
}

TEST_F(WatchdogTest, ReopenAsksThePlatform) {
  EXPECT_FALSE(finish(reopenApp()));
  answerChannel("wrem/platform", [this](const std::string& m, const codec::Value&) -> codec::Value {
    note(m);
    return nullptr;
  });
  EXPECT_TRUE(finish(reopenApp()));
  EXPECT_TRUE(saw("reopen"));
}

TEST_F(WatchdogTest, TheQuietWaitLiesBetweenTwoAndEightSeconds) {
  for (int i = 0; i < 200; ++i) {
    const auto w = quietWait();
    EXPECT_GE(w, 2000);
    EXPECT_LE(w, 8000);
  }
  auto later = unreachedLater(std::string("error: bad answer from the registry"));
  advance(1'999);
  EXPECT_FALSE(later.done());
  advance(6'001);
  EXPECT_EQ(finish(later), "error: bad answer from the registry");
}

}  // namespace coretest
