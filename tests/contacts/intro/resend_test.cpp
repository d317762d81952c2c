// Resends after a contact's restore and the settling of identities after a
// restore of this device, over fakes of the rows and stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/db/common.h"
#include "contacts/restore_follow.h"
#include "runtime/clock.h"
#include "runtime/loop.h"

namespace velmo::contacts::intro_test {
namespace {

template <class T>
auto runResend(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(10));
}

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kNow = 1'750'000'000'000;

TEST(ResendFrom, SevenToThirtyDaysBack) {
  struct Case {
    std::optional<std::int64_t> since;
    std::int64_t from;
  } cases[] = {
      {std::nullopt, kNow - 7 * kDayMs},     {kNow - 2 * kDayMs, kNow - 7 * kDayMs},
      {kNow - 10 * kDayMs, kNow - 10 * kDayMs}, {kNow - 60 * kDayMs, kNow - 30 * kDayMs},
      {kNow + kDayMs, kNow - 7 * kDayMs},    {kNow - 30 * kDayMs, kNow - 30 * kDayMs},
  };
  for (const auto& c : cases) EXPECT_EQ(resendFrom(kNow, c.since), c.from) << c.since.value_or(-1);
}

RestoreDb fakeDb(std::uintptr_t n) {
  return RestoreDb(reinterpret_cast<db::WremDb*>(n), [](db::WremDb*) {});
}

class ResendKitNeeds : public ResendNeeds {
 public:
  std::vector<std::string> log;
  std::set<std::string> blockedHere, blocked, changed, hidden;
  std::int64_t undelivered = 2, taken = 0, groupTaken = 1, groupOwed = 3;
  std::int64_t lastStart = 0, lastFloor = 0, lastDayStart = 0;
  RestoreDb vault;
  bool lanesHeld = false, tor = true, sealOk = true;

  rt::Task<bool> blockedIn(RestoreDb, std::string p) override { return rt::ready(blockedHere.count(p) != 0); }
  rt::Task<bool> blockedAnywhere(std::string p) override { return rt::ready(blocked.count(p) != 0); }
  rt::Task<bool> keyChanged(RestoreDb, std::string p) override { return rt::ready(changed.count(p) != 0); }
  rt::Task<std::int64_t> resendUndelivered(RestoreDb, std::string p, std::int64_t start) override {
    lastStart = start;
    log.push_back("undelivered " + p);
    return rt::ready(undelivered);
  }
  rt::Task<std::int64_t> requeueTakenSince(RestoreDb, std::string p, std::int64_t) override {
    log.push_back("taken " + p);
    return rt::ready(taken);
  }
  void bumpChat(const std::string& p) override { log.push_back("bump " + p); }
  void runOutbox() override { log.push_back("outbox"); }
  RestoreDb everyday() override { return fakeDb(1); }
  RestoreDb openVault() override { return vault; }
  bool decoyDb(const RestoreDb& d) override { return d.get() == reinterpret_cast<db::WremDb*>(2); }
  std::string dbFileName(const RestoreDb& d) override { return d == everyday() ? "wrem.db" : "k3.db"; }
  rt::Task<std::int64_t> requeueGroupTakenSince(RestoreDb, std::string p, std::int64_t, std::int64_t) override {
    log.push_back("group taken " + p);
    return rt::ready(groupTaken);
  }
  bool groupLanesHeld() override { return lanesHeld; }
  void runGroupControlLanes() override { log.push_back("control lanes"); }
  std::string ownId() override { return "own-fox-lake"; }
  rt::Task<std::int64_t> oweGroupTextsAfterRestore(RestoreDb d, std::string p, std::int64_t floor, std::string,
                                                   std::int64_t, std::int64_t dayStart) override {
    lastFloor = floor;
    lastDayStart = dayStart;
    log.push_back("group owed " + p + " " + dbFileName(d));
    return rt::ready(groupOwed);
  }
  void advanceOwedGroupTick() override { log.push_back("tick"); }
  bool torReady() override { return tor; }
  void runOwedGroupLane() override { log.push_back("owed lane"); }
  rt::Task<bool> hiddenWhileShut(std::string p) override { return rt::ready(hidden.count(p) != 0); }
  rt::Task<bool> sealResendOwed(std::string p, std::int64_t, std::optional<std::int64_t>) override {
    log.push_back("sealed " + p);
    return rt::ready(sealOk);
  }
};

struct ResendWorld {
  rt::ScopedVirtualClock clock{kNow};
  std::shared_ptr<ResendKitNeeds> needs = std::make_shared<ResendKitNeeds>();
  Resends resends{needs};
  std::size_t count(const std::string& prefix) const {
    return std::count_if(needs->log.begin(), needs->log.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

TEST(Resends, OneToOneOnceInTwoMinutes) {
  ResendWorld w;
  runResend(w.resends.resendTo(w.needs->everyday(), "amber-fox-lake", {.since = kNow - 10 * kDayMs}));
  EXPECT_EQ(w.needs->log,
            (std::vector<std::string>{"undelivered amber-fox-lake", "taken amber-fox-lake", "bump amber-fox-lake",
                                      "outbox"}));
  EXPECT_EQ(w.needs->lastStart, kNow - 10 * kDayMs);
  w.clock->advance(kResendGapMs - 1);
  runResend(w.resends.resendTo(w.needs->everyday(), "amber-fox-lake"));
  EXPECT_EQ(w.count("undelivered"), 1u) << "a second resend within two minutes does nothing";
  w.clock->advance(1);
  runResend(w.resends.resendTo(w.needs->everyday(), "amber-fox-lake", {.floor = 5}));
  EXPECT_EQ(w.count("undelivered"), 2u);
  EXPECT_EQ(w.needs->lastStart, 5) << "a floor is the start";
  EXPECT_EQ(w.count("taken"), 1u) << "without since no unsends are queued again";
}

TEST(Resends, NothingForABlockedPeerOrOneWhoseKeyChanged) {
  for (const char* why : {"here", "anywhere", "key"}) {
    ResendWorld w;
    const std::string p = "amber-fox-lake";
    if (std::string(why) == "here") w.needs->blockedHere.insert(p);
    if (std::string(why) == "anywhere") w.needs->blocked.insert(p);
    if (std::string(why) == "key") w.needs->changed.insert(p);
    runResend(w.resends.resendTo(w.needs->everyday(), p, {.since = kNow - kDayMs}));
    runResend(w.resends.resendGroupTextsTo(w.needs->everyday(), p, kNow - kDayMs));
    EXPECT_TRUE(w.needs->log.empty()) << why;
    // A refusal does not start the throttle.
    w.needs->blockedHere.clear();
    w.needs->blocked.clear();
    w.needs->changed.clear();
    runResend(w.resends.resendTo(w.needs->everyday(), p));
    EXPECT_EQ(w.count("undelivered"), 1u) << why;
  }
}

TEST(Resends, NothingOwedAgainRunsNoOutbox) {
  ResendWorld w;
  w.needs->undelivered = 0;
  runResend(w.resends.resendTo(w.needs->everyday(), "amber-fox-lake", {.since = kNow + kDayMs}));
  EXPECT_EQ(w.needs->log, std::vector<std::string>{"undelivered amber-fox-lake"})
      << "a since after now queues no unsends";
}

TEST(Resends, GroupsPerDatabaseOnceInTwoMinutes) {
  ResendWorld w;
  w.needs->vault = fakeDb(3);
  const std::int64_t since = kNow - 40 * kDayMs;
  runResend(w.resends.resendGroupsAfterRestore("amber-fox-lake", false, since));
  EXPECT_EQ(w.count("group owed amber-fox-lake wrem.db"), 1u);
  EXPECT_EQ(w.count("group owed amber-fox-lake k3.db"), 1u);
  EXPECT_EQ(w.count("control lanes"), 2u);
  EXPECT_EQ(w.count("owed lane"), 2u);
  EXPECT_EQ(w.needs->lastFloor, kNow - 15 * kDayMs) << "group texts reach back at most 15 days";
  EXPECT_EQ(w.needs->lastDayStart % kDayMs, 0);
  EXPECT_LE(w.needs->lastDayStart, w.needs->lastFloor);
  w.clock->advance(60'000);
  runResend(w.resends.resendGroupsAfterRestore("amber-fox-lake", false, since));
  EXPECT_EQ(w.count("group owed"), 2u);
  runResend(w.resends.resendGroupsAfterRestore("blue-owl-hill", false, kNow - kDayMs));
  EXPECT_EQ(w.count("group owed blue-owl-hill"), 2u) << "the throttle is per peer";
  EXPECT_EQ(w.needs->lastFloor, kNow - kDayMs) << "a since within 15 days is the floor";
}

TEST(Resends, GroupsSkipTheDecoyAFutureSinceAndHeldLanes) {
  ResendWorld w;
  runResend(w.resends.resendGroupTextsTo(fakeDb(2), "amber-fox-lake", kNow - kDayMs));
  runResend(w.resends.resendGroupTextsTo(w.needs->everyday(), "amber-fox-lake", kNow + kDayMs));
  EXPECT_TRUE(w.needs->log.empty());
  w.needs->lanesHeld = true;
  w.needs->tor = false;
  runResend(w.resends.resendGroupTextsTo(w.needs->everyday(), "amber-fox-lake", kNow - kDayMs));
  EXPECT_EQ(w.needs->log, (std::vector<std::string>{"group taken amber-fox-lake", "group owed amber-fox-lake wrem.db",
                                                    "tick"}));
}

TEST(Resends, AChatHiddenInTheShutVaultIsOwedOnceInTwoMinutes) {
  ResendWorld w;
  w.needs->hidden.insert("amber-fox-lake");
  runResend(w.resends.resendGroupsAfterRestore("amber-fox-lake", false, kNow - kDayMs));
  EXPECT_EQ(w.count("sealed"), 1u);
  w.clock->advance(1000);
  runResend(w.resends.oweResend("amber-fox-lake", kNow - kDayMs));
  EXPECT_EQ(w.count("sealed"), 1u);
  runResend(w.resends.resendGroupsAfterRestore("amber-fox-lake", true, kNow - kDayMs));
  EXPECT_EQ(w.count("sealed"), 1u) << "skipOwe owes nothing";
  // A seal that failed leaves the throttle open.
  w.needs->sealOk = false;
  runResend(w.resends.oweResend("blue-owl-hill", std::nullopt));
  runResend(w.resends.oweResend("blue-owl-hill", std::nullopt));
  EXPECT_EQ(w.count("sealed blue-owl-hill"), 2u);
  w.needs->blocked.insert("cold-elk-bay");
  runResend(w.resends.oweResend("cold-elk-bay", std::nullopt));
  EXPECT_EQ(w.count("sealed cold-elk-bay"), 0u);
}

class RestoreKitIdentities : public RestoreIdentities {
 public:
  std::vector<IdentityRowSeen> rows;
  std::vector<std::string> log;
  std::set<int> failing;
  rt::Task<std::vector<IdentityRowSeen>> identities() override { return rt::ready(rows); }
  rt::Task<void> retire(int id, std::int64_t) override {
    log.push_back("retire " + std::to_string(id));
    return rt::ready();
  }
  rt::Task<void> markRestored(int id, std::optional<std::int64_t>) override {
    if (failing.count(id)) return rt::failedWith<void>(std::runtime_error("shut"));
    log.push_back("mark " + std::to_string(id));
    return rt::ready();
  }
  rt::Task<void> dropUnusedOneTime(int id) override {
    if (failing.count(id)) return rt::failedWith<void>(std::runtime_error("shut"));
    log.push_back("drop " + std::to_string(id));
    return rt::ready();
  }
  rt::Task<void> newSessionPreKeys(int id, std::int64_t) override {
    log.push_back("prekeys " + std::to_string(id));
    return rt::ready();
  }
};

TEST(RestoreSettling, PoolsRetiredRetiredLeftAloneFailuresGoOn) {
  rt::ScopedVirtualClock clock{kNow};
  std::vector<std::string> notes;
  db::setNoteSink([&](const std::string& l) { notes.push_back(l); });
  RestoreKitIdentities ids;
  ids.rows = {{2, "door", false}, {0, "main", false}, {1, "pool", false}, {3, "door", true}, {4, "door", false}};
  EXPECT_TRUE(runResend(markRestoredIdentities(ids, kNow - kDayMs)));
  EXPECT_EQ(ids.log, (std::vector<std::string>{"mark 2", "mark 4"})) << "not the main identity, a pool or a retired one";
  ids.log.clear();
  EXPECT_TRUE(runResend(afterRestore(ids)));
  EXPECT_EQ(ids.log, (std::vector<std::string>{"drop 0", "prekeys 0", "retire 1", "drop 2", "prekeys 2", "drop 4",
                                               "prekeys 4"}));
  ids.failing.insert(2);
  ids.log.clear();
  EXPECT_FALSE(runResend(markRestoredIdentities(ids, std::nullopt)));
  EXPECT_EQ(ids.log, std::vector<std::string>{"mark 4"});
  ids.log.clear();
  EXPECT_FALSE(runResend(afterRestore(ids)));
  EXPECT_EQ(ids.log.back(), "prekeys 4");
  EXPECT_NE(std::find(notes.begin(), notes.end(), "restore: identity 2 not marked (runtime_error)"), notes.end());
  EXPECT_EQ(notes.back(), "restore: invites and session prekeys made again (ok=false)");
  db::setNoteSink(nullptr);
  NotYetRestoreIdentities none;
  EXPECT_FALSE(runResend(afterRestore(none))) << "the stand-in leaves the follow-up owed";
  EXPECT_FALSE(runResend(markRestoredIdentities(none, std::nullopt)));
}

}  // namespace
}  // namespace velmo::contacts::intro_test
