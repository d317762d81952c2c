// Helper delivery: the knock calls of the core with their limits, the sync
// and forget passes against a scripted relay and helper app, the stop and
// set-up of a helper, the relay check, and the application state's part (the
// fall-back notice, and the desktop where nobody serves the helper channels).
#include "engine/knock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include <nlohmann/json.hpp>

#include "engine/ffi_paths.h"
#include "engine/wrem_engine.h"
#include "native/testkit/native_kit.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/native_text.h"
#include "runtime/stores.h"
#include "runtime/worker.h"
#include "tests/engine/net2/net2_fixture.h"

namespace velmo::engine {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 86'400'000;

// --- The knock calls against the fake core ---

// The knock exports' fake is the network services' fake with them added.
struct FakeKnockCore : net2test::FakeNet2 {
  explicit FakeKnockCore(const char* file = "fake_knock_wrem.so") : FakeNet2(file) {}
};

class KnockCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.reset();
    setWremLibraryForTesting(core_.handle());
  }
  void TearDown() override {
    core_.release();
    ASSERT_TRUE(rt::waitWorkersIdle(10s));
    rt::drainPosted();
    forgetEngineForTesting();
    setWremLibraryForTesting(nullptr);
  }
  FakeKnockCore core_;
};

TEST_F(KnockCalls, EachCallReachesItsExportWithItsArgument) {
  core_.answer("WremKnockRegister", R"({"done":["a"]})");
  EngineKnocks knocks;
  EXPECT_EQ(rt::waitFor(knocks.knockRegister(R"({"items":[],"hidden":[]})"), 10s), R"({"done":["a"]})");
  EXPECT_EQ(core_.lastArgs("WremKnockRegister"), R"({"items":[],"hidden":[]})");
  EXPECT_EQ(rt::waitFor(knocks.knockAddresses(R"(["h1"])"), 10s), R"(WremKnockAddresses ["h1"])");
  core_.answer("WremKnockCheck", "yes");
  EXPECT_EQ(rt::waitFor(knocks.knockCheck(), 10s), "yes");
}

TEST_F(KnockCalls, EachLimitEndsTheWaitWithTheKnockTimeoutText) {
  rt::ScopedVirtualClock vc;
  for (const char* e : {"WremKnockRegister", "WremKnockAddresses", "WremKnockCheck"}) core_.answer(e, "<hang>");
  auto reg = knockRegister("{}");
  auto list = knockAddresses("[]");
  auto check = knockCheck();
  vc->advance(9'999);
  EXPECT_FALSE(list.done());
  vc->advance(1);
  ASSERT_TRUE(list.done());
  EXPECT_EQ(list.get(), "error: knock timeout");
  vc->advance(89'999);
  EXPECT_FALSE(reg.done());
  EXPECT_FALSE(check.done());
  vc->advance(1);
  ASSERT_TRUE(reg.done() && check.done());
  EXPECT_EQ(reg.get(), "error: knock timeout");
  EXPECT_EQ(check.get(), "error: knock timeout");
}

TEST(KnockCallsOlderCore, AMissingExportAnswersTheErrorsTypeAndNeverThrows) {
  FakeKnockCore older("fake_net2_wrem.so");  // the network services' fake without the knock exports
  setWremLibraryForTesting(older.handle());
  EXPECT_EQ(rt::waitFor(knockCheck(), 10s), "error: LookupError");
  EXPECT_EQ(rt::waitFor(knockAddresses("[]"), 10s), "error: LookupError");
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  forgetEngineForTesting();
  setWremLibraryForTesting(nullptr);
}

// --- Pure rules ---

TEST(KnockRules, TheDueRule) {
  const std::int64_t now = kStart;
  struct Case {
    const char* what;
    std::optional<SyncedState> state;
    std::string endpoint;
    bool due;
  } cases[] = {
      {"no state", std::nullopt, "https://e/1", true},
      {"taken, same endpoint, in time", SyncedState{"https://e/1", now - 10, now + 10}, "https://e/1", false},
      {"taken, expired", SyncedState{"https://e/1", now - 10, now}, "https://e/1", true},
      {"taken, clock went back before at", SyncedState{"https://e/1", now + 1, now + 10}, "https://e/1", true},
      {"taken, another endpoint", SyncedState{"https://e/0", now - 10, now + 10}, "https://e/1", true},
      {"dup, waiting", SyncedState{"!dup", now - 10, now + 1}, "https://e/1", false},
      {"dup, over", SyncedState{"!dup", now - 10, now}, "https://e/1", true},
      {"refused this endpoint, waiting", SyncedState{"!refused:2:https://e/1", now, now + 5}, "https://e/1", false},
      {"refused another endpoint", SyncedState{"!refused:2:https://e/0", now, now + 5}, "https://e/1", true},
  };
  for (auto& c : cases) EXPECT_EQ(knockDue(c.endpoint, c.state ? &*c.state : nullptr, now), c.due) << c.what;
}

TEST(KnockRules, RefusalCountsAndEndpointsOfStates) {
  struct Case {
    const char* state;
    std::int64_t refusals;
    const char* endpoint;
  } cases[] = {{"!refused:3:https://e/x:1", 3, "https://e/x:1"}, {"!refused:12", 12, ""},
               {"!refused:x:https://e", 0, "https://e"},         {"!dup", 0, ""},
               {"https://e/1", 0, ""}};
  for (auto& c : cases) {
    SyncedState s{c.state, 0, 0};
    EXPECT_EQ(s.refusals(), c.refusals) << c.state;
    EXPECT_EQ(s.refusedEndpoint(), c.endpoint) << c.state;
  }
}

TEST(KnockRules, SignedTimeLiesInTheLastTwentyMinutesAfterTheLastTime) {
  const std::int64_t now = kStart + 999;  // seconds = kStart / 1000
  const std::int64_t sec = kStart / 1000;
  auto r = [](std::uint32_t v) { return [v](std::uint32_t n) { return std::min(v, n - 1); }; };
  EXPECT_EQ(signedTime(now, std::nullopt, r(0)), sec);
  EXPECT_EQ(signedTime(now, std::nullopt, r(5000)), sec - 1200);
  EXPECT_EQ(signedTime(now, (sec - 100) * 1000 + 500, r(1200)), sec - 99);  // after the last time
  EXPECT_EQ(signedTime(now, (sec + 60) * 1000, r(1200)), sec);              // never in the future
}

TEST(KnockRules, StoredStatesReadForgivingly) {
  auto s = readSynced(R"({"a":["https://e",1,2],"b":["x",1],"c":[1,2,3],"d":["y",1.5,2],"s3":["!dup",4,5]})");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(*s.find("a"), (SyncedState{"https://e", 1, 2}));
  EXPECT_EQ(*s.find("s3"), (SyncedState{"!dup", 4, 5}));
  EXPECT_TRUE(readSynced("[1]").empty());
  EXPECT_TRUE(readSynced("{bad").empty());
  EXPECT_EQ(readSynced(writeSynced(s)), s);

  SlotBook book;
  book.generations.set(2, 4);
  auto q = readQuiet(R"({"0":[0,1,5],"2":[4,2,9],"3":[1,0,7],"16":[0,0,1],"x":[0,0,1],"5":[0,1]})", book);
  EXPECT_EQ(q, (std::map<int, QuietWatch>{{0, {1, 5}}, {2, {2, 9}}}));  // slot 3 is of an older generation
  EXPECT_EQ(readQuiet(writeQuiet(q, book), book), q);
}

// --- The passes against a scripted relay and helper app ---

rt::Messenger& nobody() {
  static rt::Messenger m;
  return m;
}

// A helper app that issues an endpoint for every instance it accepts.
struct FakeHelperApp : HelperPush {
  FakeHelperApp() : HelperPush("wrem/helper", &nobody()) {}
  std::optional<std::string> chosenPackage = std::string("org.push");
  bool issues = true;
  std::map<std::string, std::string> issued;
  std::vector<std::vector<std::string>> registers;
  std::vector<std::string> unregisteredOne;
  int unregisters = 0;
  std::optional<std::set<std::string>> knockedSet;
  std::vector<HelperApp> installed;

  static std::string endpointOf(const std::string& instance) { return "https://push.test/" + instance; }
  rt::Task<int> register_(std::string, std::vector<std::string> instances) override {
    registers.push_back(instances);
    if (issues)
      for (auto& i : instances) issued[i] = endpointOf(i);
    return rt::ready(static_cast<int>(instances.size()));
  }
  rt::Task<void> unregister() override {
    ++unregisters;
    issued.clear();
    return rt::ready();
  }
  rt::Task<void> unregisterOne(std::string instance) override {
    unregisteredOne.push_back(instance);
    issued.erase(instance);
    return rt::ready();
  }
  rt::Task<std::optional<std::set<std::string>>> knocked() override { return rt::ready(knockedSet); }
  rt::Task<std::vector<HelperApp>> apps() override { return rt::ready(installed); }
  rt::Task<std::optional<std::string>> chosen() override { return rt::ready(chosenPackage); }
  rt::Task<std::map<std::string, std::string>> endpoints() override { return rt::ready(issued); }
};

std::string nameOf(const Json& item) {
  return item.contains("i") ? item["i"].get<std::string>() : "s" + std::to_string(item["s"].get<int>());
}

// The relay: lists the addresses and answers each register call by a rule.
struct FakeRelay : KnockOps {
  Json addresses = Json::array();
  std::vector<Json> requests;
  std::vector<std::string> hiddenLists;
  // The answer to a request; by default every name is taken.
  std::function<std::string(const Json&)> reply = [](const Json& req) {
    Json done = Json::array();
    for (auto& i : req["items"]) done.push_back(nameOf(i));
    return Json{{"done", done}}.dump();
  };
  std::string checkAnswer = "yes";
  int checks = 0;
  std::optional<rt::Completer<std::string>> holdListing;

  rt::Task<std::string> knockRegister(std::string request) override {
    requests.push_back(Json::parse(request));
    return rt::ready(reply(requests.back()));
  }
  rt::Task<std::string> knockAddresses(std::string hidden) override {
    hiddenLists.push_back(hidden);
    if (holdListing) return holdListing->task();
    return rt::ready(addresses.dump());
  }
  rt::Task<std::string> knockCheck() override {
    ++checks;
    return rt::ready(checkAnswer);
  }
  std::vector<std::string> lastNames() const {
    std::vector<std::string> out;
    for (auto& i : requests.back()["items"]) out.push_back(nameOf(i));
    return out;
  }
};

std::string answerOf(std::initializer_list<std::pair<const char*, std::vector<std::string>>> lists) {
  Json j = Json::object();
  for (auto& [k, v] : lists) j[k] = v;
  return j.dump();
}

class Helper : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<rt::MemoryPreferencesStore>();
    rt::Preferences::installStore(store_);
    relay_ = std::make_shared<FakeRelay>();
    delivery_ = std::make_unique<HelperDelivery>(relay_, [this] { return hidden_; }, &app_);
    delivery_->random = [this](std::uint32_t n) { return std::min(pick_, n - 1); };
  }
  void TearDown() override { rt::Preferences::installStore(nullptr); }
  template <class T>
  auto run(rt::Task<T> t) {
    return rt::waitFor(t, 10s);
  }
  rt::Preferences& prefs() { return *run(rt::Preferences::instance()); }
  std::string pref(const char* key) { return prefs().getString(key).value_or(""); }
  void setPref(const char* key, std::string v) { run(prefs().setString(key, std::move(v))); }
  SlotBook book() { return SlotBook::read(prefs().getString("helper_slots")); }
  SyncedMap states() { return readSynced(prefs().getString("helper_synced")); }
  void list(std::initializer_list<std::pair<const char*, const char*>> addresses) {
    relay_->addresses = Json::array();
    for (auto& [i, g] : addresses) relay_->addresses.push_back({{"i", i}, {"g", g}});
  }
  // Runs sync passes until nothing more is sent (at most n).
  int syncAll(int n = 40) {
    int passes = 0;
    for (; passes < n; ++passes) {
      run(delivery_->sync());
      if (!delivery_->registered) break;
    }
    return passes;
  }
  // Every registration name currently held, with its state.
  std::map<std::string, std::string> held() {
    std::map<std::string, std::string> out;
    for (auto& [n, s] : states()) out[n] = s.state;
    return out;
  }

  rt::ScopedVirtualClock clock_{kStart};
  std::shared_ptr<rt::MemoryPreferencesStore> store_;
  std::shared_ptr<FakeRelay> relay_;
  FakeHelperApp app_;
  std::vector<std::string> hidden_{"hid-1"};
  std::uint32_t pick_ = 0;
  std::unique_ptr<HelperDelivery> delivery_;
};

TEST_F(Helper, AFirstPassAsksForEveryEndpointAndRegistersOneBatchWithSignedTimes) {
  list({{"e1", "everyday:0:1"}, {"f1", "firstcontact:a"}, {"r1", "room:x"}, {"e3", "everyday:0:1"}});
  for (const char* id : {"e1", "e3"}) ASSERT_FALSE(restsNow(id, kStart)) << id;

  EXPECT_EQ(run(delivery_->sync()), 1);
  // The helper was asked once for all sixteen instances, at generation 0.
  ASSERT_EQ(app_.registers.size(), 1u);
  EXPECT_EQ(app_.registers[0].size(), 16u);
  EXPECT_EQ(app_.registers[0][3], "velmo-3.0");
  EXPECT_EQ(Json::parse(pref("helper_asked"))["15"], kStart);
  // The first-contact group took slot 0, the lasting group slot 1, the room slot 2.
  SlotBook b = book();
  EXPECT_EQ(*b.owners.find(0), "firstcontact:a");
  EXPECT_EQ(*b.owners.find(1), "everyday:0:1");
  EXPECT_EQ(*b.owners.find(2), "room:x");
  // One batch: the first-contact group's address, its time signed within 20 minutes.
  ASSERT_EQ(relay_->requests.size(), 1u);
  const Json& req = relay_->requests[0];
  EXPECT_EQ(req["hidden"], Json::array({"hid-1"}));
  ASSERT_EQ(req["items"].size(), 1u);
  EXPECT_EQ(req["items"][0]["i"], "f1");
  EXPECT_EQ(req["items"][0]["e"], "https://push.test/velmo-0.0");
  EXPECT_EQ(req["items"][0]["t"], kStart / 1000);
  EXPECT_TRUE(delivery_->registered);
  EXPECT_TRUE(delivery_->more);
  SyncedState f1 = *states().find("f1");
  EXPECT_EQ(f1.state, "https://push.test/velmo-0.0");
  EXPECT_EQ(f1.at, kStart);
  EXPECT_GE(f1.until, kStart + 4 * kDay);
  EXPECT_LT(f1.until, kStart + 6 * kDay);

  // Later passes take the other batches one at a time: the address groups and
  // the three slot keys; then nothing is due.
  pick_ = 1000;  // the last candidate each time
  EXPECT_EQ(syncAll(), 5);
  EXPECT_FALSE(delivery_->more);
  EXPECT_EQ(held(), (std::map<std::string, std::string>{{"e1", "https://push.test/velmo-1.0"},
                                                        {"e3", "https://push.test/velmo-1.0"},
                                                        {"f1", "https://push.test/velmo-0.0"},
                                                        {"r1", "https://push.test/velmo-2.0"},
                                                        {"s0", "https://push.test/velmo-0.0"},
                                                        {"s1", "https://push.test/velmo-1.0"},
                                                        {"s2", "https://push.test/velmo-2.0"}}));
  EXPECT_EQ(relay_->requests.size(), 6u);  // the lasting group's two addresses went in one batch
  EXPECT_EQ(app_.registers.size(), 1u);     // endpoints are not asked for again within the hour
}

TEST_F(Helper, WithoutAChosenHelperThePassPlansAndUnregistersButRegistersNothing) {
  SlotBook old;
  old.owners.set(4, "room:gone");
  old.addresses.set("g1", 4);
  old.generations.set(4, 2);
  old.keys.set(4, std::string(64, 'a'));
  setPref("helper_slots", old.write());
  list({{"f1", "firstcontact:a"}});
  app_.chosenPackage.reset();

  EXPECT_EQ(run(delivery_->sync()), 0);
  EXPECT_EQ(app_.unregisteredOne, (std::vector<std::string>{"velmo-4.2"}));
  EXPECT_TRUE(app_.registers.empty());
  EXPECT_FALSE(prefs().containsKey("helper_asked"));
  SlotBook b = book();
  EXPECT_EQ(b.generation(4), 3);  // renewed: next generation, fresh key, no owner
  EXPECT_NE(*b.keys.find(4), std::string(64, 'a'));
  EXPECT_FALSE(b.owners.contains(4));
  EXPECT_EQ(*b.owners.find(0), "firstcontact:a");
  EXPECT_TRUE(relay_->requests.empty());  // no endpoints, nothing wanted
  EXPECT_FALSE(delivery_->registered);
}

TEST_F(Helper, MissingEndpointsAreAskedForAtMostHourly) {
  list({{"f1", "firstcontact:a"}});
  app_.issues = false;
  run(delivery_->sync());
  ASSERT_EQ(app_.registers.size(), 1u);
  clock_->advance(kHour - 1);
  run(delivery_->sync());
  EXPECT_EQ(app_.registers.size(), 1u);
  clock_->advance(1);
  app_.issues = true;
  run(delivery_->sync());
  ASSERT_EQ(app_.registers.size(), 2u);
  EXPECT_EQ(app_.registers[1].size(), 16u);
  EXPECT_EQ(relay_->lastNames(), (std::vector<std::string>{"f1"}));  // the endpoints read again are used
}

TEST_F(Helper, ARegisterAnswerWithoutDoneRecordsNothingAndTheItemsStayDue) {
  list({{"f1", "firstcontact:a"}});
  relay_->reply = [](const Json&) { return std::string("error: knock timeout"); };
  EXPECT_EQ(run(delivery_->sync()), 0);
  EXPECT_TRUE(delivery_->registered);
  EXPECT_TRUE(states().empty());
  relay_->reply = [](const Json&) { return std::string(R"({"dup":["f1"]})"); };  // no "done" either
  run(delivery_->sync());
  EXPECT_TRUE(states().empty());
  EXPECT_EQ(relay_->requests.size(), 2u);
  EXPECT_EQ(relay_->lastNames(), (std::vector<std::string>{"f1"}));
}

TEST_F(Helper, RefusalsWaitLongerEachTimeAndCountAfreshForANewEndpoint) {
  list({{"f1", "firstcontact:a"}});
  relay_->reply = [](const Json& req) {
    std::vector<std::string> names;
    for (auto& i : req["items"]) names.push_back(nameOf(i));
    return answerOf({{"done", {}}, {"refused", names}});
  };
  // Only the address is refused each time; the waits are 1, 2, 4, 8, 16 then 24 hours.
  const std::int64_t waits[] = {1, 2, 4, 8, 16, 24, 24};
  std::int64_t n = 0;
  for (std::int64_t w : waits) {
    ++n;
    auto before = relay_->requests.size();
    run(delivery_->sync());
    ASSERT_EQ(relay_->requests.size(), before + 1) << n;
    SyncedState s = *states().find("f1");
    EXPECT_EQ(s.state, "!refused:" + std::to_string(n) + ":https://push.test/velmo-0.0");
    EXPECT_EQ(s.until - s.at, w * kHour) << n;
    // The slot key goes in its own batch; refuse it too, then wait out the refusal.
    run(delivery_->sync());
    clock_->advance(w * kHour - 1);
    auto waiting = relay_->requests.size();
    run(delivery_->sync());
    EXPECT_EQ(relay_->requests.size(), waiting) << "still waiting after " << n;
    clock_->advance(1);
  }
  EXPECT_TRUE(run(delivery_->refusedLasting()));

  // The helper issues a new endpoint for slot 0: the item is due at once and counts from 1.
  app_.issued["velmo-0.0"] = "https://push.test/new";
  pick_ = 0;
  run(delivery_->sync());
  EXPECT_EQ(states().find("f1")->state, "!refused:1:https://push.test/new");
  // A later "done" ends the lasting refusal.
  relay_->reply = FakeRelay().reply;
  clock_->advance(kDay);
  syncAll();
  EXPECT_EQ(states().find("f1")->state, "https://push.test/new");
  EXPECT_FALSE(run(delivery_->refusedLasting()));
}

TEST_F(Helper, ADuplicateWaitsTwentyMinutes) {
  list({{"f1", "firstcontact:a"}});
  relay_->reply = [](const Json&) { return answerOf({{"done", {}}, {"dup", {"f1"}}}); };
  run(delivery_->sync());
  SyncedState s = *states().find("f1");
  EXPECT_EQ(s.state, "!dup");
  EXPECT_EQ(s.until, kStart + 1'200'000);
}

TEST_F(Helper, AChangedEndpointMakesTheSlotDueAndStartsAQuietWatchThatSendsAgain) {
  list({{"f1", "firstcontact:a"}, {"f2", "firstcontact:a"}});
  app_.knockedSet = std::set<std::string>{};
  pick_ = 0;
  syncAll();
  ASSERT_EQ(held().size(), 3u);  // f1, f2 and the slot key s0
  auto quiet = readQuiet(prefs().getString("helper_quiet"), book());
  ASSERT_TRUE(quiet.count(0));
  EXPECT_EQ(quiet[0].tries, 0);
  EXPECT_EQ(quiet[0].until, kStart + 2 * kHour);  // random 0: two hours

  // The helper issues slot 0 a new endpoint: every item of the slot is due at once.
  app_.issued["velmo-0.0"] = "https://push.test/moved";
  clock_->advance(60'000);
  run(delivery_->sync());
  EXPECT_EQ(relay_->lastNames(), (std::vector<std::string>{"f1", "f2"}));
  run(delivery_->sync());
  EXPECT_EQ(relay_->lastNames(), (std::vector<std::string>{"s0"}));
  const std::int64_t moved = kStart + 60'000;
  quiet = readQuiet(prefs().getString("helper_quiet"), book());
  EXPECT_EQ(quiet[0].until, moved + 2 * kHour);  // a changed endpoint watches afresh

  // No knock within the watch: the slot's address items are sent again and the
  // watch waits 4 hours (the slot key, taken at the same time, is not resent).
  clock_->advance(2 * kHour);
  auto before = relay_->requests.size();
  syncAll();
  EXPECT_EQ(relay_->requests.size(), before + 1);
  EXPECT_EQ(relay_->lastNames(), (std::vector<std::string>{"f1", "f2"}));
  quiet = readQuiet(prefs().getString("helper_quiet"), book());
  EXPECT_EQ(quiet[0].tries, 1);
  EXPECT_EQ(quiet[0].until, moved + 2 * kHour + 4 * kHour);

  // A knock ends the watch.
  app_.knockedSet = std::set<std::string>{"velmo-0.0"};
  run(delivery_->sync());
  EXPECT_FALSE(delivery_->registered);
  EXPECT_TRUE(readQuiet(prefs().getString("helper_quiet"), book()).empty());
}

TEST_F(Helper, AQuietDeadlineFurtherAheadThanItCanBeCountsAsPassed) {
  list({{"f1", "firstcontact:a"}});
  app_.knockedSet = std::set<std::string>{};
  syncAll();
  auto before = relay_->requests.size();
  // tries 0 can wait at most 3 × 2 h / 2 = 3 h; one past that is stale at once.
  setPref("helper_quiet", R"({"0":[0,0,)" + std::to_string(kStart + 3 * kHour + 1) + "]}");
  syncAll();
  EXPECT_EQ(relay_->requests.size(), before + 1);
  EXPECT_EQ(relay_->lastNames(), (std::vector<std::string>{"f1"}));
  setPref("helper_quiet", R"({"0":[0,0,)" + std::to_string(kStart + 3 * kHour) + "]}");
  syncAll();
  EXPECT_EQ(relay_->requests.size(), before + 1);
  // Stored values at the ends of the range neither overflow nor stop the pass.
  const std::string big = std::to_string(INT64_MAX), small = std::to_string(INT64_MIN);
  setPref("helper_quiet", R"({"0":[0,)" + big + "," + big + "]}");
  setPref("helper_asked", R"({"1":)" + small + "}");
  setPref("helper_forget_tried", R"({"s0":)" + big + "}");
  syncAll();
  EXPECT_EQ(relay_->requests.size(), before + 2);  // the deadline lies too far ahead: sent again
  EXPECT_EQ(relay_->lastNames(), (std::vector<std::string>{"f1"}));
  EXPECT_TRUE(readQuiet(prefs().getString("helper_quiet"), book()).empty());  // past the last try
}

TEST_F(Helper, AWithdrawnSlotKeyIsRetriedAfterARefusalAndGivenUpAfterTheThird) {
  list({{"r1", "room:x"}, {"f1", "firstcontact:a"}});
  syncAll();
  ASSERT_TRUE(book().keys.contains(1));
  // The room goes: its slot is renewed, its address dropped; the new key of
  // slot 1 carries nothing and is withdrawn with an empty endpoint.
  list({{"f1", "firstcontact:a"}});
  relay_->reply = [](const Json& req) {
    std::vector<std::string> names;
    for (auto& i : req["items"]) names.push_back(nameOf(i));
    return answerOf({{"done", {}}, {"refused", names}});
  };
  app_.issues = true;
  int withdrawals = 0;
  for (int pass = 0; pass < 6; ++pass) {
    run(delivery_->sync());
    if (!delivery_->registered) continue;
    for (auto& i : relay_->requests.back()["items"])
      if (i["e"] == "") ++withdrawals;
    // renewed slot 1 is at generation 1; the helper was asked for it again
  }
  EXPECT_EQ(withdrawals, 3);
  EXPECT_FALSE(book().keys.contains(1));
  EXPECT_FALSE(states().contains("s1"));
  EXPECT_FALSE(Json::parse(pref("helper_forget_tried").empty() ? "{}" : pref("helper_forget_tried")).contains("s1"));
}

TEST_F(Helper, StopTurnsRegistrationsIntoForgetsAndMovesEverySlotOn) {
  list({{"f1", "firstcontact:a"}, {"r1", "room:x"}});
  syncAll();
  SlotBook b = book();
  const std::string key0 = *b.keys.find(0);
  run(delivery_->stop(&app_));
  EXPECT_EQ(app_.unregisters, 1);
  EXPECT_FALSE(prefs().containsKey("helper_synced"));
  EXPECT_FALSE(prefs().containsKey("helper_quiet"));
  SlotBook after = book();
  EXPECT_TRUE(after.addresses.empty() && after.owners.empty() && after.keys.empty());
  for (int s = 0; s < kSlots; ++s) EXPECT_EQ(after.generation(s), 1) << s;
  Json forget = Json::parse(pref("helper_forget"));
  ASSERT_EQ(forget.size(), 4u);
  std::set<std::string> names;
  for (auto& e : forget) {
    names.insert(e.contains("i") ? e["i"].get<std::string>() : "s" + std::to_string(e["s"].get<int>()));
    EXPECT_EQ(e["w"], kStart);
  }
  EXPECT_EQ(names, (std::set<std::string>{"f1", "r1", "s0", "s1"}));
  for (auto& e : forget)
    if (e.contains("k") && e["s"] == 0) {
      EXPECT_EQ(e["k"], key0);
    }
  EXPECT_TRUE(run(delivery_->forgetsLeft()));
}

TEST_F(Helper, ForgetPassesWithdrawOneEntryEachAndGiveUpAfterThreeRefusals) {
  setPref("helper_forget", R"([{"k":")" + std::string(64, 'b') + R"(","s":3,"w":7},{"i":"again","w":1},{"i":"a1","w":)" +
                               std::to_string(kStart - 5000) + R"(},"junk"])");
  setPref("helper_synced", writeSynced([] {
            SyncedMap m;
            m.set("again", {"https://e", 1, 2});
            return m;
          }()));
  std::map<std::string, std::string> answers{{"a1", "refused"}, {"s3", "dup"}};
  relay_->reply = [&answers](const Json& req) {
    std::string n = nameOf(req["items"][0]);
    return answerOf({{"done", {}}, {answers[n].c_str(), {n}}});
  };
  pick_ = 1200;  // the last entry, and the earliest signed time
  EXPECT_EQ(run(delivery_->forgetRound()), 0);
  ASSERT_EQ(relay_->requests.size(), 1u);
  // The entry registered again was dropped without a call; "junk" was skipped.
  Json item = relay_->requests[0]["items"][0];
  EXPECT_EQ(item, (Json{{"i", "a1"}, {"e", ""}, {"t", item["t"]}}));
  EXPECT_EQ(item["t"], (kStart - 5000) / 1000 + 1);  // after the last registration, never before
  EXPECT_EQ(relay_->requests[0]["hidden"], Json::array({"hid-1"}));
  EXPECT_EQ(relay_->hiddenLists.size(), 1u);
  EXPECT_TRUE(delivery_->registered);
  run(delivery_->forgetRound());
  EXPECT_EQ(Json::parse(pref("helper_forget")).size(), 2u);
  run(delivery_->forgetRound());  // third refusal: given up
  Json left = Json::parse(pref("helper_forget"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["s"], 3);
  EXPECT_FALSE(Json::parse(pref("helper_forget_tried")).contains("a1"));
  // A "dup" counts as done.
  run(delivery_->forgetRound());
  EXPECT_EQ(relay_->requests.back()["items"][0]["k"], std::string(64, 'b'));
  EXPECT_EQ(relay_->requests.back()["items"][0]["s"], 3);
  EXPECT_FALSE(run(delivery_->forgetsLeft()));
  auto calls = relay_->requests.size();
  EXPECT_EQ(run(delivery_->forgetRound()), 0);
  EXPECT_EQ(relay_->requests.size(), calls);
}

TEST_F(Helper, ASyncPassDropsForgetsOfAddressesWantedAgainAndDropForgetsClearsTheList) {
  list({{"f1", "firstcontact:a"}});
  setPref("helper_forget", R"([{"i":"f1","w":1},{"i":"old","w":1}])");
  run(delivery_->sync());
  EXPECT_EQ(Json::parse(pref("helper_forget")), Json::parse(R"([{"i":"old","w":1}])"));
  run(delivery_->dropForgets());
  EXPECT_FALSE(prefs().containsKey("helper_forget"));
  EXPECT_FALSE(run(delivery_->forgetsLeft()));
}

TEST_F(Helper, OnlyOneSyncPassRunsAtATime) {
  list({{"f1", "firstcontact:a"}});
  relay_->holdListing.emplace();
  auto first = delivery_->sync();
  auto second = delivery_->sync();
  EXPECT_FALSE(first.done());
  EXPECT_EQ(relay_->hiddenLists.size(), 1u);
  auto held = *relay_->holdListing;
  relay_->holdListing.reset();
  held.complete(relay_->addresses.dump());
  EXPECT_EQ(run(first), 1);
  EXPECT_EQ(run(second), 1);
  EXPECT_FALSE(delivery_->running.has_value());
  run(delivery_->sync());
  EXPECT_EQ(relay_->hiddenLists.size(), 2u);
}

TEST_F(Helper, TheRelayCheckAsksOnlyWhenTheStoredAnswerIsStale) {
  struct Case {
    std::string stored;
    bool asks;
  } cases[] = {{"", true},
               {"yes@" + std::to_string(kStart - kDay + 1), false},
               {"no@" + std::to_string(kStart - kDay), true},
               {"yes@" + std::to_string(kStart + 1), true},  // from the future
               {"yes@x", true}};
  for (auto& c : cases) {
    setPref("helper_relay_knocks", c.stored);
    relay_->checks = 0;
    relay_->checkAnswer = "no";
    const bool fromStored = c.stored.rfind("yes@", 0) == 0;
    EXPECT_EQ(run(delivery_->relayKnocks()), fromStored) << c.stored;
    EXPECT_EQ(relay_->checks, 0);
    EXPECT_EQ(run(delivery_->relayKnocks(true)), c.asks ? false : fromStored) << c.stored;
    EXPECT_EQ(relay_->checks, c.asks ? 1 : 0) << c.stored;
    if (c.asks) {
      EXPECT_EQ(pref("helper_relay_knocks"), "no@" + std::to_string(kStart));
    }
  }
  // Another answer stores nothing and answers from what is stored.
  setPref("helper_relay_knocks", "yes@1");
  relay_->checkAnswer = "error: knock timeout";
  EXPECT_TRUE(run(delivery_->relayKnocks(true)));
  EXPECT_EQ(pref("helper_relay_knocks"), "yes@1");
  EXPECT_EQ(run(delivery_->relayAnswer()), "yes");
  setPref("helper_relay_knocks", "maybe@1");
  EXPECT_EQ(run(delivery_->relayAnswer()), std::nullopt);
}

TEST_F(Helper, SetUpWaitsTwelveSecondsForEndpoints) {
  // Accepted but no endpoint issued within 12 s: false.
  app_.issues = false;
  auto t = delivery_->setUp("org.push");
  clock_->advance(11'999);
  EXPECT_FALSE(t.done());
  clock_->advance(301);
  ASSERT_TRUE(t.done());
  EXPECT_FALSE(t.get());
  // Endpoints issued at once: true without waiting.
  app_.issues = true;
  app_.registers.clear();
  auto u = delivery_->setUp("org.push");
  ASSERT_TRUE(u.done());
  EXPECT_TRUE(u.get());
  ASSERT_EQ(app_.registers.size(), 1u);
  EXPECT_EQ(app_.registers[0].front(), "velmo-0.0");
}

TEST(HelperDesktop, NobodyServesTheHelperChannelsSoEverythingIsNeutral) {
  auto store = std::make_shared<rt::MemoryPreferencesStore>();
  rt::Preferences::installStore(store);
  rt::ScopedVirtualClock vc;
  rt::Messenger desk;
  HelperPush helperApp("wrem/helper", &desk);
  GooglePush google(&desk);
  auto relay = std::make_shared<FakeRelay>();
  relay->addresses = Json::parse(R"([{"i":"f1","g":"firstcontact:a"}])");
  HelperDelivery helper(relay, [] { return std::vector<std::string>{}; }, &helperApp);
  EXPECT_EQ(rt::waitFor(helper.sync(), 10s), 0);
  EXPECT_TRUE(relay->requests.empty());
  EXPECT_FALSE(rt::waitFor(helper.setUp("org.push"), 10s));

  for (DeliveryMode m : {DeliveryMode::helper, DeliveryMode::google}) {
    AppStateDelivery d;
    d.helper = &helper;
    d.helperPush = &helperApp;
    d.googlePush = &google;
    int switches = 0, notes = 0;
    d.mode = [m] { return m; };
    d.toCheckins = [&switches] {
      ++switches;
      return rt::ready();
    };
    d.notify = [&notes] { ++notes; };
    rt::waitFor(d._loadHelper(), 10s);
    EXPECT_EQ(switches, 0);
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(d.helperGone, "");
    EXPECT_FALSE(d.helperAppName.has_value());
    EXPECT_FALSE(d.helperRelayKnocks);
  }
  rt::Preferences::installStore(nullptr);
}

class HelperState : public Helper {
 protected:
  void SetUp() override {
    Helper::SetUp();
    d_.helper = delivery_.get();
    d_.helperPush = &app_;
    d_.mode = [this] { return mode_; };
    d_.sendMode = [this] { return route_; };
    d_.linkedComputer = [this] { return linked_; };
    d_.toCheckins = [this] {
      ++switches_;
      mode_ = DeliveryMode::checkins;
      return rt::ready();
    };
    d_.notify = [this] { ++notes_; };
  }
  AppStateDelivery d_;
  DeliveryMode mode_ = DeliveryMode::helper;
  std::string route_ = "private";
  bool linked_ = false;
  int switches_ = 0, notes_ = 0;
};

TEST_F(HelperState, TheHelperIsOfferedByModeRouteAndRelay) {
  struct Case {
    bool linked;
    DeliveryMode mode;
    bool relayKnocks;
    const char* route;
    bool offered;
  } cases[] = {{true, DeliveryMode::helper, true, "private", false},
               {false, DeliveryMode::helper, false, "balanced", true},
               {false, DeliveryMode::always, true, "private", true},
               {false, DeliveryMode::always, true, "balanced", false},
               {false, DeliveryMode::checkins, false, "private", false}};
  for (auto& c : cases) {
    linked_ = c.linked;
    mode_ = c.mode;
    route_ = c.route;
    d_.helperRelayKnocks = c.relayKnocks;
    EXPECT_EQ(d_.helperOffered(), c.offered) << c.route << c.linked;
  }
}

TEST_F(HelperState, LoadingReadsTheStoredStateAndFallsBackWhenTheHelperAppIsGone) {
  setPref("helper_relay_knocks", "no@5");
  setPref("helper_synced", R"({"f1":["!refused:3:https://e",1,2]})");
  setPref("helper_gone", "said:relay:-");
  app_.installed = {{"org.other", "Other"}};
  run(d_._loadHelper());
  EXPECT_FALSE(d_.helperRelayKnocks);
  EXPECT_TRUE(d_.helperRelaySaidNo);
  EXPECT_TRUE(d_.helperRefusedLasting);
  EXPECT_EQ(d_.helperGone, "due:gone:org.push");
  EXPECT_EQ(pref("helper_gone"), "due:gone:org.push");
  EXPECT_FALSE(d_.helperAppName.has_value());
  EXPECT_EQ(switches_, 1);
  EXPECT_GE(notes_, 1);

  // Installed again: its name is shown and nothing falls back.
  mode_ = DeliveryMode::helper;
  app_.installed = {{"org.push", "Push Helper"}};
  run(d_._lookAtHelper());
  EXPECT_EQ(d_.helperAppName, "Push Helper");
  EXPECT_EQ(switches_, 1);
}

TEST_F(HelperState, ANoticeAlreadyRaisedOrAnsweredIsNotRaisedAgainButStillSwitches) {
  for (const char* gone : {"due:relay:-", "said:relay:-"}) {
    setPref("helper_gone", gone);
    d_.helperGone = gone;
    mode_ = DeliveryMode::google;
    run(d_._helperFallBack("relay", "-"));
    EXPECT_EQ(d_.helperGone, gone);
    EXPECT_EQ(pref("helper_gone"), gone);
    EXPECT_EQ(mode_, DeliveryMode::checkins);
  }
  EXPECT_EQ(switches_, 2);
  // Already in check-ins: the notice is raised, the mode stays.
  run(d_._helperFallBack("gone", "google"));
  EXPECT_EQ(pref("helper_gone"), "due:gone:google");
  EXPECT_EQ(switches_, 2);
}

TEST_F(HelperState, UseGoogleRunsOnTheHelperChainAndAnswersFalse) {
  rt::SerialChain chain;
  d_.helperOps = &chain;
  rt::Completer<void> before;
  auto busy = chain.run([before]() -> rt::Task<void> { return before.task(); });
  auto t = d_.useGoogle();
  EXPECT_FALSE(t.done());  // waits its turn
  before.complete();
  EXPECT_FALSE(run(t));
  EXPECT_EQ(mode_, DeliveryMode::helper);
  EXPECT_EQ(switches_, 0);
}

}  // namespace
}  // namespace velmo::engine
