// Screen-capture rules and the appearance preferences.
#include "core_fixture.h"

namespace coretest {

class CaptureTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    fakes().lockFacts = [this] { return lock; };
    fakes().listenLock = [this](std::function<void()> fn) {
      lockChanged = std::move(fn);
      return rt::Subscription([] {});
    };
    answerChannel("wrem/platform", [this](const std::string& m, const codec::Value& args) -> codec::Value {
      const bool on = args.get("on") && args.get("on")->asBool().value_or(false);
      if (failures > 0) {
        --failures;
        throw rt::PlatformError("failed");
      }
      sent.push_back(m + (on ? " on" : " off"));
      return nullptr;
    });
  }
  void moveLock() {
    if (lockChanged) lockChanged();
    settle();
  }
  LockFacts lock = [] {
    LockFacts f;
    f.loaded = true;
    return f;
  }();
  std::function<void()> lockChanged;
  std::vector<std::string> sent;
  int failures = 0;
};

TEST_F(CaptureTest, DecisionTable) {
  struct Case {
    const char* what;
    LockFacts lock;
    int forces;
    bool blockSetting;
    bool secure, hidden;
  };
  auto f = [](bool enabled, bool locked, bool vault = false, bool unreadable = false) {
    LockFacts l;
    l.loaded = true;
    l.enabled = enabled;
    l.locked = locked;
    l.inVault = vault;
    l.unreadable = unreadable;
    return l;
  };
  const std::vector<Case> cases = {
      {"lock on, unlocked", f(true, false), 0, false, false, true},
      {"lock on, locked", f(true, true), 0, false, true, true},
      {"no lock", f(false, false), 0, false, false, false},
      {"vault open", f(false, false, true), 0, false, true, false},
      {"unreadable and locked", f(false, true, false, true), 0, false, true, true},
      {"a viewer open", f(false, false), 1, false, true, false},
      {"the old setting", f(false, false), 0, true, true, false},
  };
  for (const auto& c : cases) {
    lock = c.lock;
    app->secureForces = c.forces;
    app->blockScreenshots = c.blockSetting;
    EXPECT_EQ(app->windowSecure(), c.secure) << c.what;
    EXPECT_EQ(app->recentsHidden(), c.hidden) << c.what;
  }
}

TEST_F(CaptureTest, OldAndroidWithTheLockOnIsAlwaysSecure) {
  lock.enabled = true;
  app->oldAndroid = true;
  EXPECT_TRUE(app->pinBlocksShots());
  EXPECT_TRUE(app->windowSecure());
  app->oldAndroid = false;
  EXPECT_FALSE(app->windowSecure());
  EXPECT_TRUE(app->recentsHidden());
  // The phone's SDK level decides "old": 32 is, 33 is not.
  for (auto [sdk, old] : {std::pair{32, true}, std::pair{33, false}, std::pair{0, false}}) {
    answerChannel("velmo/phone", [sdk = sdk](const std::string&, const codec::Value&) -> codec::Value {
      return std::int64_t(sdk);
    });
    app->lockSnapshot.reset();
    finish(app->loadScreenSecure());
    EXPECT_EQ(app->oldAndroid, old) << sdk;
  }
}

TEST_F(CaptureTest, ForcesCountUpAndDownButNeverBelowZero) {
  finish(app->loadScreenSecure());
  app->forceSecure(true);   // a viewer
  app->forceSecure(true);   // a PIN screen over it
  settle();
  app->forceSecure(false);  // the PIN screen closes
  settle();
  EXPECT_TRUE(app->windowSecure());
  app->forceSecure(false);  // the viewer closes
  app->forceSecure(false);  // an extra close
  settle();
  EXPECT_EQ(app->secureForces, 0);
  EXPECT_FALSE(app->windowSecure());
  EXPECT_EQ(sent, (std::vector<std::string>{"setSecure off", "setRecentsHidden off", "setSecure on",
                                            "setSecure off"}));
}

TEST_F(CaptureTest, NothingIsSentBeforeTheLockStateIsLoaded) {
  lock.loaded = false;
  finish(app->loadScreenSecure());
  app->forceSecure(true);
  settle();
  EXPECT_TRUE(sent.empty());
  lock.loaded = true;
  moveLock();
  EXPECT_EQ(sent, (std::vector<std::string>{"setSecure on", "setRecentsHidden off"}));
}

TEST_F(CaptureTest, OneFailedSendIsTriedAgainTwoLeaveTheValueUnsent) {
  failures = 1;
  finish(app->loadScreenSecure());
  EXPECT_EQ(app->appliedSecure, std::optional<bool>(false));
  TearDown();
  SetUp();
  failures = 2;
  finish(app->loadScreenSecure());
  EXPECT_FALSE(app->appliedSecure);
  EXPECT_EQ(app->appliedRecents, std::optional<bool>(false));
}

TEST_F(CaptureTest, ALockChangeAppliesAndNotifiesOnlyWhenTheLockWasSwitched) {
  finish(app->loadScreenSecure());
  int notified = 0;
  auto h = rt::listen(*app, [&] { ++notified; });
  lock.locked = true;  // locked without the lock enabled: counts for nothing
  moveLock();
  EXPECT_EQ(notified, 0);
  lock.enabled = true;
  moveLock();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(sent.back(), "setRecentsHidden on");
  moveLock();  // nothing changed
  EXPECT_EQ(notified, 1);
}

TEST_F(CaptureTest, TheShotsCardYesWithoutChatsKeepsTheSettingNoDeletesIt) {
  rt::waitFor(store->write("block_screenshots", rt::SecureString("true")));
  finish(app->loadScreenSecure());
  EXPECT_TRUE(app->blockScreenshots);
  EXPECT_TRUE(app->shotsCardDue());
  EXPECT_EQ(finish(app->answerShotsCard(true)), 0);
  EXPECT_TRUE(app->blockScreenshots);
  EXPECT_TRUE(finish(store->read("block_screenshots")).has_value());
  EXPECT_EQ(finish(app->answerShotsCard(false)), 0);
  EXPECT_FALSE(app->blockScreenshots);
  EXPECT_FALSE(app->shotsCardDue());
  EXPECT_FALSE(finish(store->read("block_screenshots")).has_value());
}

TEST_F(CaptureTest, TheShotsCardYesTurnsTheRulesOn) {
  app->blockScreenshots = true;
  fakes().shotsCanTurnOn = [] { return rt::ready(std::vector<std::string>{"a", "b"}); };
  fakes().turnShots = [this](std::string chat, bool on) {
    note("turn " + chat + (on ? " on" : " off"));
    return rt::ready();
  };
  EXPECT_EQ(finish(app->answerShotsCard(true)), 2);
  EXPECT_TRUE(saw("turn a on"));
  EXPECT_TRUE(saw("turn b on"));
  EXPECT_FALSE(app->blockScreenshots);
  fakes().quietContainer = [] { return true; };
  app->blockScreenshots = true;
  EXPECT_EQ(finish(app->answerShotsCard(false)), 0);
  EXPECT_TRUE(app->blockScreenshots);  // the decoy changes nothing
}

TEST_F(CaptureTest, AnUnreadableChatRuleDoesNotHideANotification) {
  fakes().chatShotsOf = [](std::string, std::string) { return rt::failedWith<bool>(std::runtime_error("db")); };
  EXPECT_FALSE(finish(app->_shotsBlock(kEverydayDb, "a")));
}

using AppearanceTest = CoreTest;

TEST_F(AppearanceTest, AccentNames) {
  EXPECT_EQ(accentByName(std::string("velvet")), WremAccent::velvet);
  EXPECT_EQ(accentByName(std::string("Velvet")), WremAccent::yellow);
  EXPECT_EQ(accentByName(std::string("pink")), WremAccent::yellow);
  EXPECT_EQ(accentByName(std::nullopt), WremAccent::yellow);
}

TEST_F(AppearanceTest, TheThemeLoadsFromTheStoredItems) {
  finish(loadThemePref());
  EXPECT_FALSE(palette().light);  // no item: dark
  rt::waitFor(store->write("theme_light", rt::SecureString("true")));
  rt::waitFor(store->write("theme_accent", rt::SecureString("lime")));
  finish(loadThemePref());
  EXPECT_TRUE(palette().light);
  EXPECT_EQ(palette().accent, WremAccent::lime);
}

TEST_F(AppearanceTest, TheCurrentAccentWritesNothingAndRaisesNothing) {
  int writes = 0;
  class CountingStore final : public rt::SecureStorage {
   public:
    explicit CountingStore(int* n) : n_(n) {}
    rt::Task<std::optional<rt::SecureString>> read(std::string) override {
      return rt::ready(std::optional<rt::SecureString>());
    }
    rt::Task<void> write(std::string, std::optional<rt::SecureString>) override {
      ++*n_;
      return rt::ready();
    }
    rt::Task<void> remove(std::string) override { return rt::ready(); }
    rt::Task<void> deleteAll() override { return rt::ready(); }
    int* n_;
  };
  rt::installSecureStorage(std::make_shared<CountingStore>(&writes));
  int notified = 0;
  auto h = rt::listen(*app, [&] { ++notified; });
  finish(setAccent(WremAccent::yellow));
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(themeRevision().value(), 0);
  EXPECT_EQ(notified, 0);
  finish(setAccent(WremAccent::blue));
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(themeRevision().value(), 1);
  EXPECT_EQ(notified, 1);
  finish(setLight(true));
  EXPECT_EQ(themeRevision().value(), 2);
  EXPECT_EQ(writes, 2);
}

TEST_F(AppearanceTest, TimedAndDisguiseDefaultsPerContainer) {
  std::string prefix;
  fakes().containerItem = [&](const std::string& n) { return prefix + n; };
  rt::waitFor(store->write("ghost_on", rt::SecureString("true")));
  rt::waitFor(store->write("ghost_secs", rt::SecureString("ten")));
  EXPECT_EQ(finish(loadGhostPref()), (GhostPref{false, 300}));  // "true" is not "1"; not an integer
  finish(saveGhostPref(true, 60));
  EXPECT_EQ(finish(loadGhostPref()), (GhostPref{true, 60}));
  prefix = "d.";  // the decoy keeps its own
  EXPECT_EQ(finish(loadGhostPref()), (GhostPref{false, 300}));
  finish(saveDisguisePref(true));
  EXPECT_TRUE(finish(loadDisguisePref()));
  prefix = "";
  EXPECT_FALSE(finish(loadDisguisePref()));
}

TEST_F(AppearanceTest, ARoomDisguisesByDefaultUnlessItChoseOtherwise) {
  std::optional<bool> own;
  fakes().voiceDisguiseOf = [&](std::string, bool) { return rt::ready(own); };
  EXPECT_TRUE(finish(loadChatDisguise("room", true, true)));
  EXPECT_FALSE(finish(loadChatDisguise("chat")));
  own = false;
  EXPECT_FALSE(finish(loadChatDisguise("room", true, true)));
  fakes().voiceDisguiseOf = [](std::string, bool) {
    return rt::failedWith<std::optional<bool>>(std::runtime_error("db"));
  };
  EXPECT_TRUE(finish(loadChatDisguise("room", true, true)));  // a failure counts as no choice
}

}  // namespace coretest
