// The own handle in the application state, on virtual time: the repoint gate
// and its schedule, the check, the release, the listing and the decoy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/state_handle.h"
#include "contacts/handle_claim.h"
#include "handle_kit.h"
#include "runtime/clock.h"

namespace velmo::handle_test {
namespace {

using nlohmann::json;
constexpr std::int64_t kStart = 15'000;  // every random start in these tests
constexpr std::int64_t kMinute = 60'000;

class OwnHandle : public testing::Test {
 protected:
  void SetUp() override { state = std::make_unique<app::StateHandle>(needs, world.calls()); }
  void TearDown() override { state.reset(); }
  template <class T>
  T now(const rt::Task<T>& t) {
    EXPECT_TRUE(t.done());
    return t.get();
  }
  void now(const rt::Task<void>& t) {
    EXPECT_TRUE(t.done());
    t.get();
  }
  std::int64_t at() { return clock->monoMs() - t0; }
  void claimed(const std::string& handle, std::optional<std::string> invite = kAliceLink) {
    now(state->setMyHandle(handle, "a bio", std::move(invite)));
  }

  rt::ScopedVirtualClock clock;
  std::int64_t t0 = clock->monoMs();
  std::shared_ptr<HandleTestNeeds> needs = std::make_shared<HandleTestNeeds>();
  HandleTestWorld world;
  std::unique_ptr<app::StateHandle> state;
};

TEST_F(OwnHandle, AClaimIsRecordedAndTheMarkSkipsARedundantRepoint) {
  claimed("alice");
  EXPECT_EQ(state->myHandle(), "alice");
  EXPECT_EQ(world.store[contacts::kMyHandleItem], "alice");
  EXPECT_EQ(world.store[contacts::kMyHandleBioItem], "a bio");
  EXPECT_EQ(world.store[contacts::kMyHandleClaimedItem], contacts::claimMark("alice", kAliceLink));
  EXPECT_TRUE(state->gate().isRunning());
  clock->advance(kStart - 1);
  EXPECT_TRUE(state->gate().isRunning());
  clock->advance(1);
  // The registry has this invite already: nothing is sent and the gate settles.
  EXPECT_TRUE(world.claims.empty());
  EXPECT_TRUE(state->gate().isSettled());
  EXPECT_FALSE(state->repointTimerSet());

  // While settled, triggers start nothing, even with a new invite.
  needs->invite = kAliceLinkNext;
  state->maybeRepoint();
  clock->advance(10 * kMinute);
  EXPECT_TRUE(world.claims.empty());

  // Setting the handle again resets the gate and claims the new invite.
  now(state->setMyHandle("alice", "a bio"));
  clock->advance(kStart);
  ASSERT_EQ(world.claims.size(), 1u);
  EXPECT_EQ(world.claims[0].invite, kAliceLinkNext);
  EXPECT_EQ(world.claims[0].bio, "a bio");
  EXPECT_TRUE(state->gate().isSettled());

  // And again: the mark of the claim just made matches, so nothing goes out.
  now(state->setMyHandle("alice", "a bio"));
  clock->advance(kStart);
  EXPECT_EQ(world.claims.size(), 1u);
}

TEST_F(OwnHandle, TakenRaisesForeignAndEndsRepointing) {
  world.claimAnswers = {"error: taken"};
  claimed("alice", std::nullopt);
  clock->advance(kStart);
  ASSERT_EQ(world.claims.size(), 1u);
  EXPECT_TRUE(state->handleForeign());
  EXPECT_TRUE(state->gate().isSettled());
  EXPECT_FALSE(state->repointTimerSet());
  state->maybeRepoint();
  clock->advance(60 * kMinute);
  EXPECT_EQ(world.claims.size(), 1u);
  // A new claim clears foreign.
  claimed("alice2", std::nullopt);
  EXPECT_FALSE(state->handleForeign());
}

TEST_F(OwnHandle, FailuresAreRetriedOnTheirSchedulePlusTheRandomStart) {
  world.claimAnswers = std::deque<std::string>(7, "error: status 502");
  claimed("alice", std::nullopt);
  clock->advance(120 * kMinute);
  std::vector<std::int64_t> times;
  for (const auto& c : world.claims) times.push_back(c.at - t0);
  const std::vector<std::int64_t> waits = {1, 2, 4, 8, 15, 15};
  std::vector<std::int64_t> expected = {kStart};
  for (auto w : waits) expected.push_back(expected.back() + w * kMinute + kStart);
  expected.push_back(expected.back() + 15 * kMinute + kStart);  // the seventh failure's retry answers "ok"
  ASSERT_GE(times.size(), 8u);
  times.resize(8);
  EXPECT_EQ(times, expected);
  EXPECT_TRUE(state->gate().isSettled());
  EXPECT_EQ(state->gate().fails(), 0);
  EXPECT_FALSE(state->handleForeign());
}

TEST_F(OwnHandle, WithoutAV4InviteTheRepointWaitsAndRetriesButNeverClaimsAnOlderLink) {
  needs->invite = "velmo://share?v=3&id=able-baker-charlie&onion=o.onion&b=AA&fc=BB";
  claimed("alice", std::nullopt);
  clock->advance(kStart);
  EXPECT_TRUE(world.claims.empty());
  EXPECT_EQ(state->gate().fails(), 1);
  EXPECT_TRUE(state->repointTimerSet());
  needs->invite.reset();
  clock->advance(kMinute + kStart);
  EXPECT_TRUE(world.claims.empty());
  EXPECT_EQ(state->gate().fails(), 2);
  ASSERT_FALSE(needs->traces.empty());
  EXPECT_EQ(needs->traces.back(), "repoint: no v4 invite (none)");
  // A v4 invite appears: the next retry claims it.
  needs->invite = kAliceLink;
  clock->advance(2 * kMinute + kStart);
  ASSERT_EQ(world.claims.size(), 1u);
  EXPECT_EQ(world.claims[0].invite, kAliceLink);
  EXPECT_EQ(world.claims[0].at - t0, kStart + (kMinute + kStart) + (2 * kMinute + kStart));
}

TEST_F(OwnHandle, AFailingInviteIsTracedWithItsType) {
  class Throwing final : public app::HandleNeighbours {
   public:
    rt::Task<std::optional<std::string>> myV4Invite() override {
      return rt::failedWith<std::optional<std::string>>(std::invalid_argument("x"));
    }
    bool firstContactLoaded() override { return true; }
  };
  // The application's own needs read the neighbours; here only the invite is asked.
  auto neighbours = std::make_shared<Throwing>();
  struct Needs final : public app::HandleNeeds {
    std::shared_ptr<app::HandleNeighbours> n;
    std::vector<std::string> lines;
    bool quietContainer() override { return false; }
    bool onionKnown() override { return true; }
    bool firstContactLoaded() override { return true; }
    bool linkUp() override { return true; }
    bool everydayHeld() override { return false; }
    bool wiping() override { return false; }
    rt::Task<std::optional<std::string>> myV4Invite() override { return n->myV4Invite(); }
    void changed() override {}
    void trace(const std::string& line) override { lines.push_back(line); }
  };
  auto throwingNeeds = std::make_shared<Needs>();
  throwingNeeds->n = neighbours;
  app::StateHandle s(throwingNeeds, world.calls());
  now(s.setMyHandle("alice", ""));
  clock->advance(kStart);
  EXPECT_TRUE(world.claims.empty());
  ASSERT_EQ(throwingNeeds->lines.size(), 1u);
  EXPECT_EQ(throwingNeeds->lines[0], "repoint: no v4 invite (invalid_argument)");
  EXPECT_EQ(s.gate().fails(), 1);
}

TEST_F(OwnHandle, ARepointStartsOnlyWhenItMayAndALinkDownPutsTheGateBack) {
  struct Flag {
    const char* what;
    bool HandleTestNeeds::*flag;
    bool blocking;
  };
  for (const Flag f : {Flag{"onion", &HandleTestNeeds::onion, false}, Flag{"loaded", &HandleTestNeeds::loaded, false},
                       Flag{"link", &HandleTestNeeds::link, false}}) {
    (*needs).*f.flag = f.blocking;
    claimed("alice", std::nullopt);
    EXPECT_FALSE(state->gate().isRunning()) << f.what;
    EXPECT_FALSE(state->repointTimerSet()) << f.what;
    (*needs).*f.flag = !f.blocking;
  }
  // Started, then the link drops before it runs: put back, no retry timer.
  state->maybeRepoint();
  EXPECT_TRUE(state->gate().isRunning());
  needs->link = false;
  clock->advance(kStart);
  EXPECT_FALSE(state->gate().isRunning());
  EXPECT_FALSE(state->repointTimerSet());
  EXPECT_TRUE(world.claims.empty());
  // Held back the same way while the everyday identity is held.
  needs->link = true;
  needs->held = true;
  state->maybeRepoint();
  clock->advance(kStart);
  EXPECT_FALSE(state->gate().isRunning());
  EXPECT_TRUE(world.claims.empty());
  // The next trigger starts it again.
  needs->held = false;
  state->maybeRepoint();
  state->maybeRepoint();  // a second trigger while one is pending adds nothing
  clock->advance(kStart);
  EXPECT_EQ(world.claims.size(), 1u);
}

TEST_F(OwnHandle, ACheckFindingAStaleEntryRepointsAtOnce) {
  claimed("alice");
  clock->advance(kStart);  // settles: the mark matches
  ASSERT_TRUE(world.claims.empty());
  clock->advance(2'000);  // past the pause after the repoint
  world.document = json{{"names", {{"alice", kAliceKey}}}, {"invite", kAliceLinkNext}}.dump();
  const std::int64_t checkedAt = at();
  auto checking = state->checkHandle();
  now(checking);
  ASSERT_EQ(world.claims.size(), 1u);
  EXPECT_EQ(world.claims[0].at - t0, checkedAt);
  EXPECT_EQ(world.claims[0].invite, kAliceLink);
  EXPECT_FALSE(state->handleForeign());

  // Another key: foreign; then the registry has it as ours again: cleared.
  clock->advance(2'000);
  world.document = json{{"names", {{"alice", kMalloryKey}}}, {"invite", kAliceLink}}.dump();
  now(state->checkHandle());
  EXPECT_TRUE(state->handleForeign());
  clock->advance(2'000);
  world.document = "error: tor timeout";
  now(state->checkHandle());
  EXPECT_TRUE(state->handleForeign());  // unknown leaves it
  clock->advance(2'000);
  world.document = json{{"names", {{"alice", kAliceKey}}}, {"invite", kAliceLink}}.dump();
  now(state->checkHandle());
  EXPECT_FALSE(state->handleForeign());
  EXPECT_EQ(world.claims.size(), 1u);
  // In the decoy container nothing is asked.
  needs->quiet = true;
  const auto gets = world.gets.size();
  now(state->checkHandle());
  EXPECT_EQ(world.gets.size(), gets);
}

TEST_F(OwnHandle, ReleaseClearsOnlyTheStoredHandle) {
  claimed("alice");
  now(state->setHandleListing(true, "Alice"));
  clock->advance(kStart);
  clock->advance(5'000);
  // Another handle: the registry says ok, the stored one stays.
  EXPECT_EQ(now(state->releaseHandle("bob")), "ok");
  EXPECT_EQ(state->myHandle(), "alice");
  EXPECT_EQ(world.store[contacts::kMyHandleItem], "alice");
  // A refused release leaves it too.
  clock->advance(5'000);
  world.releaseAnswers = {"error: not yours"};
  EXPECT_EQ(now(state->releaseHandle("alice")), "error: not yours");
  EXPECT_EQ(state->myHandle(), "alice");
  // The own handle: every item goes, the state forgets it.
  clock->advance(5'000);
  EXPECT_EQ(now(state->releaseHandle("alice")), "ok");
  EXPECT_EQ(state->myHandle(), std::nullopt);
  EXPECT_FALSE(state->handleListed());
  EXPECT_EQ(state->handleName(), "");
  EXPECT_TRUE(world.store.empty());
  EXPECT_EQ(world.releases, (std::vector<std::string>{"bob", "alice", "alice"}));
  EXPECT_TRUE(world.claims.empty());
}

TEST_F(OwnHandle, RegistryOperationsAreAtLeast1100MsApart) {
  world.claimAnswers = {"ok"};
  claimed("alice", std::nullopt);
  clock->advance(kStart);
  ASSERT_EQ(world.claims.size(), 1u);
  // Right after the repoint ended, a release waits out the pause.
  auto releasing = state->releaseHandle("bob");
  EXPECT_TRUE(world.releases.empty());
  clock->advance(1'099);
  EXPECT_TRUE(world.releases.empty());
  clock->advance(1);
  EXPECT_EQ(now(releasing), "ok");

  // A repoint asked while a release is under way runs 1,100 ms after it ends.
  clock->advance(10'000);
  world.releaseGate.emplace();
  auto holding = state->releaseHandle("bob");
  ASSERT_EQ(world.releases.size(), 2u);
  needs->invite = kAliceLinkNext;
  state->repointAtOnce();
  clock->advance(30'000);
  EXPECT_EQ(world.claims.size(), 1u);
  world.releaseGate->complete("ok");
  EXPECT_EQ(now(holding), "ok");
  const std::int64_t ended = at();
  clock->advance(1'099);
  EXPECT_EQ(world.claims.size(), 1u);
  clock->advance(1);
  ASSERT_EQ(world.claims.size(), 2u);
  EXPECT_EQ(world.claims[1].at - t0, ended + 1'100);
}

TEST_F(OwnHandle, AReleaseThatFailsPutsACancelledRepointBack) {
  needs->invite = kAliceLinkNext;
  claimed("alice");  // due: the claim was of another invite
  EXPECT_TRUE(state->repointTimerSet());
  world.releaseAnswers = {"error: registry timeout"};
  EXPECT_EQ(now(state->releaseHandle("alice")), "error: registry timeout");
  EXPECT_FALSE(state->repointTimerSet());
  EXPECT_FALSE(state->gate().isRunning());
  state->maybeRepoint();
  clock->advance(kStart + 1'100);
  EXPECT_EQ(world.claims.size(), 1u);
}

TEST_F(OwnHandle, ListingSendsTheTrimmedNameAndKeepsItOnOk) {
  EXPECT_EQ(now(state->setHandleListing(true, "x")), "error: no handle");
  claimed("alice");
  EXPECT_EQ(now(state->setHandleListing(true, "  Alice Smith \u3000")), "ok");
  EXPECT_TRUE(state->handleListed());
  EXPECT_EQ(state->handleName(), "Alice Smith");
  EXPECT_EQ(world.store[contacts::kMyHandleListedItem], "1");
  EXPECT_EQ(world.store[contacts::kMyHandleNameItem], "Alice Smith");
  world.listingAnswer = "error: registry timeout";
  EXPECT_EQ(now(state->setHandleListing(false, "Alice")), "error: registry timeout");
  EXPECT_TRUE(state->handleListed());
  world.listingAnswer = "ok";
  EXPECT_EQ(now(state->setHandleListing(false, "Alice")), "ok");
  EXPECT_FALSE(state->handleListed());
  EXPECT_EQ(world.store[contacts::kMyHandleListedItem], "0");
  EXPECT_EQ(world.store[contacts::kMyHandleNameItem], "");
  ASSERT_EQ(world.listings.size(), 3u);
  EXPECT_EQ(world.listings[0], std::make_tuple(std::string("alice"), true, std::string("Alice Smith")));
  EXPECT_EQ(world.listings[2], std::make_tuple(std::string("alice"), false, std::string()));
}

TEST_F(OwnHandle, TheDecoyReadsAsUnset) {
  claimed("alice");
  now(state->setHandleListing(true, "Alice"));
  world.claimAnswers = {"error: taken"};
  needs->invite = kAliceLinkNext;
  now(state->setMyHandle("alice", "a bio"));
  clock->advance(kStart);
  ASSERT_TRUE(state->handleForeign());
  needs->quiet = true;
  EXPECT_EQ(state->myHandle(), std::nullopt);
  EXPECT_FALSE(state->handleListed());
  EXPECT_EQ(state->handleName(), "");
  EXPECT_FALSE(state->handleForeign());
  const auto listings = world.listings.size();
  EXPECT_EQ(now(state->setHandleListing(true, "Alice")), "error: no handle");
  EXPECT_EQ(world.listings.size(), listings);
  needs->quiet = false;
  EXPECT_EQ(state->myHandle(), "alice");
}

TEST_F(OwnHandle, LoadReadsTheStoredItems) {
  world.store = {{contacts::kMyHandleItem, "alice"},
                 {contacts::kMyHandleListedItem, "1"},
                 {contacts::kMyHandleNameItem, "Alice"}};
  now(state->loadMyHandle());
  EXPECT_EQ(state->myHandle(), "alice");
  EXPECT_TRUE(state->handleListed());
  EXPECT_EQ(state->handleName(), "Alice");
  EXPECT_GE(needs->changes, 1);
  world.store = {{contacts::kMyHandleItem, "Alice/../x"}, {contacts::kMyHandleListedItem, "yes"}};
  now(state->loadMyHandle());
  EXPECT_EQ(state->myHandle(), std::nullopt);
  EXPECT_FALSE(state->handleListed());
  EXPECT_EQ(state->handleName(), "");
}

TEST_F(OwnHandle, StopRepointAndAWipeSendNothing) {
  needs->invite = kAliceLinkNext;
  claimed("alice");
  state->stopRepoint();
  EXPECT_FALSE(state->repointTimerSet());
  EXPECT_EQ(state->myHandle(), std::nullopt);
  clock->advance(kStart);
  EXPECT_TRUE(world.claims.empty());
  // A wipe under way when the timer fires: nothing goes out.
  claimed("alice");
  needs->wipe = true;
  clock->advance(kStart);
  EXPECT_TRUE(world.claims.empty());
}

TEST_F(OwnHandle, ForgettingTheHandleClearsEveryItem) {
  claimed("alice");
  now(state->setHandleListing(true, "Alice"));
  now(state->setMyHandle(std::nullopt));
  EXPECT_TRUE(world.store.empty());
  EXPECT_EQ(state->myHandle(), std::nullopt);
  EXPECT_FALSE(state->handleListed());
  EXPECT_FALSE(state->repointTimerSet());
}

}  // namespace
}  // namespace velmo::handle_test
