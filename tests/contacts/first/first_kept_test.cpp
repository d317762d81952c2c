// The first-contact shelf over a real database: its limits, the retry gaps up
// to 360 minutes, the 14-day age, 12 counted tries; and the strikes, which drop
// the oldest counts above 512 instead of all of them.
#include <gtest/gtest.h>

#include "contacts/first_contact.h"
#include "messaging/wire/envelope.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::contacts {
namespace {

using db::test::run;

class KeptFakeNeeds final : public ShelfNeeds {
 public:
  DbPtr day;
  bool full = false;  // the arrival shelf is full
  bool fail = true;   // filing fails again
  std::vector<std::string> again;
  std::optional<rt::Completer<void>> gate;  // while set, a retry waits on it
  DbPtr everyday() override { return day; }
  DbPtr openVault() override { return nullptr; }
  bool quiet() override { return false; }
  bool wiping() override { return false; }
  bool routesEveryday(const std::string&) override { return true; }
  Task<void> receiveAgain(std::string wire, std::optional<Reached>) override {
    again.push_back(wire);
    if (gate) return waitThen(gate->task(), fail);
    if (fail) throw std::runtime_error("FirstWaits");
    return rt::ready();
  }
  static Task<void> waitThen(Task<void> t, bool fail) {
    co_await t;
    if (fail) throw std::runtime_error("FirstWaits");
  }
  bool shelfFull(std::exception_ptr) override { return full; }
};

// Opening is never reached by the shelf: it finds its copies in the opened cache.
class KeptNoStore final : public FirstSignalStore {
 public:
  Task<bool> onInviteKeys(std::string) override { throw std::logic_error("not here"); }
  Task<void> clearPlaceholder(bool) override { throw std::logic_error("not here"); }
  Task<std::optional<std::string>> decryptAsPlaceholder(std::string) override { throw std::logic_error("not here"); }
  Task<std::optional<Bytes>> placeholderIdentity() override { throw std::logic_error("not here"); }
  Task<void> keepOpenedSession(std::string, std::optional<SeededPair>) override { throw std::logic_error("not here"); }
  Task<std::optional<Bytes>> boundIdentity(std::string) override { throw std::logic_error("not here"); }
  std::string idFromEdPub(const std::string&) override { throw std::logic_error("not here"); }
  Task<std::string> pairSeed(int, std::string, std::string) override { throw std::logic_error("not here"); }
};

class FirstKeptTest : public db::test::DbTest {
 public:
  void SetUp() override {
    clock = std::make_unique<rt::ScopedVirtualClock>();
    DbTest::SetUp();
    day = freshDb(db::WremContainer::vault(), 'a');
    needs = std::make_shared<KeptFakeNeeds>();
    needs->day = day;
    fails = std::make_unique<messaging::FirstFails>();
    opening = std::make_unique<FirstOpening>(std::make_shared<KeptNoStore>(), nullptr, fails.get());
    pairing = std::make_unique<BackPairing>(*opening, nullptr, arrivals);
    shelf = std::make_unique<FirstShelf>(*pairing, needs, fails.get());
  }
  void TearDown() override {
    shelf.reset();
    DbTest::TearDown();
    clock.reset();
  }
  // Puts an opened copy in the cache and keeps the wire; whether it was kept.
  bool keep(const std::string& wire, const std::string& peer, std::size_t plainSize = 10) {
    FirstOpen open;
    open.peer = peer;
    open.plain = messaging::wrapMessage(std::string(plainSize, 'p'));
    open.env = messaging::unwrapMessage(open.plain);
    const std::string hash = wireHash(wire);
    pairing->opened().put(hash, open);
    return run(shelf->keepFirst(hash, wire, Reached{1, 2}));
  }
  std::vector<db::FirstKept> rows() { return run(day->firstKept()); }
  // Moves time to the retry timer and waits for the pass it starts.
  void toTimer() {
    ASSERT_TRUE(shelf->timerAt().has_value());
    clock->get().advance(std::max<std::int64_t>(0, *shelf->timerAt() - clock->get().nowMs()));
    run(shelf->retryFirsts(false));
  }

  std::unique_ptr<rt::ScopedVirtualClock> clock;
  messaging::ArrivalState arrivals;
  DbPtr day;
  std::shared_ptr<KeptFakeNeeds> needs;
  std::unique_ptr<messaging::FirstFails> fails;
  std::unique_ptr<FirstOpening> opening;
  std::unique_ptr<BackPairing> pairing;
  std::unique_ptr<FirstShelf> shelf;
};

TEST_F(FirstKeptTest, OnlyAnOpenedMessageIsKept) {
  EXPECT_FALSE(run(shelf->keepFirst(wireHash("w"), "w", std::nullopt)));
  EXPECT_TRUE(keep("w", "peer"));
  EXPECT_TRUE(keep("w", "peer"));  // there already: counts as kept
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].tries, 0);
  EXPECT_EQ(rows()[0].nextAt - rows()[0].at, 60'000);
  ASSERT_TRUE(rows()[0].opened.has_value());
  EXPECT_EQ(rows()[0].opened->id, "peer");
}

TEST_F(FirstKeptTest, TheShelfRefusesPastItsLimits) {
  struct Case {
    const char* name;
    std::function<void(FirstKeptTest&)> fill;
    std::string peer;
    std::size_t wireSize;
    bool dropOne;       // below the limit once one row goes
    std::size_t okSize; // a wire that still fits
  };
  const std::vector<Case> cases = {
      {"20 rows of one sender", [](FirstKeptTest& t) { for (int i = 0; i < 20; ++i) t.keep("a" + std::to_string(i), "p"); }, "p", 4, true, 4},
      {"8 rows of unknown senders", [](FirstKeptTest& t) { for (int i = 0; i < 8; ++i) t.keep("u" + std::to_string(i), ""); }, "", 4, true, 4},
      {"64 rows", [](FirstKeptTest& t) { for (int i = 0; i < 64; ++i) t.keep("r" + std::to_string(i), "p" + std::to_string(i)); }, "q", 4, true, 4},
      {"20 MiB of ciphers", [](FirstKeptTest& t) { t.keep(std::string(20'971'520 - 10, 'c'), "big"); }, "q", 11, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(day->forgetAllFirst());
    c.fill(*this);
    fails->clear();
    EXPECT_FALSE(keep(std::string(c.wireSize, 'z'), c.peer));
    EXPECT_EQ(fails->summary().substr(0, 4), "full");
    // At the limit it still goes in.
    if (c.dropOne) run(day->forgetFirst(rows().back().hash));
    EXPECT_TRUE(keep(std::string(c.okSize, 'y'), c.peer)) << "at the limit";
  }
}

TEST_F(FirstKeptTest, RetriesGrowTo360MinutesAndGiveUpAtTheTwelfthTry) {
  ASSERT_TRUE(keep("w", "peer"));
  const std::vector<std::int64_t> gaps = {2, 4, 8, 16, 32, 64, 128, 256, 360, 360, 360};
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    SCOPED_TRACE(i);
    toTimer();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].tries, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(rows()[0].nextAt - clock->get().nowMs(), gaps[i] * 60'000);
  }
  toTimer();
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(needs->again.size(), 12u);
  EXPECT_EQ(fails->summary().substr(0, 7), "gave up");
  EXPECT_TRUE(run(day->alreadySeen(wireHash("w"))));
}

TEST_F(FirstKeptTest, ATryThatDoesNotCount) {
  ASSERT_TRUE(keep("w", "peer"));
  // A pass that ignores due times, before the row is due: the failure is not counted.
  run(shelf->retryFirsts(true));
  EXPECT_EQ(needs->again.size(), 1u);
  EXPECT_EQ(rows()[0].tries, 0);
  // A full arrival shelf does not count either.
  needs->full = true;
  toTimer();
  EXPECT_EQ(needs->again.size(), 2u);
  EXPECT_EQ(rows()[0].tries, 0);
}

TEST_F(FirstKeptTest, AFilingThatHoldsLeavesTheShelfAndARowOlderThan14DaysIsNotTried) {
  ASSERT_TRUE(keep("w", "peer"));
  needs->fail = false;
  toTimer();
  EXPECT_TRUE(rows().empty());
  ASSERT_TRUE(keep("old", "peer"));
  clock->get().setWallMs(clock->get().nowMs() + kFirstKeptMaxAgeMs);
  const std::size_t before = needs->again.size();
  run(shelf->retryFirsts(true));
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(needs->again.size(), before);
  EXPECT_TRUE(run(day->alreadySeen(wireHash("old"))));
}

TEST_F(FirstKeptTest, RequestsDuringAPassJoinItAndAnAllAsksForExactlyOneMore) {
  ASSERT_TRUE(keep("w", "peer"));
  needs->gate = rt::Completer<void>();
  auto running = shelf->retryFirsts(true);
  rt::pumpUntil([&] { return needs->again.size() == 1; }, std::chrono::seconds(10));
  auto joined = shelf->retryFirsts(false);
  auto more1 = shelf->retryFirsts(true);
  auto more2 = shelf->retryFirsts(true);
  needs->gate->complete();
  needs->gate.reset();
  run(running);
  run(joined);
  run(more1);
  run(more2);
  // The first pass and one more, both ignoring due times.
  EXPECT_EQ(needs->again.size(), 2u);
}

TEST(FirstRetryGap, Table) {
  const std::vector<std::pair<int, std::int64_t>> table = {{0, 1},   {1, 2},   {2, 4},   {3, 8},   {4, 16},  {5, 32},
                                                           {6, 64},  {7, 128}, {8, 256}, {9, 360}, {11, 360}};
  for (auto [tries, minutes] : table) EXPECT_EQ(firstRetryGapMs(tries), minutes * 60'000) << tries;
}

class FirstStrikesTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    day = freshDb(db::WremContainer::vault(), 'a');
    strikes = std::make_unique<FirstStrikes>([this] { return day; });
  }
  DbPtr day;
  std::unique_ptr<FirstStrikes> strikes;
};

TEST_F(FirstStrikesTest, TheThirdStrikeBuries) {
  run(strikes->strike("h", "nostr"));
  run(strikes->strike("h", "nostr"));
  EXPECT_FALSE(run(day->alreadySeen("h")));
  run(strikes->strike("h", "nostr"));
  EXPECT_TRUE(run(day->alreadySeen("h")));
  EXPECT_EQ(strikes->countOf("h"), 0);
}

TEST_F(FirstStrikesTest, AFloodOfFreshHashesDropsOnlyTheOldestCounts) {
  run(strikes->strike("old", "nostr"));
  run(strikes->strike("kept", "nostr"));
  run(strikes->strike("kept", "nostr"));
  for (int i = 0; i < 511; ++i) run(strikes->strike("flood" + std::to_string(i), "nostr"));
  // 513 counted: the oldest one goes, the rest stay.
  EXPECT_EQ(strikes->counted(), FirstStrikes::kMaxCounted);
  EXPECT_EQ(strikes->countOf("old"), 0);
  EXPECT_EQ(strikes->countOf("kept"), 2);
  run(strikes->strike("kept", "nostr"));
  EXPECT_TRUE(run(day->alreadySeen("kept")));
}

}  // namespace
}  // namespace velmo::contacts
