// The first-contact send router's table, and accept acknowledgements over a
// real database: gaps of 45 s to 600 s, 150 tries, held keys not counted.
#include <gtest/gtest.h>

#include "contacts/first_contact.h"
#include "signal/signal_session.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::contacts {
namespace {

using db::test::run;

struct RouteCase {
  const char* name;
  bool backPaired;
  std::optional<std::string> fc;
  std::string onion;
  bool pairRead;
  std::string direct, relay, first;
  bool haveKey;
  std::string answer;
  std::vector<std::string> sends;  // in order: "direct", "relay", "first"
};

TEST(FirstRouteText, Table) {
  const std::string fc(64, 'f');
  const std::vector<RouteCase> cases = {
      {"onion up, fc known: a copy goes to the fc address", false, fc, "x.onion", false, "ok", "ok", "ok", true, "ok",
       {"direct", "first"}},
      {"onion fails, fc known: the fc answer, no relay send", false, fc, "x.onion", false, "error: tor", "ok",
       "error: fc", true, "error: fc", {"direct", "first"}},
      {"no fc, not pair-seen: parked", false, std::nullopt, "", false, "", "ok", "", true, "parked", {"relay"}},
      {"no fc, pair-seen: ok", false, std::nullopt, "", true, "", "ok", "", true, "ok", {"relay"}},
      {"back-paired never goes direct", true, fc, "x.onion", false, "ok", "ok", "ok", true, "ok", {"relay"}},
      {"a relay error passes", true, std::nullopt, "", false, "", "error: relay", "", true, "error: relay",
       {"relay"}},
      {"no onion and no key", false, std::nullopt, "", false, "", "ok", "", false, "error: no transport", {}},
      {"onion fails and no key: the direct answer", false, std::nullopt, "x.onion", false, "error: tor", "ok", "",
       false, "error: tor", {"direct"}},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sends;
    int both = 0;
    RouteCalls calls;
    calls.onBoth = [&] { ++both; };
    calls.log = [](const std::string&) {};
    calls.directSend = [&]() -> Task<std::string> {
      sends.push_back("direct");
      return rt::ready(c.direct);
    };
    calls.relaySend = [&](std::string) -> Task<std::string> {
      sends.push_back("relay");
      return rt::ready(c.relay);
    };
    calls.firstContactSend = [&](std::string, std::string) -> Task<std::string> {
      sends.push_back("first");
      return rt::ready(c.first);
    };
    calls.keyLookup = [&]() -> Task<std::optional<std::string>> {
      return rt::ready(c.haveKey ? std::optional<std::string>(std::string(64, 'k')) : std::nullopt);
    };
    messaging::FirstFails fails;
    EXPECT_EQ(run(routeText(c.backPaired, c.fc, c.onion, c.pairRead, false, calls, &fails)), c.answer);
    EXPECT_EQ(sends, c.sends);
    if (c.sends.size() == 2 && c.answer == "ok") {
      EXPECT_EQ(both, 1);
    }
  }
}

TEST(FirstPairRoute, OnlyAVouchedPeerWithoutAnswerOrKey) {
  auto vouched = [](std::string) -> Task<bool> { return rt::ready(true); };
  auto unreadable = [](std::string) -> Task<bool> { throw std::runtime_error("locked"); };
  EXPECT_TRUE(run(pairRoute("p", false, false, vouched)));
  EXPECT_FALSE(run(pairRoute("p", true, false, vouched)));
  EXPECT_FALSE(run(pairRoute("p", false, true, vouched)));
  EXPECT_FALSE(run(pairRoute("p", false, false, unreadable)));
}

class AckFakeNeeds final : public AckNeeds {
 public:
  DbPtr day;
  int sent = 0;
  bool answer = false;
  bool held = false;
  bool quietNow = false;
  DbPtr vault;
  std::set<std::string> hidden;  // chats the vault holds
  int changed = 0;
  bool mayNotSend() override { return false; }
  DbPtr everyday() override { return day; }
  DbPtr openVault() override { return vault; }
  DbPtr holderOf(const std::string& peer) override { return hidden.count(peer) ? vault : day; }
  bool quiet() override { return quietNow; }
  Task<bool> ackWire(std::string) override {
    ++sent;
    if (held) throw signal::KeyHeld();
    return rt::ready(answer);
  }
  void chatChanged(const std::string&) override { ++changed; }
  std::string chatKeyOf(const DbPtr&, const std::string& peer) override { return "c|" + peer; }
};

class FirstAckTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    clock = std::make_unique<rt::ScopedVirtualClock>();
    DbTest::SetUp();
    day = freshDb(db::WremContainer::vault(), 'a');
    run(day->upsertContact("peer", "", std::string(64, 'c'), 1));
    needs = std::make_shared<AckFakeNeeds>();
    needs->day = day;
    acks = std::make_unique<AcceptAcks>(needs);
  }
  void TearDown() override {
    acks.reset();
    DbTest::TearDown();
    clock.reset();
  }
  std::int64_t owed() {
    auto row = run(day->getContact("peer"));
    return row ? (*row)["ack_owed"].intOr(-1) : -1;
  }
  std::unique_ptr<rt::ScopedVirtualClock> clock;
  DbPtr day;
  std::shared_ptr<AckFakeNeeds> needs;
  std::unique_ptr<AcceptAcks> acks;
};

TEST_F(FirstAckTest, ANeverReceivingPeerIsTried150TimesThenGivenUp) {
  ASSERT_TRUE(run(acks->oweAck("peer")));
  const std::vector<std::int64_t> firstGaps = {45, 90, 180, 360, 600, 600};
  for (int i = 0; i < kAckMaxTries; ++i) {
    run(acks->drainAcks());
    ASSERT_EQ(needs->sent, i + 1);
    const std::int64_t gap = *acks->dueOf("c|peer") - clock->get().nowMs();
    if (i < static_cast<int>(firstGaps.size())) {
      EXPECT_EQ(gap, firstGaps[i] * 1000) << i;
    }
    EXPECT_EQ(gap, ackGapMs(i));
    // Before the gap has passed nothing goes.
    clock->get().advance(gap - 1);
    run(acks->drainAcks());
    ASSERT_EQ(needs->sent, i + 1);
    clock->get().advance(1);
  }
  EXPECT_EQ(owed(), 1);
  run(acks->drainAcks());
  EXPECT_EQ(needs->sent, kAckMaxTries);
  EXPECT_EQ(owed(), 2);
  EXPECT_EQ(needs->changed, 1);
  // Trying again sends at once, and a success clears the debt.
  needs->answer = true;
  run(acks->retryAck("peer"));
  EXPECT_EQ(needs->sent, kAckMaxTries + 1);
  EXPECT_EQ(owed(), 0);
}

TEST_F(FirstAckTest, AHeldKeyDoesNotCountAndComesBackIn10Minutes) {
  ASSERT_TRUE(run(acks->oweAck("peer")));
  needs->held = true;
  run(acks->drainAcks());
  EXPECT_EQ(needs->sent, 1);
  EXPECT_EQ(acks->triesOf("c|peer"), 0);
  EXPECT_EQ(*acks->dueOf("c|peer") - clock->get().nowMs(), 600'000);
  EXPECT_EQ(owed(), 1);
}

TEST_F(FirstAckTest, AnAcceptanceInTheQuietContainerOnlyMarksTheDebt) {
  needs->quietNow = true;
  needs->answer = true;
  run(acks->ackOnAccept("peer"));
  EXPECT_EQ(needs->sent, 0);
  EXPECT_EQ(owed(), 1);
  needs->quietNow = false;
  run(acks->ackOnAccept("peer"));
  EXPECT_EQ(needs->sent, 1);
  EXPECT_EQ(owed(), 0);
}

TEST_F(FirstAckTest, AHiddenChatsDebtIsServedOnlyFromTheOpenVault) {
  DbPtr vault = freshDb(db::WremContainer::decoyVault(), 'b');
  run(vault->upsertContact("hidden", "", std::string(64, 'd'), 1));
  run(vault->setAckOwed("hidden", true));
  // The everyday database owes one for the same id too: not its chat, so not served from there.
  run(day->upsertContact("hidden", "", std::string(64, 'd'), 1));
  run(day->setAckOwed("hidden", true));
  needs->hidden.insert("hidden");
  needs->answer = true;
  run(acks->drainAcks());
  EXPECT_EQ(needs->sent, 0);  // the vault is shut
  needs->vault = vault;
  run(acks->drainAcks());
  EXPECT_EQ(needs->sent, 1);
  auto row = run(vault->getContact("hidden"));
  EXPECT_EQ((*row)["ack_owed"].intOr(-1), 0);
}

TEST(FirstAckGap, Table) {
  const std::vector<std::pair<int, std::int64_t>> table = {{0, 45}, {1, 90}, {2, 180}, {3, 360}, {4, 600}, {149, 600}};
  for (auto [tries, seconds] : table) EXPECT_EQ(ackGapMs(tries), seconds * 1000) << tries;
}

}  // namespace
}  // namespace velmo::contacts
