// The delivery status lines in English, the diagnostics getters with their
// quiet-container and shut-vault hiding, and the phone makers.
#include <gtest/gtest.h>

#include "messaging/delivery/brands.h"
#include "messaging/delivery/platform_queries.h"
#include "messaging/delivery/status.h"
#include "tests/messaging/delivery/delivery_kit.h"

namespace velmo::messaging::delivery::test {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;

TEST(DeliveryAgoLine, EnglishSteps) {
  struct Case {
    std::int64_t time;
    const char* want;
  };
  const Case cases[] = {
      {0, "not yet"},
      {-5, "not yet"},
      {kNow + 1, "not yet"},
      {kNow - 59'000, "just now"},
      {kNow - kMinute, "1 min ago"},
      {kNow - 59 * kMinute, "59 min ago"},
      {kNow - kHour, "1 hour ago"},
      {kNow - 23 * kHour, "23 hours ago"},
      {kNow - 24 * kHour, "yesterday"},
      {kNow - 47 * kHour, "yesterday"},
      {kNow - 48 * kHour, "2 days ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(agoLine(c.time, kNow), c.want) << kNow - c.time;
}

TEST(DeliveryStatusLine, EnglishLinesOfEachMode) {
  const std::int64_t check = kNow - 5 * kMinute;
  struct Case {
    const char* what;
    bool connected;
    bool starting;
    std::optional<std::string> helper;
    std::int64_t lastCheck;
    std::int64_t lastWake;
    DeliveryMode mode;
    std::optional<std::string> page;
    DeliveryStatus want;
  };
  const Case cases[] = {
      {"helper, no name, no wake", true, false, "", 0, 0, DeliveryMode::helper, std::nullopt,
       {"Woken by a helper app · no wake-up yet", false}},
      {"helper with a name and a wake", true, false, "Pusher", 0, check, DeliveryMode::helper, std::nullopt,
       {"Woken by Pusher · last wake-up 5 min ago", false}},
      {"google", false, false, std::nullopt, 0, 0, DeliveryMode::google, std::nullopt,
       {"Woken by Google · no wake-up yet", false}},
      {"check-ins, connected, none yet", true, false, std::nullopt, 0, 0, DeliveryMode::checkins, std::nullopt,
       {"Connected now · no check-in yet", true}},
      {"check-ins, connected", true, false, std::nullopt, check, 0, DeliveryMode::checkins, std::nullopt,
       {"Connected now · last check-in 5 min ago", true}},
      {"check-ins with the page's text", false, true, std::nullopt, check, 0, DeliveryMode::checkins,
       "Tor off", {"Tor off · last check-in 5 min ago", false}},
      {"check-ins, starting", false, true, std::nullopt, 0, 0, DeliveryMode::checkins, std::nullopt,
       {"Connecting · no check-in yet", false}},
      {"check-ins, down", false, false, std::nullopt, check, 0, DeliveryMode::checkins, std::nullopt,
       {"Last checked 5 min ago", false}},
      {"check-ins, down, never", false, false, std::nullopt, 0, 0, DeliveryMode::checkins, std::nullopt,
       {"No check-in yet", false}},
      {"always, connected", true, false, std::nullopt, 0, 0, DeliveryMode::always, std::nullopt,
       {"Connected now · messages arrive as they are sent", true}},
      {"always with the page's text", false, true, std::nullopt, 0, 0, DeliveryMode::always, "Offline",
       {"Offline", false}},
      {"always, starting", false, true, std::nullopt, 0, 0, DeliveryMode::always, std::nullopt,
       {"Connecting", false}},
      {"always, down", false, false, std::nullopt, 0, 0, DeliveryMode::always, std::nullopt,
       {"Not connected", false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deliveryStatus(c.connected, c.starting, c.helper, c.lastCheck, c.lastWake, c.mode, kNow, c.page), c.want)
        << c.what;
  }
  EXPECT_EQ(deliveryModeName(DeliveryMode::always), "Always on");
  EXPECT_EQ(deliveryModeName(DeliveryMode::checkins), "Check-ins");
  EXPECT_EQ(deliveryModeName(DeliveryMode::helper), "Through a helper app");
  EXPECT_EQ(deliveryModeName(DeliveryMode::google), "Google push");
}

TEST(DeliveryCheckInLine, StoredRecordsAndPlainTexts) {
  struct Case {
    std::string stored;
    std::string line;
    bool ok;
  };
  const Case cases[] = {
      {"checked at noon", "checked at noon", false},
      {"ok from an old build", "ok from an old build", true},
      {R"({"how":"late","secs":100,"why":"job"})", "Started, 100s, by job", false},
      {R"({"how":"ok","secs":12,"why":"push"})", "OK, 12s, by push", true},
      {R"({"how":"ok_capped","secs":122,"why":"job"})", "OK, capped, 122s, by job", true},
      {R"({"how":"ok_norelay","secs":3,"why":"push"})", "OK, no relay began, 3s, by push", true},
      {R"({"how":"norelay","secs":47,"why":"job"})", "No relay reached, 47s, by job", false},
      {R"({"how":"nowake","secs":90,"why":"job"})", "Tor would not wake, 90s, by job", false},
      {R"({"how":"notready","secs":80,"why":"job"})", "Tor not ready in 75s, 80s, by job", false},
      {R"({"secs":1})", "Started, 1s, by job", false},
      {"{broken", "{broken", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkInLine(c.stored), c.line) << c.stored;
    EXPECT_EQ(checkInOk(c.stored), c.ok) << c.stored;
  }
}

TEST(DeliveryCatchupLine, RelaysWithAndWithoutDetails) {
  struct Case {
    std::string stored;
    std::string line;
    bool dropped;
  };
  const Case cases[] = {
      {R"([{"host":"a.example","ms":4000,"subs":1}])", "a.example 4.0s", false},
      {R"([{"host":"a.example","ms":6000,"connect_ms":1500,"pages":1,"events":3,"subs":1}])",
       "a.example 6.0s (connect 1.5s, 1 page, 3 events)", false},
      {R"([{"host":"b.example","ms":2500,"dropped":true,"held":2,"subs":3,"connect_ms":0,"pages":2,"events":1,)"
       R"("long":true}])",
       "b.example 2.5s dropped long window (2 of 3, connect 0.0s, 2 pages, 1 event)", true},
      {R"([{"host":"a","ms":7000,"subs":2},{"host":"b","ms":100}])",
       "a 7.0s (1 of 2, connect 0.0s, 0 pages, 0 events) · b 0.1s", false},
      {"relay b dropped its catch-up", "relay b dropped its catch-up", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catchupLine(c.stored), c.line) << c.stored;
    EXPECT_EQ(catchupDropped(c.stored), c.dropped) << c.stored;
  }
}

TEST_F(DeliveryTest, TheQuietContainerShowsOnlyWhatCameAfterItWasEntered) {
  auto& r = delivery.recordForTests();
  r.gapList = {std::to_string(now() - 10 * kMinute) + "-" + std::to_string(now() - 5 * kMinute)};
  r.jobCount = 4;
  r.drainAt = now() - kMinute;
  r.beatAt = now() - kMinute;
  r.lastCheckHow = R"({"how":"ok"})";
  r.lastCheckTriedAt = now() - kMinute;
  r.lastCheckRelays = "[]";
  core->inQuiet = true;
  // Before entering it was ever noted, nothing shows.
  EXPECT_EQ(delivery.jobRuns(), 0);
  EXPECT_TRUE(delivery.gaps().empty());
  EXPECT_EQ(delivery.lastListenAt(), 0);

  delivery.enteredQuiet();
  const std::int64_t entered = now();
  advance(10 * kMinute);
  delivery.noteJobRun();
  delivery.recordForTests().gapList.push_back(std::to_string(entered + kMinute) + "-" + std::to_string(now()));
  EXPECT_EQ(delivery.jobRuns(), 1);
  EXPECT_EQ(delivery.gaps(), (std::vector<std::string>{delivery.record().gapList.back()}));
  EXPECT_EQ(delivery.lastDrainAt(), 0);
  EXPECT_EQ(delivery.lastCheckHow(), "");
  EXPECT_EQ(delivery.lastCheckRelays(), "");
  EXPECT_EQ(delivery.lastJobAt(), now());

  core->inQuiet = false;
  EXPECT_EQ(delivery.jobRuns(), 5);
  EXPECT_EQ(delivery.gaps().size(), 2u);
  EXPECT_EQ(delivery.lastCheckHow(), R"({"how":"ok"})");
  EXPECT_EQ(delivery.shownTraffic({{"sub_count", 3}}, {}), (DeliveryState::Traffic{-1, -1, 3}));
}

TEST_F(DeliveryTest, WithTheVaultShutASealedArrivalDoesNotShowAsTheLastOne) {
  core->vaultIsOpen = false;
  delivery.noteDrain();
  const std::int64_t drained = now();
  advance(30'000);
  delivery.noteSealed();  // an arrival for a hidden chat, 30 s after the last visible one
  advance(5'000);
  const nlohmann::json state = {{"lastEvRecv", (now() - 5'000) / 1'000},
                                {"secs_since_recv", 5},
                                {"secs_since_send", 9},
                                {"sub_count", 4},
                                {"subs", {"k1", "k2", "k3", "k4"}}};
  EXPECT_EQ(delivery.shownRelayIn(state), drained / 1'000);
  EXPECT_EQ(delivery.shownTraffic(state, {"k2", "k9"}), (DeliveryState::Traffic{35, 9, 3}));
  nlohmann::json noList = state;
  noList["subs"] = "k2";
  EXPECT_EQ(delivery.shownTraffic(noList, {"k2", "k9"}).subs, 2);
  core->vaultIsOpen = true;
  EXPECT_EQ(delivery.shownRelayIn(state), (now() - 5'000) / 1'000);
  EXPECT_EQ(delivery.shownTraffic(state, {"k2"}), (DeliveryState::Traffic{5, 9, 4}));
  core->inQuiet = true;
  EXPECT_EQ(delivery.shownRelayIn(state), 0);
}

TEST(DeliveryBrandOf, MakerWords) {
  struct Case {
    const char* manufacturer;
    const char* brand;
    PhoneBrand want;
  };
  const Case cases[] = {
      {"Xiaomi ", "", PhoneBrand::xiaomi},
      {"Anything", "POCO", PhoneBrand::xiaomi},
      {"Xiaomi Communications", "", PhoneBrand::other},  // the comparison is exact
      {"oppo", "realme", PhoneBrand::oppo},
      {"realme", "", PhoneBrand::oppo},
      {"HONOR", "", PhoneBrand::huawei},
      {"samsung", "redmi", PhoneBrand::xiaomi},  // makers are tried in order, each by both words
      {"OnePlus", "oppo", PhoneBrand::oneplus},
      {"vivo", "", PhoneBrand::vivo},
      {"", "iqoo", PhoneBrand::vivo},
      {"\tsamsung\n", "", PhoneBrand::samsung},
      {"", "", PhoneBrand::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(brandOf(c.manufacturer, c.brand), c.want) << c.manufacturer << "/" << c.brand;
  }
  EXPECT_EQ(brandName(PhoneBrand::oneplus), "oneplus");
  ASSERT_TRUE(brandGuide(PhoneBrand::xiaomi));
  EXPECT_EQ(brandGuide(PhoneBrand::xiaomi)->steps.size(), 3u);
  EXPECT_TRUE(brandGuide(PhoneBrand::xiaomi)->after);
  EXPECT_TRUE(brandGuide(PhoneBrand::samsung)->steps.empty());
  EXPECT_FALSE(brandGuide(PhoneBrand::other));
}

TEST(DeliveryPhoneBrand, TheDesktopPlatformHasNoMakerSoNoGuide) {
  const rt::MethodChannel platform("wrem/platform");
  rt::messenger().setAnswer("wrem/platform", nullptr);  // nothing answers "phoneMaker"
  auto finding = makerGuide(platform);
  ASSERT_TRUE(finding.done());
  EXPECT_FALSE(finding.get());
  rt::messenger().setAnswer("wrem/platform", rt::MethodChannel::answerer([](const codec::MethodCall& c) {
                              codec::Map m;
                              if (c.method == "phoneMaker") m.emplace_back("manufacturer", codec::Value("Redmi"));
                              return rt::ready(codec::Value(std::move(m)));
                            }));
  EXPECT_EQ(phoneBrand(platform).get(), PhoneBrand::xiaomi);
  rt::messenger().setAnswer("wrem/platform", nullptr);
  EXPECT_FALSE(backgroundPromptRuns(true));
}

TEST(DeliveryPlatformQueries, AnswersAndFailures) {
  const rt::MethodChannel platform("wrem/platform");
  std::vector<std::string> asked;
  rt::messenger().setAnswer("wrem/platform", rt::MethodChannel::answerer([&asked](const codec::MethodCall& c) {
                              asked.push_back(c.method);
                              if (c.method == "lastExit") {
                                codec::Map m;
                                m.push_back({codec::Value("reason"), codec::Value("killed")});
                                m.push_back({codec::Value(std::int64_t(7)), codec::Value(true)});
                                return rt::ready(codec::Value(std::move(m)));
                              }
                              if (c.method == "processUptimeMs") return rt::ready(codec::Value(std::int64_t(2500)));
                              return rt::ready(codec::Value(true));
                            }));
  const auto exit = lastExit(platform, false).get();
  ASSERT_TRUE(exit);
  ASSERT_EQ(exit->size(), 2u);
  EXPECT_EQ((*exit)[0].first, "reason");
  EXPECT_EQ((*exit)[1].first, "7");
  EXPECT_FALSE(lastExit(platform, true).get());  // the quiet container never asks
  EXPECT_EQ(asked, (std::vector<std::string>{"lastExit"}));
  EXPECT_EQ(processUptimeMs(platform).get(), std::optional<std::int64_t>(2500));
  EXPECT_EQ(isBatteryExempt(platform).get(), std::optional<bool>(true));
  rt::messenger().setAnswer("wrem/platform", nullptr);
  EXPECT_FALSE(lastExit(platform, false).get());
  EXPECT_FALSE(processUptimeMs(platform).get());
  EXPECT_FALSE(isBatteryExempt(platform).get());
}

}  // namespace
}  // namespace velmo::messaging::delivery::test
