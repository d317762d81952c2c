// Helper delivery's part of the application state at boot: on the desktop the
// helper channels have no answer, so the stored state is read and everything
// else stays as it was; a chosen helper app that has gone falls back to
// check-ins and stops its registrations.
#include "core_fixture.h"

namespace coretest {

class HelperStateTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    fakes().loadDeliveryMode = [this] { return rt::ready(mode); };
    fakes().saveDeliveryMode = [this](DeliveryMode m) {
      saved.push_back(m);
      return rt::ready();
    };
  }
  void put(const std::string& key, const std::string& value) {
    auto p = rt::waitFor(rt::Preferences::instance());
    rt::waitFor(p->setString(key, value));
  }
  std::optional<std::string> stored(const std::string& key) {
    auto p = rt::waitFor(rt::Preferences::instance());
    return p->getString(key);
  }

  DeliveryMode mode = DeliveryMode::always;
  std::vector<DeliveryMode> saved;
};

TEST_F(HelperStateTest, OnTheDesktopTheStoredStateIsReadAndNothingElseMoves) {
  // The helper and push channels get an empty reply, as the desktop's answers give them.
  const std::string now = std::to_string(clock->nowMs());
  struct Case {
    DeliveryMode mode;
    std::string relay, gone;
    bool knocks, saidNo, offered;
  } cases[] = {
      {DeliveryMode::always, "", "", false, false, false},
      {DeliveryMode::helper, "no@" + now, "said:gone:org.example.push", false, true, true},
      {DeliveryMode::google, "yes@" + now, "", true, false, true},
  };
  for (const auto& c : cases) {
    app = std::make_unique<AppState>(ports());
    mode = c.mode;
    put("helper_relay_knocks", c.relay);
    put("helper_gone", c.gone);
    // Three refusals in a row of one registration.
    put("helper_synced", R"({"s3":["!refused:3:https://push.example/e",1,2]})");
    int notified = 0;
    auto h = rt::listen(*app, [&] { ++notified; });
    finish(app->boot());
    settle();
    ASSERT_TRUE(app->booted);
    const auto& d = app->delivery;
    EXPECT_EQ(d.helperRelayKnocks, c.knocks);
    EXPECT_EQ(d.helperRelaySaidNo, c.saidNo);
    EXPECT_TRUE(d.helperRefusedLasting);
    EXPECT_EQ(d.helperGone, c.gone);
    EXPECT_FALSE(d.helperAppName);
    EXPECT_EQ(app->deliveryMode, c.mode);  // no helper is chosen, so nothing falls back
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(stored("helper_gone"), std::optional<std::string>(c.gone));
    EXPECT_EQ(d.helperOffered(), c.offered);
    // The platform push serves the helper in mode google only.
    EXPECT_EQ(app->helper().push == &googlePush(), c.mode == DeliveryMode::google);
    EXPECT_GE(notified, 1);
  }
  // A linked computer is never offered a helper.
  fakes().linkedDevice = [] { return true; };
  EXPECT_FALSE(app->delivery.helperOffered());
  // A sync pass without a helper app or knock calls answers nothing and registers nothing.
  auto pass = app->helper().sync();
  EXPECT_EQ(rt::waitFor(pass, std::chrono::seconds(30)), 0);  // the knock calls run on real workers
  EXPECT_FALSE(app->helper().registered);
  // The platform's sealer answers an error without a core.
  EXPECT_EQ(googlePush().seal("key", "token").rfind("error", 0), 0u);
}

TEST_F(HelperStateTest, AChosenHelperThatHasGoneFallsBackToCheckins) {
  std::vector<std::string> calls;
  answerChannel("wrem/helper", [&calls](const std::string& method, const codec::Value&) -> codec::Value {
    calls.push_back(method);
    if (method == "helperChosen") return codec::Value("org.example.push");
    if (method == "helperApps") return codec::Value(codec::List{});
    return codec::Value(nullptr);
  });
  mode = DeliveryMode::helper;
  put("helper_synced", R"({"grp":["https://push.example/e",5,9]})");
  finish(app->boot());
  settle();
  EXPECT_EQ(app->delivery.helperGone, "due:gone:org.example.push");
  EXPECT_EQ(stored("helper_gone"), std::optional<std::string>("due:gone:org.example.push"));
  EXPECT_EQ(app->deliveryMode, DeliveryMode::checkins);
  EXPECT_EQ(saved, std::vector<DeliveryMode>{DeliveryMode::checkins});
  // Leaving the helper mode stopped it: registrations became forgets, and the app was told.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "helperUnregister"), calls.end());
  EXPECT_FALSE(stored("helper_synced"));
  EXPECT_EQ(stored("helper_forget"), std::optional<std::string>(R"([{"i":"grp","w":5}])"));
}

}  // namespace coretest
