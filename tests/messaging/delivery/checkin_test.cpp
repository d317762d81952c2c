// Check-ins on virtual time (their windows from the trigger) and helper rounds.
#include <gtest/gtest.h>

#include "tests/messaging/delivery/delivery_kit.h"

namespace velmo::messaging::delivery::test {
namespace {

class CheckInTest : public DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    core->modeNow = DeliveryMode::checkins;
    core->asleep = true;
  }
  nlohmann::json how() { return nlohmann::json::parse(delivery.record().lastCheckHow); }
  // Runs a check-in triggered `agoMs` before now to its end.
  std::int64_t run(std::int64_t agoMs, const std::string& why = "job") {
    auto checking = delivery.checkIn(now() - agoMs, why);
    for (int i = 0; i < 400 && !checking.done(); ++i) advance(1'000);
    EXPECT_TRUE(checking.done());
    return checking.get();
  }
};

TEST_F(CheckInTest, AJobTriggeredAHundredSecondsAgoIsLateAtOnce) {
  EXPECT_EQ(run(100'000), 0);
  EXPECT_EQ(how()["how"], "late");
  EXPECT_EQ(how()["secs"], 100);
  EXPECT_EQ(core->count("WremTorResume"), 0);
  // The window was opened for the seconds since the trigger, and closed again.
  EXPECT_EQ(core->calls.front(), "window 100");
  EXPECT_EQ(core->count("window closed"), 1);
  EXPECT_FALSE(delivery.record().checkInBusy);
}

TEST_F(CheckInTest, TriggersTooOldOrInTheFutureCountFromNow) {
  for (std::int64_t ago : {20 * 60'000LL, -30'000LL}) {
    run(ago);
    EXPECT_EQ(core->calls.front(), "window 0") << ago;
    EXPECT_NE(how()["how"], "late") << ago;
    core->calls.clear();
    core->asleep = true;
  }
}

TEST_F(CheckInTest, NoRelayBeganWithinFortyFiveSecondsOfTheKick) {
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(how()["how"], "norelay");
  EXPECT_EQ(core->count("askMissingSlices"), 0);
  EXPECT_EQ(core->count("sync"), 0);
  // Tor was asleep at the start: it sleeps again at the end.
  EXPECT_EQ(core->calls.back(), "window closed");
  EXPECT_EQ(core->count("WremTorStop"), 1);
  EXPECT_TRUE(core->asleep);
  const std::int64_t secs = how()["secs"];
  EXPECT_GE(secs, 45);
  EXPECT_LT(secs, 50);
}

TEST_F(CheckInTest, ACatchUpStillRunningAtTwoMinutesIsCappedAndNoHelperRoundRuns) {
  core->modeNow = DeliveryMode::helper;
  core->catchup = [](std::int64_t) { return std::pair<std::int64_t, std::int64_t>{1, 5}; };
  core->transport = {{"relays", {{{"url", "wss://r.example/x"}, {"catchup_seen", true}, {"catchup_ms", 119000}}}}};
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(how()["how"], "ok_capped");
  EXPECT_EQ(how()["secs"], 122);  // 120 s, the 2 s pause
  EXPECT_EQ(core->count("sync"), 0);
  EXPECT_EQ(core->count("askMissingSlices"), 1);
  EXPECT_EQ(delivery.record().lastCheckAt, now());
  EXPECT_EQ(preferences().getString(kLastRelaysKey), delivery.record().lastCheckRelays);
  EXPECT_NE(delivery.record().lastCheckRelays.find("\"host\":\"r.example\""), std::string::npos);
}

TEST_F(CheckInTest, AFinishedCatchUpIsOkWithAHelperRoundAndCountsWhatArrived) {
  core->modeNow = DeliveryMode::helper;
  // A relay begins at 3 s and is done at 6 s.
  core->catchup = [](std::int64_t t) {
    if (t < 3'000) return std::pair<std::int64_t, std::int64_t>{0, 0};
    if (t < 6'000) return std::pair<std::int64_t, std::int64_t>{1, 1};
    return std::pair<std::int64_t, std::int64_t>{0, 1};
  };
  auto checking = delivery.checkIn(now(), "push");
  advance(4'000);
  delivery.noteDrain();
  for (int i = 0; i < 100 && !checking.done(); ++i) advance(1'000);
  ASSERT_TRUE(checking.done());
  EXPECT_EQ(checking.get(), 1);
  EXPECT_EQ(how()["how"], "ok");
  EXPECT_EQ(core->count("sync"), 1);
  EXPECT_EQ(delivery.record().lastWakeAt, delivery.record().lastCheckAt);
  EXPECT_EQ(preferences().getInt(kLastWakeKey), std::optional<std::int64_t>(delivery.record().lastWakeAt));
}

TEST_F(CheckInTest, APushDuringACheckInAsksTheHelperToKnockAgainOnce) {
  auto first = delivery.checkIn(now(), "job");
  auto second = delivery.checkIn(now(), "push");
  ASSERT_TRUE(second.done());
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(core->count("knockAgain"), 0);
  for (int i = 0; i < 100 && !first.done(); ++i) advance(1'000);
  ASSERT_TRUE(first.done());
  EXPECT_EQ(core->count("knockAgain"), 1);
}

TEST_F(CheckInTest, WithTorAwakeNoWindowIsOpenedAndTorIsNotPutToSleep) {
  core->asleep = false;
  run(0);
  EXPECT_EQ(core->count("window 0"), 0);
  EXPECT_EQ(core->count("window closed"), 0);
  EXPECT_EQ(core->count("WremTorStop"), 0);
}

TEST_F(CheckInTest, TorThatWillNotWakeOrNeverGetsReady) {
  core->torAnswers = {"error: refused"};
  run(0);
  EXPECT_EQ(how()["how"], "nowake");
  core->asleep = true;
  core->ready = false;
  run(0);
  EXPECT_EQ(how()["how"], "notready");
  EXPECT_EQ(core->traces.back(), "delivery: tor stopped (ok)");
}

TEST_F(CheckInTest, TheRecordLoadsFromThePreferences) {
  store(kLastCheckKey, std::int64_t(11));
  store(kLastWakeKey, std::int64_t(12));
  store(kLastHowKey, std::string("{\"how\":\"ok\"}"));
  store(kLastTriedKey, std::int64_t(13));
  ASSERT_TRUE(delivery.loadDeliveryTimes().done());
  EXPECT_EQ(delivery.record().lastCheckAt, 11);
  EXPECT_EQ(delivery.record().lastWakeAt, 12);
  EXPECT_EQ(delivery.record().lastCheckHow, "{\"how\":\"ok\"}");
  EXPECT_EQ(delivery.record().lastCheckRelays, "");
  EXPECT_EQ(delivery.record().lastCheckTriedAt, 13);
}

TEST(DeliveryRelayCatchup, FiguresOfTheRelaysThatCaughtUp) {
  const nlohmann::json state = {
      {"relays",
       {{{"url", "ws://a.example:7000/path"}, {"catchup_seen", true}, {"catchup_ms", 4200}, {"catchup_dropped", true},
         {"catchup_subs", 3}, {"catchup_subs_dropped", 2}},
        {{"url", "wss://b.example"}, {"catchup_seen", false}},
        {{"url", "c.example"}, {"catchup_seen", true}, {"catchup_long", "yes"}}}}};
  EXPECT_EQ(relayCatchupData(state),
            "[{\"connect_ms\":0,\"dropped\":true,\"events\":0,\"held\":2,\"host\":\"a.example:7000\",\"long\":false,"
            "\"ms\":4200,\"pages\":0,\"subs\":3},"
            "{\"connect_ms\":0,\"dropped\":false,\"events\":0,\"held\":0,\"host\":\"c.example\",\"long\":false,"
            "\"ms\":0,\"pages\":0,\"subs\":0}]");
  EXPECT_EQ(relayCatchupData(nlohmann::json::object()), "");
  EXPECT_EQ(relayCatchupData(nlohmann::json::parse("{\"relays\":7}")), "");
}

// ---- helper rounds ----

TEST_F(DeliveryTest, ASecondHelperSoonNeverPushesTheRoundBack) {
  core->modeNow = DeliveryMode::helper;
  delivery.helperSoon();
  advance(2'000);
  delivery.helperSoon();
  advance(1'000);
  EXPECT_EQ(core->count("sync"), 1);
  advance(10'000);
  EXPECT_EQ(core->count("sync"), 1);
}

TEST_F(DeliveryTest, AHelperRoundWaitsForTorAndARoute) {
  core->modeNow = DeliveryMode::helper;
  core->asleep = true;
  delivery.helperSoon();
  advance(3'000);
  core->asleep = false;
  core->ready = false;
  delivery.helperSoon();
  advance(3'000);
  EXPECT_EQ(core->count("sync"), 0);
}

TEST_F(DeliveryTest, InCheckInsARoundOnlyForgets) {
  core->modeNow = DeliveryMode::checkins;
  core->forgetsQueued = 2;
  core->forgetAnswer = 1;
  core->front = true;
  auto round = delivery.helperRound();
  ASSERT_TRUE(round.done());
  EXPECT_EQ(round.get(), 1);
  EXPECT_EQ(core->calls, (std::vector<std::string>{"forget"}));
  // Forgets are left and the application is in front: a follow-up 60 s later.
  EXPECT_TRUE(delivery.helperPending());
  advance(60'000);
  EXPECT_EQ(core->count("forget"), 2);
}

TEST_F(DeliveryTest, ARoundWithWorkLeftInTheBackgroundSchedulesNoFollowUp) {
  core->modeNow = DeliveryMode::helper;
  core->syncAnswer = {3, true, true};
  core->forgetsQueued = 1;
  core->refused = true;
  auto round = delivery.helperRound();
  ASSERT_TRUE(round.done());
  EXPECT_EQ(round.get(), 3);
  EXPECT_EQ(core->count("forget"), 0);  // the relay was spoken to in this round
  EXPECT_TRUE(delivery.helperRefused());
  EXPECT_EQ(core->notified, 1);
  EXPECT_FALSE(delivery.helperPending());
  // A linked computer does nothing at all.
  core->linked = true;
  core->calls.clear();
  EXPECT_EQ(delivery.helperRound().get(), 0);
  EXPECT_TRUE(core->calls.empty());
}

}  // namespace
}  // namespace velmo::messaging::delivery::test
