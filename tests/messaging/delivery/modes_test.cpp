// Delivery modes and Tor's sleep and wake on virtual time against a fake core.
#include <gtest/gtest.h>

#include "tests/messaging/delivery/delivery_kit.h"

namespace velmo::messaging::delivery::test {
namespace {

TEST(DeliveryModeOf, StoredNamesAndTheDesktop) {
  struct Case {
    std::optional<std::string> stored;
    bool desktop;
    DeliveryMode want;
  };
  const Case cases[] = {
      {"always", false, DeliveryMode::always},     {"checkins", false, DeliveryMode::checkins},
      {"helper", false, DeliveryMode::helper},     {"google", false, DeliveryMode::checkins},
      {"Checkins", false, DeliveryMode::always},   {"", false, DeliveryMode::always},
      {std::nullopt, false, DeliveryMode::always}, {"checkins", true, DeliveryMode::always},
      {"helper", true, DeliveryMode::always},      {"google", true, DeliveryMode::always},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deliveryModeOf(c.stored, c.desktop), c.want) << c.stored.value_or("(none)") << " desktop " << c.desktop;
  }
  EXPECT_EQ(deliveryModeText(DeliveryMode::google), "DeliveryMode.google");
}

TEST_F(DeliveryTest, LoadingReadsTheStoredModeAndTheDesktopAlwaysGetsAlways) {
  store(kModeKey, std::string("google"));
  EXPECT_EQ(delivery.loadDeliveryMode().get(), DeliveryMode::checkins);
  core->isDesktop = true;
  EXPECT_EQ(delivery.loadDeliveryMode().get(), DeliveryMode::always);
  ASSERT_TRUE(delivery.saveDeliveryMode(DeliveryMode::helper).done());
  EXPECT_EQ(preferences().getString(kModeKey), std::optional<std::string>("helper"));
}

TEST_F(DeliveryTest, TheSameModeTwiceDoesNothing) {
  core->modeNow = DeliveryMode::checkins;
  ASSERT_TRUE(delivery.setDeliveryMode(DeliveryMode::checkins).done());
  EXPECT_TRUE(core->calls.empty());
  EXPECT_EQ(core->notified, 0);
  EXPECT_EQ(writesOf(kModeKey), 0);
}

TEST_F(DeliveryTest, LeavingAHelperModeStopsItsHelperUnlessTheCallerDid) {
  core->front = true;
  core->modeNow = DeliveryMode::helper;
  ASSERT_TRUE(delivery.setDeliveryMode(DeliveryMode::checkins).done());
  EXPECT_EQ(core->count("helperOff helper"), 1);
  EXPECT_EQ(preferences().getString(kModeKey), std::optional<std::string>("checkins"));
  EXPECT_EQ(core->notified, 1);

  core->modeNow = DeliveryMode::google;
  ASSERT_TRUE(delivery.setDeliveryMode(DeliveryMode::checkins, true).done());
  EXPECT_EQ(core->count("helperOff google"), 0);
}

TEST_F(DeliveryTest, APlatformThatRefusesTheModeIsTracedAndTheSwitchGoesOn) {
  core->platformTakes = false;
  core->modeNow = DeliveryMode::checkins;
  core->asleep = true;
  ASSERT_TRUE(delivery.setDeliveryMode(DeliveryMode::always).done());
  EXPECT_EQ(core->traces.front(), "delivery: platform did not take the mode: no host");
  // Mode always wakes Tor and starts the 300 s delivery beat.
  EXPECT_FALSE(core->asleep);
  EXPECT_EQ(core->onion, "new.onion");
  EXPECT_TRUE(delivery.heartbeatRunning());
  EXPECT_EQ(preferences().getInt(kDeliveryBeatKey), std::optional<std::int64_t>(now()));
}

// Leaving the front: Tor sleeps at the first 30 s tick from 90 s on with nothing
// being sent, and at the latest at 600 s.
TEST_F(DeliveryTest, SleepComesAtNinetySecondsIdleAndSixHundredBusy) {
  struct Case {
    bool pendingSend;
    std::int64_t sleepsAtMs;
  };
  for (const Case c : {Case{false, 90'000}, Case{true, 600'000}}) {
    DeliveryState d{core};
    core->calls.clear();
    core->asleep = false;
    core->modeNow = DeliveryMode::checkins;
    core->pending = c.pendingSend ? 1 : 0;
    d.appInFront(false);
    advance(c.sleepsAtMs - 1);
    EXPECT_EQ(core->count("WremTorStop"), 0) << c.sleepsAtMs;
    advance(1);
    EXPECT_EQ(core->count("WremTorStop"), 1) << c.sleepsAtMs;
    EXPECT_TRUE(core->asleep);
    EXPECT_FALSE(d.sleepScheduled());
  }
}

TEST_F(DeliveryTest, ComingBackAtSixtySecondsCancelsTheSleep) {
  core->modeNow = DeliveryMode::checkins;
  delivery.appInFront(false);
  advance(60'000);
  delivery.appInFront(true);
  advance(600'000);
  EXPECT_EQ(core->count("WremTorStop"), 0);
  EXPECT_EQ(core->count("WremTorResume"), 0);  // Tor was awake: the wake calls nothing
  EXPECT_FALSE(delivery.sleepScheduled());
}

TEST_F(DeliveryTest, ModeAlwaysNeverSleepsAndTellsTheRouteItIsBack) {
  delivery.appInFront(false);
  advance(700'000);
  EXPECT_EQ(core->count("WremTorStop"), 0);
  delivery.appInFront(true);
  EXPECT_EQ(core->count("backInFront"), 1);
}

TEST_F(DeliveryTest, AFailedStopRetriesOnItsBackoffUntilTheFront) {
  core->modeNow = DeliveryMode::checkins;
  for (int i = 0; i < 8; ++i) core->torAnswers.push_back("error: timeout");  // the first stop and seven retries
  delivery.appInFront(false);
  advance(90'000);
  ASSERT_EQ(core->count("WremTorStop"), 1);
  EXPECT_TRUE(core->asleep);  // the rest of the application treats Tor as asleep meanwhile
  const std::int64_t delays[] = {30'000, 60'000, 120'000, 240'000, 480'000, 600'000, 600'000};
  int stops = 1;
  for (std::int64_t delay : delays) {
    advance(delay - 1);
    EXPECT_EQ(core->count("WremTorStop"), stops) << delay;
    advance(1);
    EXPECT_EQ(core->count("WremTorStop"), ++stops) << delay;
  }
  // Coming to the front cancels the retries and resumes Tor.
  delivery.appInFront(true);
  EXPECT_FALSE(delivery.sleepRetryPending());
  EXPECT_EQ(core->count("WremTorResume"), 1);
  EXPECT_FALSE(core->asleep);
  EXPECT_EQ(core->count("retryStuckAuto"), 1);
  advance(1'200'000);
  EXPECT_EQ(core->count("WremTorStop"), stops);
}

TEST(DeliverySleepRetry, DelaysDoubleUpToTenMinutes) {
  const std::int64_t want[] = {30'000, 60'000, 120'000, 240'000, 480'000, 600'000, 600'000, 600'000};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(sleepRetryMs(n), want[n]) << n;
}

TEST_F(DeliveryTest, SleepAndWakeRunOneAfterAnotherInTheOrderAsked) {
  core->modeNow = DeliveryMode::checkins;
  core->holdTor = true;
  auto sleeping = delivery.torSleep();
  auto waking = delivery.torWake();
  ASSERT_EQ(core->calls, (std::vector<std::string>{"WremTorStop"}));  // the wake waits for the stop
  core->answerTor("ok");
  ASSERT_TRUE(sleeping.done());
  ASSERT_EQ(core->calls, (std::vector<std::string>{"WremTorStop", "WremTorResume"}));
  EXPECT_FALSE(waking.done());
  core->answerTor("ok");
  ASSERT_TRUE(waking.done());
  EXPECT_TRUE(waking.get());
  EXPECT_FALSE(core->asleep);
  EXPECT_EQ(core->calls.back(), "startListener /engine");
}

TEST_F(DeliveryTest, WakingAnswersByWhatTheCoreSaid) {
  struct Case {
    bool asleep;
    std::string resume;
    std::string listener;
    bool woke;
    bool stillAsleep;
    std::string onion;
    bool retry;
  };
  const Case cases[] = {
      {false, "ok", "x.onion", true, false, "old.onion", false},  // awake: nothing asked of the core
      {true, "ok", "x.onion", true, false, "x.onion", false},
      {true, "ok", "client", true, false, "", false},  // client-only still counts as awake
      {true, "ok", "error: bind", false, false, "old.onion", false},
      {true, "error: no tor", "x.onion", false, true, "old.onion", true},
  };
  for (const Case& c : cases) {
    DeliveryState d{core};
    core->calls.clear();
    core->asleep = c.asleep;
    core->onion = "old.onion";
    core->torAnswers = {c.resume};
    core->listenerAnswer = c.listener;
    core->front = true;
    core->modeNow = DeliveryMode::checkins;
    auto waking = d.torWake();
    ASSERT_TRUE(waking.done());
    EXPECT_EQ(waking.get(), c.woke) << c.resume << " " << c.listener;
    EXPECT_EQ(core->asleep, c.stillAsleep) << c.listener;
    EXPECT_EQ(core->onion, c.onion) << c.listener;
    EXPECT_EQ(d.wakeRetryPending(), c.retry) << c.resume;
    if (!c.asleep) {
      EXPECT_TRUE(core->calls.empty());
    }
  }
}

TEST_F(DeliveryTest, AFailedWakeRetriesEveryFifteenSecondsWhileInFront) {
  core->modeNow = DeliveryMode::checkins;
  core->asleep = true;
  core->front = true;
  core->torAnswers = {"error: a", "error: b"};
  ASSERT_TRUE(delivery.torWake().done());
  advance(15'000);
  EXPECT_EQ(core->count("WremTorResume"), 2);
  advance(15'000);
  EXPECT_EQ(core->count("WremTorResume"), 3);
  EXPECT_FALSE(core->asleep);
  // In the background the retry does nothing.
  DeliveryState d{core};
  core->asleep = true;
  core->front = false;
  core->torAnswers = {"error: c"};
  ASSERT_TRUE(d.torWake().done());
  advance(60'000);
  EXPECT_EQ(core->count("WremTorResume"), 4);
}

TEST_F(DeliveryTest, NothingSleepsOnceAWipeBegan) {
  core->modeNow = DeliveryMode::checkins;
  core->wiping = true;
  delivery.appInFront(false);
  advance(700'000);
  EXPECT_EQ(core->count("WremTorStop"), 0);
  EXPECT_FALSE(core->asleep);
}

TEST_F(DeliveryTest, ALanguageChangeReloadsPreviewsAndTracesAChannelThatWasNotRenamed) {
  ASSERT_TRUE(delivery.languageChanged().done());
  EXPECT_EQ(core->calls, (std::vector<std::string>{"refreshPreviews", "renameNoticeChannel"}));
  EXPECT_EQ(core->traces, (std::vector<std::string>{"language: android side not told: no channel"}));
}

}  // namespace
}  // namespace velmo::messaging::delivery::test
