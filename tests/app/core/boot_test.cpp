// The boot: its order of steps, what it makes once, how it fails, the moved
// identity, the restore marks, and the engine's listener at boot.
#include <filesystem>

#include "app/desk_links.h"
#include "core_fixture.h"

namespace coretest {

class BootTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto& s = fakes();
    s.openContainers = [this](AppState& a) {
      note("openContainers");
      a.containersOpen.complete();
      return rt::ready();
    };
    s.loadIdentity = [this] {
      note("loadIdentity");
      return rt::ready(row);
    };
    s.readDecoyMark = [this] {
      note("readDecoyMark");
      return rt::ready();
    };
    s.routerLoad = [this] {
      note("routerLoad");
      return rt::ready();
    };
    s.repairVaultMoves = [this] {
      note("repairVaultMoves");
      return rt::ready();
    };
    s.sessionContacts = [this](SessionToken) {
      note("contacts");
      return rt::ready(Rows());
    };
    s.loadGroups = [this](SessionToken) {
      note("groups");
      return rt::ready(Rows());
    };
    s.markReady = [this](AppState& a) {
      note("markReady");
      a.booted = true;
      return rt::ready();
    };
    s.openSignalStore = [this](rt::SecureBytes x, std::vector<std::uint8_t> pub) {
      note("openSignalStore");
      signalKey = x;
      signalPub = pub;
      return rt::ready();
    };
    s.startOutboxDrain = [this] { note("startOutboxDrain"); };
    s.loadBridges = [this](AppState&) {
      note("loadBridges");
      return rt::ready();
    };
    s.loadDeliveryMode = [this] {
      note("loadDeliveryMode");
      return rt::ready(mode);
    };
    s.judgeLastRun = [this] {
      note("judgeLastRun");
      return rt::ready();
    };
    s.loadSendMode = [this](AppState&) {
      note("loadSendMode");
      return rt::ready();
    };
    s.setTransportMode = [this](const std::string& m) { note("setTransportMode " + m); };
    s.initNotifications = [this](std::function<void(std::string, std::string)>,
                                 std::function<rt::Task<std::vector<std::string>>(std::string)>) {
      note("initNotifications");
      return rt::ready();
    };
    s.listenAtStart = [this] {
      note("listenAtStart");
      return rt::ready();
    };
    s.getStatus = [this] {
      note("getStatus");
      return std::string();
    };
    s.holdOutboxAfterRestore = [this](std::optional<std::int64_t>, std::optional<std::int64_t> ref) {
      note(ref ? "hold " + std::to_string(*ref) : std::string("hold none"));
      return rt::ready();
    };
    s.markRestoredIdentities = [this](std::optional<std::int64_t>) { return rt::ready(marksSettled); };
    s.afterRestore = [this] { return rt::ready(afterSettled); };
    s.trace = [this](const std::string& line) { traces.push_back(line); };
  }

  IdentityRow storedRow() {
    IdentityRow r;
    r.id = "wrem-stored";
    r.edPriv = rt::SecureString(kEdHex);
    r.xPriv = rt::SecureString(kXHex);
    return r;
  }

  IdentityRow row;  // none by default: a first start
  DeliveryMode mode = DeliveryMode::always;
  bool marksSettled = true, afterSettled = true;
  rt::SecureBytes signalKey;
  std::vector<std::uint8_t> signalPub;
  std::vector<std::string> traces;
};

TEST_F(BootTest, FirstBootMakesTheIdentityAndRunsItsStepsInOrder) {
  auto t = app->boot();
  finish(t);
  EXPECT_TRUE(app->booted);
  EXPECT_FALSE(app->bootError);
  EXPECT_EQ(app->myWremId, "wrem-new");
  EXPECT_EQ(count("generateIdentity"), 1);
  EXPECT_EQ(count("saveIdentity"), 1);
  ASSERT_TRUE(app->_mainKeys);
  EXPECT_EQ(app->_mainKeys->xHex.size(), 64u);
  EXPECT_TRUE(app->containersOpen.isCompleted());
  EXPECT_TRUE(app->signalReady.isCompleted());

  const std::vector<std::string> steps = {"open containers", "documents", "identity row", "decoy mark", "vault router",
                                          "tidy", "identity", "links", "chats", "onboarding", "moved", "ready",
                                          "signal", "bridges", "delivery", "linked", "listener", "loops", "route",
                                          "settings", "notifications", "booted"};
  EXPECT_EQ(app->bootSteps(), steps);
  // The neighbours are called in the same order.
  const std::vector<std::string> order = {"openContainers", "loadIdentity",     "readDecoyMark",  "routerLoad",
                                          "repairVaultMoves", "generateIdentity", "saveIdentity",   "contacts",
                                          "groups",          "markReady",        "openSignalStore", "startOutboxDrain",
                                          "loadBridges",     "loadDeliveryMode", "judgeLastRun",   "startListener",
                                          "loadSendMode",    "setTransportMode private", "initNotifications",
                                          "listenAtStart"};
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " before " << order[i];
  }
  // The Signal store got the X25519 key bytes and the public key bytes.
  ASSERT_EQ(signalKey.size(), 32u);
  EXPECT_EQ(signalKey[0], 0x22);
  ASSERT_EQ(signalPub.size(), 32u);
  EXPECT_EQ(signalPub[0], 0x33);
  EXPECT_EQ(app->myOnion, "abcdefghij.onion");
  EXPECT_EQ(app->appliedMode, std::optional<std::string>("private"));
}

// The core's refusal and an identity whose first word is "error" differ by the colon.
struct IdentityAnswer {
  std::string answer;
  bool boots;
};
class BootAnswerTest : public BootTest, public ::testing::WithParamInterface<IdentityAnswer> {};

TEST_P(BootAnswerTest, OnlyTheCoresRefusalFailsTheFirstBoot) {
  const IdentityAnswer c = GetParam();
  fakes().generateIdentity = [a = c.answer] { return a; };
  auto t = app->boot();
  finish(t);
  EXPECT_EQ(app->booted, c.boots);
  EXPECT_EQ(app->bootError.has_value(), !c.boots);
  if (c.boots) {
    EXPECT_EQ(app->myWremId, c.answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, BootAnswerTest,
                         ::testing::Values(IdentityAnswer{"error-diver-sturdy", true},
                                           IdentityAnswer{"error: no memory", false}, IdentityAnswer{"", false}));

TEST_F(BootTest, TwoBootsAtOnceMakeTheIdentityOnce) {
  int notified = 0;
  auto h = rt::listen(*app, [&] { ++notified; });
  auto first = app->boot();
  auto second = app->boot();
  EXPECT_TRUE(second.done());  // it only notified
  EXPECT_GE(notified, 1);
  finish(first);
  EXPECT_EQ(count("generateIdentity"), 1);
  EXPECT_EQ(count("openContainers"), 1);
  // A boot after success does nothing either.
  finish(app->boot());
  EXPECT_EQ(count("generateIdentity"), 1);
}

TEST_F(BootTest, ARowWithoutXPrivFailsAndATryAgainFailsTheSameWay) {
  row = storedRow();
  row.xPriv.reset();
  finish(app->boot());
  ASSERT_TRUE(app->bootError);
  EXPECT_NE(app->bootError->find("x_priv"), std::string::npos);
  EXPECT_FALSE(app->bootStuck);
  EXPECT_FALSE(app->booting);
  EXPECT_FALSE(app->booted);
  EXPECT_TRUE(app->signalReady.isCompleted());
  const std::string first = *app->bootError;

  auto retry = app->retryBoot();
  EXPECT_FALSE(app->bootError);
  finish(retry);
  ASSERT_TRUE(app->bootError);
  EXPECT_EQ(*app->bootError, first);
  EXPECT_EQ(count("loadIdentity"), 2);
  EXPECT_FALSE(saw("restoreIdentity"));
}

TEST_F(BootTest, AStoredRowIsRestored) {
  row = storedRow();
  finish(app->boot());
  EXPECT_TRUE(app->booted);
  EXPECT_EQ(app->myWremId, "wrem-restored");
  EXPECT_FALSE(saw("generateIdentity"));
  EXPECT_FALSE(saw("saveIdentity"));
}

TEST_F(BootTest, KeyMaterialInAFailureIsNotShown) {
  row = storedRow();
  fakes().restoreIdentity = [](const rt::SecureString& ed, const rt::SecureString&) -> std::string {
    throw std::runtime_error("cannot restore " + std::string(ed.view()));
  };
  finish(app->boot());
  ASSERT_TRUE(app->bootError);
  EXPECT_EQ(app->bootError->find(kEdHex), std::string::npos);
  EXPECT_NE(app->bootError->find("cannot restore"), std::string::npos);
}

// A store whose reads of one item never answer.
class SilentStore final : public rt::SecureStorage {
 public:
  rt::Task<std::optional<rt::SecureString>> read(std::string key) override {
    if (key == "onboarding_done") return never.task();
    return rt::ready(std::optional<rt::SecureString>());
  }
  rt::Task<void> write(std::string, std::optional<rt::SecureString>) override { return rt::ready(); }
  rt::Task<void> remove(std::string) override { return rt::ready(); }
  rt::Task<void> deleteAll() override { return rt::ready(); }
  rt::Completer<std::optional<rt::SecureString>> never;
};

TEST_F(BootTest, ASecureStoreThatStopsAnsweringMakesTheBootStuck) {
  auto silent = std::make_shared<SilentStore>();
  rt::installSecureStorage(silent);
  auto t = app->boot();
  advance(44'000);
  EXPECT_FALSE(app->bootError);
  advance(1'100);
  finish(t);
  ASSERT_TRUE(app->bootError);
  EXPECT_TRUE(app->bootStuck);
  EXPECT_FALSE(app->booted);
  // Trying again clears the state at once.
  auto retry = app->retryBoot();
  EXPECT_FALSE(app->bootError);
  EXPECT_FALSE(app->bootStuck);
  advance(46'000);
  finish(retry);
  EXPECT_TRUE(app->bootStuck);
}

TEST_F(BootTest, AMovedIdentityBootsWithNothingBehindHome) {
  prefs->raw()["options.moved.at"] = std::int64_t(5);
  finish(app->boot());
  EXPECT_TRUE(app->booted);
  EXPECT_FALSE(app->booting);
  EXPECT_TRUE(app->movedMarked);
  EXPECT_TRUE(app->signalReady.isCompleted());
  EXPECT_TRUE(app->bootLine.empty());
  for (const char* behind : {"openSignalStore", "startOutboxDrain", "loadBridges", "startListener", "loadSendMode",
                             "initNotifications", "listenAtStart"}) {
    EXPECT_FALSE(saw(behind)) << behind;
  }
  advance(10'000);
  EXPECT_FALSE(saw("getStatus"));  // no loop runs
}

TEST_F(BootTest, AnOnboardedBootWaitsItsBeatBeforeHome) {
  storeOnboarded();
  auto t = app->boot();
  settle();
  EXPECT_FALSE(saw("markReady"));
  advance(300);
  finish(t);
  EXPECT_TRUE(app->onboarded);
  EXPECT_TRUE(app->booted);
}

TEST_F(BootTest, RestoreMarksAreRemovedOnlyWhenBothAreSettled) {
  struct Case {
    bool marks, after, removed;
  };
  for (Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
    SCOPED_TRACE(std::to_string(c.marks) + std::to_string(c.after));
    TearDown();
    SetUp();
    marksSettled = c.marks;
    afterSettled = c.after;
    prefs->raw()["options.restore.after"] = std::int64_t(0);
    finish(app->boot());
    EXPECT_TRUE(saw("hold none"));  // a value below 1 is no reference time
    EXPECT_EQ(prefs->raw().count("options.restore.after") == 0, c.removed);
  }
}

TEST_F(BootTest, CheckinsInTheBackgroundStopTorAndNeverRestartTheListener) {
  mode = DeliveryMode::checkins;
  lifecycle().set(LifeState::paused);
  finish(app->boot());
  EXPECT_TRUE(app->torAsleep);
  EXPECT_TRUE(saw("WremTorStop"));
  EXPECT_FALSE(saw("startListener"));
  advance(120'000);
  EXPECT_FALSE(saw("startListener"));
}

TEST_F(BootTest, TheListenerAnswerDecidesTheOnion) {
  listenerAnswer = "client";
  app->myOnion = "old.onion";
  finish(app->boot());
  EXPECT_EQ(app->myOnion, "");

  TearDown();
  SetUp();
  listenerAnswer = "error: tor failed";
  app->myOnion = "old.onion";
  finish(app->boot());
  EXPECT_EQ(app->myOnion, "old.onion");
  EXPECT_TRUE(app->booted);
}

TEST_F(BootTest, ALinkedDeviceRunsTorAsAClient) {
  bool linked = false;
  fakes().linkedRoleOf = [] { return rt::ready(true); };
  fakes().setLinkedDevice = [&](bool on) { linked = on; };
  fakes().linkedDevice = [&] { return linked; };
  app->myOnion = "x.onion";
  auto t = app->torAsLinked("boot");
  finish(t);
  EXPECT_TRUE(saw("WremTorClientOnly"));
  EXPECT_EQ(app->myOnion, "");
}

TEST_F(BootTest, OnTheDesktopTheEngineCrashFileIsAskedFor) {
  desktop::deskMode = true;
  std::string crashPath;
  fakes().traceFolder = [] { return std::optional<std::string>("/data"); };
  fakes().traceCrash = [&](const std::string& p) {
    crashPath = p;
    return true;
  };
  finish(app->boot());
  EXPECT_EQ(crashPath, "/data/engine-crash.txt");
  EXPECT_NE(std::find(traces.begin(), traces.end(), "engine crash file on"), traces.end());
  EXPECT_TRUE(app->loopContext().startStepTracing);
}

TEST_F(BootTest, WithoutLocalDataInTheBackgroundTheBootWaitsForTheFront) {
  const auto dir = std::filesystem::temp_directory_path() / "velmo-core-boot-wait";
  std::filesystem::create_directories(dir);
  fakes().documentsDir = [dir] { return rt::ready(dir.string()); };
  fakes().lockInFront = [] { return false; };
  lifecycle().set(LifeState::paused);
  finish(app->bootWhenWanted());
  EXPECT_FALSE(saw("openContainers"));
  EXPECT_TRUE(app->_frontWait.has_value());
  finish(app->bootWhenWanted());  // a second ask adds no second wait
  lifecycle().set(LifeState::resumed);
  advance(50);
  EXPECT_EQ(count("openContainers"), 1);
  EXPECT_FALSE(app->_frontWait.has_value());
  EXPECT_NE(std::find(traces.begin(), traces.end(), "boot in front now"), traces.end());
  std::filesystem::remove_all(dir);
}

TEST_F(BootTest, OnTheDesktopTheBootRunsAtOnce) {
  fakes().lockInFront = [] { return false; };
  lifecycle().set(LifeState::paused);
  finish(bootsNow(true));
  EXPECT_TRUE(bootsNow(true).get());
}

// Links handed over by later starts of the program: before the boot listens
// the latest one is kept for the boot's first read (a cold-start link); once
// it listens they go straight in as deep links.
TEST_F(BootTest, HandedOverLinksReachTheBootAsColdStartOrDeepLinks) {
  auto& s = fakes();
  std::vector<std::pair<std::string, std::string>> taken;
  s.outsideLink = [&taken](std::string link, std::string origin) {
    taken.emplace_back(std::move(link), std::move(origin));
    return rt::ready();
  };
  s.listenLinks = [](std::function<void(const std::string&)> fn) { return listenDeskLinks(std::move(fn)); };
  s.takeDeskLaunchLink = [] { return desktop::takeDeskLaunchLink(); };
  desktop::deskLaunchLink.reset();

  EXPECT_FALSE(takeLaunchLink(codec::Value(std::int64_t(7))));
  EXPECT_FALSE(takeLaunchLink(codec::Value(std::string("https://velmo.example/x"))));
  EXPECT_FALSE(takeLaunchLink(codec::Value("velmo://" + std::string(8190, 'a'))));
  EXPECT_FALSE(desktop::deskLaunchLink);
  EXPECT_TRUE(takeLaunchLink(codec::Value(std::string("velmo://first"))));
  EXPECT_TRUE(takeLaunchLink(codec::Value(std::string("VELMO://Share?v=4&i=x"))));

  finish(app->boot());
  settle();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].first, "VELMO://Share?v=4&i=x");
  EXPECT_EQ(taken[0].second, "deep link (cold start)");
  EXPECT_FALSE(desktop::deskLaunchLink);

  // Through the runner's channel method, after the boot.
  installDesktopLinkHandler();
  codec::MethodCall call{"launchLink", codec::Value(std::string("velmo://later"))};
  auto answer = rt::messenger().deliver("velmo/desktop", codec::encodeMethodCall(call));
  settle();
  ASSERT_TRUE(answer.done());
  ASSERT_TRUE(answer.get());
  auto envelope = codec::decodeEnvelope(*answer.get());
  EXPECT_TRUE(envelope.ok);
  EXPECT_TRUE(envelope.result.isNull());
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1].first, "velmo://later");
  EXPECT_EQ(taken[1].second, "deep link");
  EXPECT_FALSE(desktop::deskLaunchLink);

  // Other methods answer null and take nothing.
  codec::MethodCall other{"hinted", codec::Value(std::string("velmo://no"))};
  auto hinted = rt::messenger().deliver("velmo/desktop", codec::encodeMethodCall(other));
  settle();
  ASSERT_TRUE(hinted.done());
  EXPECT_EQ(taken.size(), 2u);

  // Once the boot's listener is gone a link is kept again.
  app->_links.cancel();
  EXPECT_TRUE(takeLaunchLink(codec::Value(std::string("velmo://kept"))));
  EXPECT_EQ(desktop::deskLaunchLink, std::optional<std::string>("velmo://kept"));
  desktop::deskLaunchLink.reset();
}

// A link the program was started with, or one handed over while the Signal
// store still opens, is taken only once that store has settled: adding
// someone starts their session there.
TEST_F(BootTest, OutsideLinksWaitUntilTheSignalStoreHasSettled) {
  auto& s = fakes();
  std::vector<std::pair<std::string, std::string>> taken;
  s.outsideLink = [&taken](std::string link, std::string origin) {
    taken.emplace_back(std::move(link), std::move(origin));
    return rt::ready();
  };
  std::function<void(const std::string&)> handedOver;
  s.listenLinks = [&handedOver](std::function<void(const std::string&)> fn) {
    handedOver = std::move(fn);
    return rt::Subscription();
  };
  s.takeDeskLaunchLink = [] { return desktop::takeDeskLaunchLink(); };
  rt::Completer<void> storeOpen;
  s.openSignalStore = [this, storeOpen](rt::SecureBytes, std::vector<std::uint8_t>) {
    note("openSignalStore");
    return storeOpen.task();
  };
  desktop::deskLaunchLink.reset();
  ASSERT_TRUE(takeLaunchLink(codec::Value(std::string("velmo://first"))));

  auto t = app->boot();
  settle();
  advance(1'000);
  ASSERT_TRUE(saw("openSignalStore"));
  ASSERT_TRUE(handedOver);
  handedOver("velmo://later");
  handedOver("https://velmo.example/not-ours");
  settle();
  EXPECT_FALSE(app->signalReady.isCompleted());
  EXPECT_TRUE(taken.empty());

  storeOpen.complete();
  settle();
  advance(1'000);
  EXPECT_TRUE(app->signalReady.isCompleted());
  const std::vector<std::pair<std::string, std::string>> want = {{"velmo://first", "deep link (cold start)"},
                                                                 {"velmo://later", "deep link"}};
  EXPECT_EQ(taken, want);

  // Once settled a link goes in at once.
  handedOver("velmo://third");
  settle();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[2].first, "velmo://third");
  finish(t);
}

// The outbox's parts are built apart: one whose mark read fails, or whose
// drain throws at its start, is reported and the boot goes on behind it.
TEST_F(BootTest, AnOutboxThatFailsAtItsStartLeavesTheBootGoing) {
  auto& s = fakes();
  s.readDecoyMark = [this] {
    note("readDecoyMark");
    return rt::failedWith<void>(std::logic_error("mark"));
  };
  s.startOutboxDrain = [this] {
    note("startOutboxDrain");
    throw std::logic_error("drain");
  };
  auto t = app->boot();
  finish(t);
  EXPECT_TRUE(app->booted);
  EXPECT_FALSE(app->bootError);
  EXPECT_EQ(count("readDecoyMark"), 1);
  EXPECT_EQ(count("startOutboxDrain"), 1);
  EXPECT_EQ(count("listenAtStart"), 1);
  auto traced = [&](const std::string& start) {
    return std::count_if(traces.begin(), traces.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  EXPECT_EQ(traced("boot: decoy mark not read ("), 1);
  EXPECT_EQ(traced("boot: outbox drain not started ("), 1);
}

}  // namespace coretest
