// The heartbeat record, the job channel's drain and the last-run verdict.
#include <gtest/gtest.h>

#include "tests/messaging/delivery/delivery_kit.h"

namespace velmo::messaging::delivery::test {
namespace {

constexpr std::int64_t kMin = 60'000;

TEST_F(DeliveryTest, AStoredBeatSixMinutesOldMakesOneGapWrittenAtOnce) {
  const std::int64_t old = now() - 6 * kMin;
  store(kListenKey, old);
  ASSERT_TRUE(delivery.loadHeartbeat().done());
  delivery.beat();
  EXPECT_EQ(delivery.record().gapList, (std::vector<std::string>{std::to_string(old) + "-" + std::to_string(now())}));
  EXPECT_EQ(preferences().getStringList(kGapsKey), delivery.record().gapList);
  EXPECT_EQ(core->traces, (std::vector<std::string>{"heartbeat: gap of 6m"}));

  // A beat four minutes later is no gap.
  advance(4 * kMin);
  delivery.beat();
  EXPECT_EQ(delivery.record().gapList.size(), 1u);
}

TEST_F(DeliveryTest, BeatsReachThePreferencesAtMostOnceAMinute) {
  delivery.beat();
  EXPECT_EQ(writesOf(kListenKey), 1);
  for (int i = 0; i < 59; ++i) {
    advance(1'000);
    delivery.beat();
  }
  EXPECT_EQ(writesOf(kListenKey), 1);
  advance(1'001);
  delivery.beat();
  EXPECT_EQ(writesOf(kListenKey), 2);
  EXPECT_EQ(preferences().getInt(kListenKey), std::optional<std::int64_t>(now()));
}

TEST_F(DeliveryTest, TheGapListKeepsTheNewestTwentyFour) {
  std::vector<std::string> stored;
  for (int i = 0; i < 24; ++i) stored.push_back(std::to_string(i) + "-" + std::to_string(i + 1));
  store(kGapsKey, stored);
  store(kListenKey, now() - 10 * kMin);
  ASSERT_TRUE(delivery.loadHeartbeat().done());
  delivery.beat();
  const auto& gaps = delivery.record().gapList;
  ASSERT_EQ(gaps.size(), 24u);
  EXPECT_EQ(gaps.front(), "1-2");
  EXPECT_EQ(gaps.back(), std::to_string(now() - 10 * kMin) + "-" + std::to_string(now()));
}

TEST_F(DeliveryTest, AwakeSinceStartsAgainAfterTenSecondsWithoutABeat) {
  delivery.beat();
  const std::int64_t first = now();
  advance(10'000);
  delivery.beat();
  EXPECT_EQ(delivery.record().awakeSince, first);
  advance(10'001);
  delivery.beat();
  EXPECT_EQ(delivery.record().awakeSince, now());
}

TEST_F(DeliveryTest, JobRunsAndDrainsAreRecordedAndClearingKeepsListenAndDrain) {
  delivery.beat();
  delivery.noteDrain();
  const std::int64_t drainAt = now();
  advance(1'000);
  delivery.noteJobRun();
  delivery.noteJobRun();
  EXPECT_EQ(preferences().getInt(kJobsKey), std::optional<std::int64_t>(2));
  EXPECT_EQ(preferences().getInt(kJobAtKey), std::optional<std::int64_t>(now()));
  delivery.recordForTests().gapList = {"1-2"};
  ASSERT_TRUE(delivery.clearHeartbeatHistory().done());
  EXPECT_EQ(preferences().getInt(kJobsKey), std::optional<std::int64_t>(0));
  EXPECT_EQ(preferences().getStringList(kGapsKey), std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  EXPECT_EQ(preferences().getInt(kDrainKey), std::optional<std::int64_t>(drainAt));
  EXPECT_EQ(delivery.record().beatAt, drainAt);
}

TEST(DeliveryJudgeRestart, Verdicts) {
  constexpr std::int64_t now = 10'000'000'000;
  constexpr std::int64_t day = 86'400'000;
  const std::int64_t beat31 = now - 31 * kMin;
  struct Case {
    const char* what;
    std::int64_t booted;
    std::vector<std::int64_t> kills;
    std::int64_t lastBeat;
    DeliveryMode mode;
    bool shown;
    bool desktop;
    RestartVerdict want;
  };
  const Case cases[] = {
      {"a beat 31 min old, booted before it", beat31 - 1, {}, beat31, DeliveryMode::always, false, false,
       {true, {now}, false}},
      {"the device restarted after the beat", beat31 + 1, {}, beat31, DeliveryMode::always, false, false,
       {false, {}, false}},
      {"a beat 29 min old", 0, {}, now - 29 * kMin, DeliveryMode::always, false, false, {false, {}, false}},
      {"no beat ever", 0, {}, 0, DeliveryMode::always, false, false, {false, {}, false}},
      {"mode check-ins", 0, {}, beat31, DeliveryMode::checkins, false, false, {false, {}, false}},
      {"the desktop", 0, {now - 1000, now - 2000}, beat31, DeliveryMode::always, false, true,
       {false, {now - 1000, now - 2000}, false}},
      {"two kills today and a new one", 0, {now - 2 * kMin, now - 3 * kMin}, beat31, DeliveryMode::always, false,
       false, {true, {now - 2 * kMin, now - 3 * kMin, now}, true}},
      {"the nudge was answered", 0, {now - 2 * kMin, now - 3 * kMin}, beat31, DeliveryMode::always, true, false,
       {true, {now - 2 * kMin, now - 3 * kMin, now}, false}},
      {"old, future and zero kills are dropped", 0, {now - day, now - day + 1, now + 5, 0, -3}, beat31,
       DeliveryMode::always, false, false, {true, {now - day + 1, now}, false}},
      {"three kept kills without a new one", beat31 + 1, {now - 1, now - 2, now - 3}, beat31, DeliveryMode::always,
       false, false, {false, {now - 1, now - 2, now - 3}, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judgeRestart(c.booted, c.kills, c.lastBeat, c.mode, now, c.shown, c.desktop), c.want) << c.what;
  }
}

TEST_F(DeliveryTest, TheLastRunVerdictStoresKillsAndAlwaysStartsTheHeartbeat) {
  const std::int64_t beat = now() - 40 * kMin;
  store(kDeliveryBeatKey, beat);
  store(kKillsKey, std::vector<std::string>{std::to_string(now() - kMin), std::to_string(now() - 2 * kMin)});
  core->bootedAt = beat - 1;
  ASSERT_TRUE(delivery.judgeLastRun().done());
  EXPECT_EQ(preferences().getStringList(kKillsKey)->size(), 3u);
  EXPECT_EQ(core->traces.front(), "delivery: this phone stopped velmo, 3 today");
  EXPECT_TRUE(delivery.nudgeDue());
  core->inQuiet = true;
  EXPECT_FALSE(delivery.nudgeDue());
  core->inQuiet = false;
  // The fresh delivery beat is what the next start judges.
  EXPECT_EQ(preferences().getInt(kDeliveryBeatKey), std::optional<std::int64_t>(now()));
  ASSERT_TRUE(delivery.nudgeAnswered().done());
  EXPECT_FALSE(delivery.nudgeDue());
  EXPECT_EQ(preferences().getBool(kNudgeShownKey), std::optional<bool>(true));
}

TEST_F(DeliveryTest, AKillListThatIsNoNumberFailsTheJudgementButNotTheHeartbeat) {
  store(kDeliveryBeatKey, now() - 40 * kMin);
  store(kKillsKey, std::vector<std::string>{"12x"});
  delivery.recordForTests().nudgeDue = true;
  ASSERT_TRUE(delivery.judgeLastRun().done());
  ASSERT_EQ(core->traces.size(), 1u);
  EXPECT_EQ(core->traces[0].rfind("delivery: could not judge the last run: ", 0), 0u);
  EXPECT_EQ(preferences().getStringList(kKillsKey), std::optional<std::vector<std::string>>({"12x"}));
  EXPECT_TRUE(delivery.record().nudgeDue);
  EXPECT_TRUE(delivery.heartbeatRunning());
}

TEST_F(DeliveryTest, TheDeliveryBeatRunsEveryFiveMinutesInModeAlwaysOnly) {
  delivery.startHeartbeat();
  advance(300'000);
  EXPECT_EQ(writesOf(kDeliveryBeatKey), 2);
  core->wiping = true;  // after a wipe began the beat is no longer written
  advance(300'000);
  EXPECT_EQ(writesOf(kDeliveryBeatKey), 2);
  core->wiping = false;
  core->modeNow = DeliveryMode::checkins;
  delivery.startHeartbeat();
  EXPECT_FALSE(delivery.heartbeatRunning());
}

TEST_F(DeliveryTest, ADrainWhileListeningForMinutesAnswersAtOnceWithoutAKick) {
  for (int i = 0; i < 130; ++i) {
    delivery.beat();
    advance(1'000);
  }
  auto draining = delivery.drainNow(std::nullopt, true, "job");
  ASSERT_TRUE(draining.done());
  EXPECT_EQ(draining.get(), 0);
  EXPECT_EQ(core->count("kick"), 0);
}

TEST_F(DeliveryTest, ADrainInModeAlwaysKicksAndWatchesAtMostTwentySeconds) {
  auto draining = delivery.drainNow(std::nullopt, false, "push");
  EXPECT_EQ(core->count("kick"), 1);
  EXPECT_EQ(core->count("needRouteUp"), 1);
  advance(19'999);
  EXPECT_FALSE(draining.done());
  advance(1);
  ASSERT_TRUE(draining.done());
  EXPECT_EQ(draining.get(), 0);

  // Something that arrives stops the watch once four waits have passed.
  auto again = delivery.drainNow(std::nullopt, false, "job");
  advance(1'000);
  delivery.noteDrain();
  advance(3'000);
  ASSERT_TRUE(again.done());
  EXPECT_EQ(again.get(), 1);
}

TEST_F(DeliveryTest, APushDrainInTheBackgroundRunsACheckIn) {
  core->modeNow = DeliveryMode::checkins;
  core->asleep = true;
  auto draining = delivery.drainNow(0, false, "push");
  advance(200'000);
  ASSERT_TRUE(draining.done());
  const auto how = nlohmann::json::parse(delivery.record().lastCheckHow);
  EXPECT_EQ(how["why"], "push");
  EXPECT_EQ(core->count("WremTorResume"), 1);
}

}  // namespace
}  // namespace velmo::messaging::delivery::test
