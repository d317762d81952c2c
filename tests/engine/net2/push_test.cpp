// Push endpoints: the helper app's and the platform provider's channel calls
// against in-process answers on a messenger of the test's own, the desktop
// where nobody serves either channel, the sealed endpoints kept in
// preferences, and the removal of an older push mode's settings.
#include "engine/push.h"

#include <sodium.h>

#include "engine/tor_web.h"
#include "runtime/stores.h"
#include "tests/engine/net2/net2_fixture.h"

namespace velmo::engine::net2test {
namespace {

struct Host {
  rt::Messenger m;
  std::vector<std::pair<std::string, codec::Value>> calls;
  std::function<codec::Value(const std::string&, const codec::Value&)> reply;
  void serve(const std::string& channel) {
    m.setAnswer(channel, rt::MethodChannel::answerer([this](const codec::MethodCall& c) -> rt::Task<codec::Value> {
      calls.push_back({c.method, c.arguments});
      return rt::ready(reply ? reply(c.method, c.arguments) : codec::Value());
    }));
  }
};

class Push : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<rt::MemoryPreferencesStore>();
    rt::Preferences::installStore(store_);
    setServiceBasesForTesting("http://relay.test", std::nullopt);
  }
  void TearDown() override {
    setServiceBasesForTesting(std::nullopt, std::nullopt);
    rt::Preferences::installStore(nullptr);
  }
  template <class T>
  auto run(rt::Task<T> t) {
    return rt::waitFor(t, 10s);
  }
  rt::Preferences& prefs() { return *run(rt::Preferences::instance()); }
  std::shared_ptr<rt::MemoryPreferencesStore> store_;
};

std::string sealedFor(const std::string& token) {
  std::string m = "velmo gpush:" + token;
  unsigned char h[32];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(m.data()), m.size());
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, h, 32);
  return hex;
}

TEST_F(Push, TheHelperAppRegistersSlotInstancesUnderTheirLabelsAndCountsTrueAnswers) {
  Host host;
  host.serve("wrem/helper");
  host.reply = [](const std::string& method, const codec::Value& a) -> codec::Value {
    if (method == "helperRegister") return codec::Value(a.text("instance") != "velmo-20.1");
    return {};
  };
  HelperPush helper("wrem/helper", &host.m);
  EXPECT_EQ(run(helper.register_("org.push", {"velmo-3.0", "velmo-20.1", "velmo-15.7"})), 2);
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].second.text("label"), "Velmo 4/16");
  EXPECT_EQ(host.calls[0].second.text("package"), "org.push");
  EXPECT_EQ(host.calls[1].second.text("label"), "Velmo");  // slot 20 is no slot instance
  EXPECT_EQ(host.calls[2].second.text("label"), "Velmo 16/16");
  EXPECT_EQ(HelperPush::labelOf("velmo-3"), "Velmo");
}

TEST_F(Push, TheHelperAppsAnswersAreReadStrictly) {
  Host host;
  host.serve("wrem/helper");
  host.reply = [](const std::string& method, const codec::Value&) -> codec::Value {
    if (method == "helperApps")
      return codec::List{codec::mapOf({{"package", std::int32_t(5)}, {"name", "Numbered"}}),
                         codec::mapOf({{"package", "org.a"}}), codec::Value("org.b"),
                         codec::mapOf({{"package", "org.c"}, {"name", "C"}})};
    if (method == "helperKnocked") return codec::List{codec::Value("velmo-1.0"), codec::Value(std::int32_t(3))};
    if (method == "helperEndpoints")
      return codec::Map{{codec::Value("velmo-0.0"), codec::Value("https://push/x")},
                        {codec::Value("velmo-1.0"), codec::Value(std::int32_t(1))}};
    if (method == "helperChosen") return codec::Value("org.a");
    if (method == "helperKnockAgain") return codec::Value(true);
    return {};
  };
  HelperPush helper("wrem/helper", &host.m);
  EXPECT_EQ(run(helper.apps()), (std::vector<HelperApp>{{"org.a", ""}, {"org.c", "C"}}));
  EXPECT_EQ(run(helper.knocked()), (std::set<std::string>{"velmo-1.0"}));
  EXPECT_EQ(run(helper.endpoints()), (std::map<std::string, std::string>{{"velmo-0.0", "https://push/x"}}));
  EXPECT_EQ(run(helper.chosen()), "org.a");
  EXPECT_TRUE(run(helper.knockAgain()));
  run(helper.unregisterOne("velmo-2.0"));
  EXPECT_EQ(host.calls.back().first, "helperUnregisterOne");
  EXPECT_EQ(host.calls.back().second.text("instance"), "velmo-2.0");
}

TEST_F(Push, OnTheDesktopNobodyServesEitherChannelAndEverythingIsNeutral) {
  rt::Messenger desk;
  HelperPush helper("wrem/helper", &desk);
  GooglePush google(&desk);
  google.seal = [](const std::string&, const std::string&) { return std::string("sealed"); };
  EXPECT_EQ(run(helper.register_("org.push", {"velmo-0.0"})), 0);
  EXPECT_EQ(run(helper.knocked()), std::nullopt);
  EXPECT_TRUE(run(helper.apps()).empty());
  EXPECT_EQ(run(helper.chosen()), std::nullopt);
  EXPECT_TRUE(run(helper.endpoints()).empty());
  EXPECT_FALSE(run(helper.knockAgain()));
  run(helper.unregister());
  EXPECT_FALSE(run(google.present()));
  EXPECT_TRUE(run(google.apps()).empty());
  EXPECT_EQ(run(google.chosen()), std::nullopt);
  EXPECT_TRUE(run(google.endpoints()).empty());
  EXPECT_EQ(run(google.register_("google", {"velmo-0.0"})), 0);  // no token
  EXPECT_EQ(prefs().getBool("gpush_on"), true);
  EXPECT_FALSE(prefs().containsKey("gpush_endpoints"));
  EXPECT_EQ(run(google.knocked()), std::nullopt);
  helper.listen();  // installs a handler without a host
}

TEST_F(Push, IncomingEndpointCallsTellTheChangeCallback) {
  Host host;
  HelperPush helper("wrem/helper", &host.m);
  int changes = 0;
  helper.onChange = [&] { ++changes; };
  helper.listen();
  for (const char* method : {"endpoint", "unregistered", "failed", "other"}) {
    auto reply = run(host.m.deliver("wrem/helper", codec::encodeMethodCall({method, codec::mapOf({{"reason", "x"}})})));
    EXPECT_TRUE(reply.has_value()) << method;
  }
  EXPECT_EQ(changes, 2);
  helper.onChange = nullptr;
  run(host.m.deliver("wrem/helper", codec::encodeMethodCall({"endpoint", codec::Value()})));
}

TEST(PushToken, TwentyToThreeHundredOfTheTokenAlphabet) {
  EXPECT_TRUE(GooglePush::tokenOK(std::string(20, 'a')));
  EXPECT_TRUE(GooglePush::tokenOK(std::string(300, 'Z')));
  EXPECT_TRUE(GooglePush::tokenOK("abc:DEF_ghi-0123456789"));
  EXPECT_FALSE(GooglePush::tokenOK(std::string(19, 'a')));
  EXPECT_FALSE(GooglePush::tokenOK(std::string(301, 'a')));
  EXPECT_FALSE(GooglePush::tokenOK(std::string(20, 'a') + "."));
  EXPECT_FALSE(GooglePush::tokenOK(std::string(20, 'a') + "/"));
  EXPECT_FALSE(GooglePush::tokenOK(std::string(20, 'a') + "\xc3\xa9"));
}

TEST_F(Push, ASealGoesIntoThePathOnlyInTheUrlSafeAlphabetAndAtMost512Characters) {
  const std::string base = "http://relay.test/push/";  // 23 characters
  EXPECT_EQ(GooglePush::endpointOfSealed("AbC-_9"), base + "AbC-_9");
  EXPECT_EQ(GooglePush::endpointOfSealed(std::string(512 - 23, 'x')), base + std::string(489, 'x'));
  EXPECT_EQ(GooglePush::endpointOfSealed(std::string(513 - 23, 'x')), std::nullopt);
  for (const char* bad : {"", "error: no engine", "a/b", "a%2e", "a?b=c", "a b", "..", "a#b", "a+b="})
    EXPECT_EQ(GooglePush::endpointOfSealed(bad), std::nullopt) << bad;
  EXPECT_EQ(std::string(GooglePush::relayKey()).size(), 43u);
}

TEST_F(Push, ThePlatformProviderSealsEachInstanceAndReusesSealsWhileTheTokenHolds) {
  Host host;
  host.serve("wrem/gpush");
  std::string token(40, 't');
  host.reply = [&](const std::string& method, const codec::Value&) -> codec::Value {
    if (method == "present") return codec::Value(true);
    if (method == "on" || method == "token") return codec::Value(token);
    return {};
  };
  GooglePush google(&host.m);
  int seals = 0;
  std::vector<std::string> keys;
  google.seal = [&](const std::string& key, const std::string& t) {
    keys.push_back(key);
    ++seals;
    if (seals == 2) return std::string("bad/seal");  // the second instance gets no endpoint
    return "s" + std::to_string(seals) + "_" + t.substr(0, 2);
  };
  EXPECT_EQ(run(google.apps()), (std::vector<HelperApp>{{"google", "Google"}}));
  EXPECT_EQ(run(google.register_("google", {"velmo-0.0", "velmo-1.0", "velmo-2.0"})), 2);
  EXPECT_EQ(keys, std::vector<std::string>(3, GooglePush::relayKey()));
  EXPECT_EQ(run(google.chosen()), "google");
  EXPECT_EQ(prefs().getString("gpush_sealed_for"), sealedFor(token));
  auto first = run(google.endpoints());
  EXPECT_EQ(first, (std::map<std::string, std::string>{{"velmo-0.0", "http://relay.test/push/s1_tt"},
                                                        {"velmo-2.0", "http://relay.test/push/s3_tt"}}));
  EXPECT_EQ(seals, 3);  // unchanged token: nothing sealed again

  // Another registration adds its instance and keeps the others.
  EXPECT_EQ(run(google.register_("google", {"velmo-1.1"})), 1);
  EXPECT_EQ(seals, 4);
  EXPECT_EQ(run(google.endpoints()).size(), 3u);

  // A new token: every instance is sealed afresh.
  token = std::string(30, 'n');
  auto fresh = run(google.endpoints());
  EXPECT_EQ(seals, 7);
  EXPECT_EQ(fresh.at("velmo-0.0").substr(0, 25), "http://relay.test/push/s5");
  EXPECT_EQ(prefs().getString("gpush_sealed_for"), sealedFor(token));

  // A token that fails the check answers the kept endpoints as they are.
  token = "short";
  EXPECT_EQ(run(google.endpoints()), fresh);
  EXPECT_EQ(seals, 7);

  run(google.unregisterOne("velmo-0.0"));
  EXPECT_FALSE(run(google.endpoints()).count("velmo-0.0"));
  run(google.unregister());
  for (const char* k : {"gpush_on", "gpush_endpoints", "gpush_sealed_for"}) EXPECT_FALSE(prefs().containsKey(k)) << k;
  EXPECT_EQ(host.calls.back().first, "off");
  EXPECT_TRUE(run(google.endpoints()).empty());
}

TEST_F(Push, WithoutASealFunctionNoEndpointIsMade) {
  Host host;
  host.serve("wrem/gpush");
  host.reply = [](const std::string&, const codec::Value&) { return codec::Value(std::string(25, 'k')); };
  GooglePush google(&host.m);
  EXPECT_EQ(run(google.register_("google", {"velmo-0.0"})), 0);
  EXPECT_EQ(prefs().getString("gpush_endpoints"), "{}");
}

TEST_F(Push, ForgettingTheOlderPushModeRemovesOnlyItsKeys) {
  auto& p = prefs();
  for (const char* k : {"ntfy_topic", "ntfy_server", "push_mode", "ntfy_peer_endpoint_", "ntfy_peer_endpoint_abc",
                        "ntfy_topic_long", "gpush_on", "my_ntfy_topic"})
    run(p.setString(k, "v"));
  run(forgetNtfy());
  EXPECT_EQ(p.keys(), (std::vector<std::string>{"gpush_on", "my_ntfy_topic", "ntfy_topic_long"}));
  EXPECT_EQ(store_->raw().size(), 3u);
}

using PushSeal = Net2Core;

TEST_F(PushSeal, TheEngineSealsThroughTheCoreAndAnOlderCoreAnswersNoEngine) {
  {
    WremEngine e;
    core_.answer("WremPushSeal", "SEALED_token-1");
    EXPECT_EQ(pushSeal(e, "key43", "tok"), "SEALED_token-1");
    EXPECT_EQ(core_.lastArgs("WremPushSeal"), "key43|tok");
    EXPECT_EQ(core_.live(), 0);
  }
  forgetEngineForTesting();
  FakeNet2 bare("fake_net2_wrem_bare.so");
  bare.reset();
  setWremLibraryForTesting(bare.handle());
  {
    WremEngine e;
    EXPECT_EQ(pushSeal(e, "key43", "tok"), "error: no engine");
  }
  setWremLibraryForTesting(core_.handle());
}

}  // namespace
}  // namespace velmo::engine::net2test
