// The periodic loops on the virtual clock with a fake engine.
#include "core_fixture.h"

namespace coretest {

class LoopsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto& s = fakes();
    s.takeTorStatus = [this](const std::string&) { return tor; };
    s.getStatus = [this] {
      note("getStatus");
      return std::string("status");
    };
    s.sampleRelayHealth = [this] { note("sampleRelayHealth"); };
    s.autoView = [this] {
      note("autoView");
      engine::AutoView v;
      v.inFront = true;
      return v;
    };
    s.wipeBegun = [this] { return wiping; };
    app->loopContext().dataFolder = "/docs";
    app->loopContext().lastListenerStart = clock->monoMs();
    app->loopContext().lastOnionRetry = clock->monoMs();
  }
  TorStatus tor = TorStatus::off;
  bool wiping = false;
};

TEST_F(LoopsTest, RelayHealthIsSampledOnlyWhenItMatters) {
  app->sendMode = "private";
  app->startStatusLoop();
  advance(20'000);
  EXPECT_EQ(count("sampleRelayHealth"), 0);

  TearDown();
  SetUp();
  app->sendMode = "balanced";
  app->startStatusLoop();
  advance(4'000);
  EXPECT_EQ(count("sampleRelayHealth"), 0);
  advance(1'000);
  EXPECT_EQ(count("sampleRelayHealth"), 1);
  advance(10'000);
  EXPECT_EQ(count("sampleRelayHealth"), 3);

  TearDown();
  SetUp();
  app->waitingSends["chat"] = 1;
  app->startStatusLoop();
  advance(10'000);
  EXPECT_EQ(count("sampleRelayHealth"), 2);
}

TEST_F(LoopsTest, TheWatchdogLooksOnEveryFifteenthPass) {
  app->startStatusLoop();
  advance(14'000);
  EXPECT_EQ(count("autoView"), 0);
  advance(1'000);
  EXPECT_EQ(count("autoView"), 1);
  advance(30'000);
  EXPECT_EQ(count("autoView"), 3);
}

TEST_F(LoopsTest, TorOffFor46SecondsRestartsTheListenerOnce) {
  listenerAnswer = "fresh.onion";
  app->startStatusLoop();
  advance(45'000);
  EXPECT_EQ(count("startListener"), 0);
  advance(1'000);
  EXPECT_EQ(count("startListener"), 1);
  EXPECT_EQ(app->myOnion, "fresh.onion");
  advance(45'000);
  EXPECT_EQ(count("startListener"), 1);
}

TEST_F(LoopsTest, ASleepingTorIsNeverRestarted) {
  app->torAsleep = true;
  app->startStatusLoop();
  advance(120'000);
  EXPECT_EQ(count("startListener"), 0);
}

TEST_F(LoopsTest, AMissingOnionIsRetriedEvery31SecondsButNotTwiceAtOnce) {
  tor = TorStatus::bootstrapped;
  rt::Completer<std::string> slow;
  fakes().startListener = [&](std::string) {
    note("startListener");
    return slow.task();
  };
  app->startStatusLoop();
  advance(30'000);
  EXPECT_EQ(count("startListener"), 0);
  advance(1'000);
  EXPECT_EQ(count("startListener"), 1);
  EXPECT_TRUE(app->loopContext().retryRunning);
  advance(62'000);  // still running: no second retry
  EXPECT_EQ(count("startListener"), 1);
  slow.complete("client");
  settle();
  EXPECT_FALSE(app->loopContext().retryRunning);
  EXPECT_EQ(app->myOnion, "");  // a client answer gives no address and no repoint
}

TEST_F(LoopsTest, ALinkedDeviceNeverRetriesTheOnion) {
  tor = TorStatus::reachable;
  fakes().linkedDevice = [] { return true; };
  app->startStatusLoop();
  advance(100'000);
  EXPECT_EQ(count("startListener"), 0);
}

TEST_F(LoopsTest, TheStartWatchEndsAndTorUpIsRemembered) {
  bool caught = false;
  fakes().startCaught = [&] { return caught; };
  app->startStatusLoop();
  advance(1'000);
  EXPECT_FALSE(app->startCaught);
  caught = true;
  tor = TorStatus::reachable;
  advance(1'000);
  EXPECT_TRUE(app->startCaught);
  EXPECT_TRUE(app->torWasUp);
  EXPECT_TRUE(app->loopContext().startWatch);  // Tor came up in this pass's status step
  advance(1'000);
  EXPECT_FALSE(app->loopContext().startWatch);
}

TEST_F(LoopsTest, AFailingStartWatchEndsTheWatchAndCountsAsCaught) {
  fakes().startCaught = []() -> bool { throw std::runtime_error("no export"); };
  app->startCaught = false;
  app->startStatusLoop();
  advance(1'000);
  EXPECT_FALSE(app->loopContext().startWatch);
  EXPECT_TRUE(app->startCaught);
}

TEST_F(LoopsTest, AnEmptyPollTokenAcknowledgesNothing) {
  fakes().nostrPoll = [] { return engine::RelayPoll(); };
  fakes().nostrAck = [this](const std::string&, const std::vector<std::int64_t>&, const std::vector<std::string>&,
                            const std::vector<std::int64_t>&) {
    note("nostrAck");
    return std::string("ok");
  };
  app->startRelayPollLoop();
  advance(5'000);
  EXPECT_EQ(count("nostrAck"), 0);
  EXPECT_FALSE(app->_pollingRelays);
}

TEST_F(LoopsTest, ThePollAcknowledgesFailedAndHeldFramesByTheirPlaces) {
  fakes().nostrPoll = [] {
    engine::RelayPoll p;
    for (int i = 0; i < 4; ++i) p.msgs.push_back({rt::SecureString("c"), "peer"});
    p.places = {10, 11, 12, 13};
    p.token = "tok";
    return p;
  };
  fakes().receiveRelay = [](std::vector<engine::RelayMsg>, std::shared_ptr<std::map<std::int64_t, std::string>> held,
                            RelayReached, RelayWritten) {
    (*held)[3] = "held-3";
    (*held)[1] = "held-1";
    (*held)[9] = "outside";  // an index outside the places is dropped
    return rt::ready(std::vector<std::int64_t>{2, 0, 7});
  };
  std::string token;
  std::vector<std::int64_t> failed, heldPlaces;
  std::vector<std::string> heldTexts;
  int acks = 0;
  fakes().nostrAck = [&](const std::string& t, const std::vector<std::int64_t>& f, const std::vector<std::string>& ht,
                         const std::vector<std::int64_t>& hp) {
    ++acks;
    token = t;
    failed = f;
    heldTexts = ht;
    heldPlaces = hp;
    return std::string("ok");
  };
  auto pass = app->relayPollPass();
  finish(pass);
  EXPECT_EQ(acks, 1);
  EXPECT_EQ(token, "tok");
  EXPECT_EQ(failed, (std::vector<std::int64_t>{10, 12}));
  EXPECT_EQ(heldPlaces, (std::vector<std::int64_t>{11, 13}));
  EXPECT_EQ(heldTexts, (std::vector<std::string>{"held-1", "held-3"}));
}

TEST_F(LoopsTest, EachLoopSkipsWhileItsPreviousPassRuns) {
  rt::Completer<void> onionSlow;
  fakes().drainInbox = [this] {
    note("drainInbox");
    return std::vector<std::string>{"frame"};
  };
  fakes().receiveOnion = [&](std::vector<std::string>) { return onionSlow.task(); };
  rt::Completer<std::vector<std::int64_t>> relaySlow;
  fakes().nostrPoll = [this] {
    note("nostrPoll");
    engine::RelayPoll p;
    p.token = "t";
    p.msgs.push_back({rt::SecureString("c"), "p"});
    p.places = {1};
    return p;
  };
  fakes().receiveRelay = [&](std::vector<engine::RelayMsg>, std::shared_ptr<std::map<std::int64_t, std::string>>,
                             RelayReached, RelayWritten) { return relaySlow.task(); };
  rt::Completer<std::int64_t> burnSlow;
  fakes().sweepBurns = [&](bool) {
    note("sweepBurns");
    return burnSlow.task();
  };
  app->startOnionDrainLoop();
  app->startRelayPollLoop();
  app->startFiveSecondLoop();
  advance(20'000);
  EXPECT_EQ(count("drainInbox"), 1);
  EXPECT_EQ(count("nostrPoll"), 1);
  EXPECT_EQ(count("sweepBurns"), 1);
  onionSlow.complete();
  relaySlow.complete({});
  burnSlow.complete(0);
  settle();
  advance(5'000);
  EXPECT_GT(count("drainInbox"), 1);
  EXPECT_GT(count("nostrPoll"), 1);
  EXPECT_EQ(count("sweepBurns"), 2);
}

TEST_F(LoopsTest, AFailedDrainFreesItsFlag) {
  fakes().drainInbox = [this] {
    note("drainInbox");
    return std::vector<std::string>{"frame"};
  };
  fakes().receiveOnion = [](std::vector<std::string>) {
    return rt::failedWith<void>(std::runtime_error("filing failed"));
  };
  app->startOnionDrainLoop();
  advance(3'000);
  EXPECT_EQ(count("drainInbox"), 3);
  EXPECT_FALSE(app->_drainingOnion);
}

TEST_F(LoopsTest, TwelveFailedSweepsInARowShowTheToastOnce) {
  bool fail = true;
  std::vector<std::string> toasts;
  fakes().sweepBurns = [&](bool) {
    return fail ? rt::failedWith<std::int64_t>(std::runtime_error("purge")) : rt::ready(std::int64_t(0));
  };
  fakes().rootMounted = [] { return true; };
  fakes().showToast = [&](std::string t) { toasts.push_back(t); };
  app->startFiveSecondLoop();
  advance(5'000 * 11);
  EXPECT_TRUE(toasts.empty());
  advance(5'000);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0], "Timed messages are not clearing. Restart Velmo");
  advance(5'000 * 5);
  EXPECT_EQ(toasts.size(), 1u);
  fail = false;
  advance(5'000);
  fail = true;
  advance(5'000 * 12);
  EXPECT_EQ(toasts.size(), 2u);
}

TEST_F(LoopsTest, TheFullSweepRunsOnceAMinuteAndRemovedRowsRefreshTheList) {
  std::vector<bool> fulls;
  fakes().sweepBurns = [&](bool full) {
    fulls.push_back(full);
    return rt::ready(std::int64_t(fulls.size() == 12 ? 2 : 0));
  };
  fakes().everydayOpen = [] { return true; };
  fakes().sessionContacts = [this](SessionToken) {
    note("contacts");
    return rt::ready(Rows());
  };
  app->startFiveSecondLoop();
  advance(60'000);
  ASSERT_EQ(fulls.size(), 12u);
  EXPECT_FALSE(fulls[10]);
  EXPECT_TRUE(fulls[11]);
  settle();
  EXPECT_EQ(count("contacts"), 1);
}

TEST_F(LoopsTest, AfterAWipeHasBegunNoLoopCallsTheEngine) {
  int engineCalls = 0;
  auto& s = fakes();
  s.getStatus = [&] {
    ++engineCalls;
    return std::string();
  };
  s.bridgeStatus = [&] {
    ++engineCalls;
    return std::string();
  };
  s.startCaught = [&] {
    ++engineCalls;
    return true;
  };
  s.drainInbox = [&] {
    ++engineCalls;
    return std::vector<std::string>();
  };
  s.nostrPoll = [&] {
    ++engineCalls;
    return engine::RelayPoll();
  };
  s.sweepBurns = [&](bool) {
    ++engineCalls;
    return rt::ready(std::int64_t(0));
  };
  s.startListener = [&](std::string) {
    ++engineCalls;
    return rt::ready(std::string("x"));
  };
  app->startStatusLoop();
  app->startOnionDrainLoop();
  app->startRelayPollLoop();
  app->startFiveSecondLoop();
  advance(3'000);
  const int before = engineCalls;
  EXPECT_GT(before, 0);
  wiping = true;
  advance(120'000);
  EXPECT_EQ(engineCalls, before);
}

// The own handle's repoint is asked for each time Tor turns ready (the gate
// behind it decides whether one runs), never while Tor sleeps or stays as it was.
TEST_F(LoopsTest, TorTurningReadyAsksForARepoint) {
  fakes().maybeRepoint = [this] { note("maybeRepoint"); };
  app->startStatusLoop();
  advance(3'000);
  EXPECT_EQ(count("maybeRepoint"), 0);  // off, off, off
  tor = TorStatus::starting;
  advance(1'000);
  EXPECT_EQ(count("maybeRepoint"), 0);
  tor = TorStatus::bootstrapped;
  advance(3'000);
  EXPECT_EQ(count("maybeRepoint"), 1);  // once at the turn, not on every pass
  tor = TorStatus::reachable;
  advance(1'000);
  EXPECT_EQ(count("maybeRepoint"), 2);
  tor = TorStatus::off;
  advance(1'000);
  app->torAsleep = true;
  tor = TorStatus::bootstrapped;
  advance(2'000);
  EXPECT_EQ(count("maybeRepoint"), 2);
}

}  // namespace coretest
