// The claim mark, the reading of what the registry holds for the own handle,
// the repoint's schedule, and the words of a refusal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "contacts/handle_claim.h"
#include "contacts/handle_repoint.h"
#include "engine/tor_web.h"
#include "handle_kit.h"
#include "l10n/desk_words.h"
#include "runtime/loop.h"

namespace velmo::handle_test {
namespace {

using contacts::HandleAtRegistry;
using nlohmann::json;

TEST(ClaimMark, IsTheHashOfHandleLineFeedAndInvite) {
  EXPECT_EQ(contacts::claimMark("alice", "velmo://share?v=4&i=AAAA"),
            "a257dff7cb79b29daa11ef88c225af5a75d27ef55d815be31639da47488c2ce8");
  EXPECT_NE(contacts::claimMark("alice", "velmo://share?v=4&i=AAAB"),
            contacts::claimMark("alice", "velmo://share?v=4&i=AAAA"));
}

TEST(JudgeHandle, ReadsWhatTheRegistryHolds) {
  const std::string mine = json{{"names", {{"alice", kAliceKey}}}, {"invite", kAliceLink}}.dump();
  std::string upperKey = kAliceKey;
  for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::string doc;
    std::string ownKey;
    HandleAtRegistry at;
  };
  const std::vector<Case> cases = {
      {"own key and invite", mine, kAliceKey, HandleAtRegistry::mine},
      {"own key in upper case", mine, upperKey, HandleAtRegistry::mine},
      {"own key, other invite", json{{"names", {{"alice", kAliceKey}}}, {"invite", kAliceLinkNext}}.dump(), kAliceKey,
       HandleAtRegistry::stale},
      {"own key, no invite", json{{"names", {{"alice", kAliceKey}}}}.dump(), kAliceKey, HandleAtRegistry::stale},
      {"another key", mine, kMalloryKey, HandleAtRegistry::foreign},
      {"no own key", mine, "", HandleAtRegistry::unknown},
      {"an entry that is no text", json{{"names", {{"alice", 5}}}, {"invite", kAliceLink}}.dump(), kAliceKey,
       HandleAtRegistry::unknown},
      {"no entry", json{{"names", {{"bob", kAliceKey}}}}.dump(), kAliceKey, HandleAtRegistry::unknown},
      {"names no object", json{{"names", "alice"}}.dump(), kAliceKey, HandleAtRegistry::unknown},
      {"an array", "[]", kAliceKey, HandleAtRegistry::unknown},
      {"no JSON", "{", kAliceKey, HandleAtRegistry::unknown},
      {"status 404", "error: status 404", kAliceKey, HandleAtRegistry::missing},
      {"another error", "error: tor timeout", kAliceKey, HandleAtRegistry::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(contacts::judgeHandle(c.doc, "alice", kAliceLink, c.ownKey), c.at) << c.what;
}

TEST(RepointSchedule, RetriesAfterOneTwoFourEightThenFifteenMinutes) {
  const std::vector<std::pair<int, std::int64_t>> waits = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 15}, {6, 15}, {40, 15}};
  for (const auto& [fails, minutes] : waits) EXPECT_EQ(contacts::repointRetry(fails), minutes * 60'000) << fails;
  EXPECT_EQ(contacts::repointDelay([](std::uint32_t) { return 0u; }), 5'000);
  EXPECT_EQ(contacts::repointDelay([](std::uint32_t n) { return n - 1; }), 60'000);
  for (int i = 0; i < 200; ++i) {
    const auto d = contacts::repointDelay(contacts::secureBelow);
    EXPECT_TRUE(d >= 5'000 && d <= 60'000 && d % 1'000 == 0) << d;
  }
}

TEST(RepointGate, SettlesOnAgreementOrARefusalForGood) {
  struct Case {
    std::optional<std::string> answer;
    bool settled;
  };
  const std::vector<Case> cases = {{std::nullopt, true},         {"ok", true},
                                   {"error: taken", true},       {"error: not yours", true},
                                   {"error: status 500", false}, {"error: no v4 invite", false}};
  for (const auto& c : cases) {
    contacts::RepointGate gate;
    gate.going();
    const auto retry = gate.settled(c.answer);
    EXPECT_FALSE(gate.isRunning());
    EXPECT_EQ(gate.isSettled(), c.settled) << c.answer.value_or("none");
    EXPECT_EQ(retry.has_value(), !c.settled) << c.answer.value_or("none");
  }
  contacts::RepointGate gate;
  EXPECT_EQ(gate.settled("error: a"), 60'000);
  EXPECT_EQ(gate.settled("error: b"), 120'000);
  EXPECT_EQ(gate.fails(), 2);
  EXPECT_EQ(gate.settled("ok"), std::nullopt);
  EXPECT_EQ(gate.fails(), 0);
  gate.going();
  gate.reset();
  EXPECT_FALSE(gate.isSettled() || gate.isRunning());
}

TEST(HandleRefusalLine, GivesTheDesktopWords) {
  loc::setDesktopFlag(true);
  EXPECT_EQ(contacts::handleRefusalLine("error: taken", "alice"), "That handle is taken");
  EXPECT_EQ(contacts::handleRefusalLine("error: not yours", "alice"), "@alice is not yours on this computer");
  EXPECT_EQ(contacts::handleRefusalLine("error: clock", "alice"), "Check the computer's date and time, then try again.");
  for (const char* other : {"error: taken by bob", "error: registry timeout", "", "ok"}) {
    EXPECT_EQ(contacts::handleRefusalLine(other, "alice"), "Couldn't reach the registry.\nTry again in a minute.")
        << other;
  }
  loc::setDesktopFlag(false);
  EXPECT_EQ(contacts::handleRefusalLine("error: not yours", "alice"), "@alice is not yours on this phone");
}

// HandleRepoint on its own, over the scripted registry and store.
class Repoint : public testing::Test {
 protected:
  contacts::RepointOps ops() {
    const app::HandleCalls c = world.calls();
    contacts::RepointOps o;
    o.invite = [this] { return rt::ready(invite); };
    o.claim = c.claim;
    o.ownGet = c.ownGet;
    o.edPub = c.edPub;
    o.read = c.read;
    o.write = c.write;
    return o;
  }
  HandleTestWorld world;
  std::optional<std::string> invite = std::string(kAliceLink);
};

TEST_F(Repoint, ClaimsOnceThenTheMarkSkipsIt) {
  contacts::HandleRepoint r(ops());
  world.store[contacts::kMyHandleBioItem] = "hi there";
  EXPECT_EQ(rt::waitFor(r.repoint("alice")), "ok");
  ASSERT_EQ(world.claims.size(), 1u);
  EXPECT_EQ(world.claims[0].invite, kAliceLink);
  EXPECT_EQ(world.claims[0].bio, "hi there");
  EXPECT_EQ(world.store[contacts::kMyHandleClaimedItem], contacts::claimMark("alice", kAliceLink));
  EXPECT_EQ(rt::waitFor(r.repoint("alice")), std::nullopt);
  EXPECT_EQ(world.claims.size(), 1u);
  EXPECT_EQ(rt::waitFor(r.repoint("alice", true)), "ok");  // forced
  EXPECT_EQ(world.claims.size(), 2u);
  invite = kAliceLinkNext;  // a new invite: due again
  EXPECT_EQ(rt::waitFor(r.repoint("alice")), "ok");
  EXPECT_EQ(world.claims.size(), 3u);
}

TEST_F(Repoint, ARefusedClaimKeepsTheOldMarkAndStillCanStopIt) {
  contacts::HandleRepoint r(ops());
  world.claimAnswers = {"error: taken"};
  EXPECT_EQ(rt::waitFor(r.repoint("alice")), "error: taken");
  EXPECT_FALSE(world.store.contains(contacts::kMyHandleClaimedItem));
  EXPECT_EQ(rt::waitFor(r.repoint("alice", false, [] { return false; })), std::nullopt);
  EXPECT_EQ(world.claims.size(), 1u);
}

TEST_F(Repoint, NeverClaimsWithoutAV4Invite) {
  contacts::HandleRepoint r(ops());
  for (const std::optional<std::string>& older :
       {std::optional<std::string>(), std::optional<std::string>("velmo://share?v=3&id=a-b-c&onion=o.onion"),
        std::optional<std::string>("velmo://share?id=a-b-c&onion=o.onion"),
        std::optional<std::string>("velmo://share?v=4&i=")}) {
    invite = older;
    EXPECT_EQ(rt::waitFor(r.repoint("alice", true)), contacts::kNoV4Invite);
    EXPECT_EQ(rt::waitFor(r.check("alice")), HandleAtRegistry::unknown);
  }
  EXPECT_TRUE(world.claims.empty());
  EXPECT_TRUE(world.gets.empty());
}

TEST_F(Repoint, ACheckRepointsAStaleOrMissingEntryAtOnce) {
  contacts::HandleRepoint r(ops());
  // The mark says the registry is up to date; the registry says otherwise.
  world.store[contacts::kMyHandleClaimedItem] = contacts::claimMark("alice", kAliceLink);
  world.document = json{{"names", {{"alice", kAliceKey}}}, {"invite", kAliceLinkNext}}.dump();
  EXPECT_EQ(rt::waitFor(r.check("alice")), HandleAtRegistry::mine);
  ASSERT_EQ(world.gets.size(), 1u);
  EXPECT_EQ(world.gets[0], engine::handleRecordUrl("alice"));
  ASSERT_EQ(world.claims.size(), 1u);
  EXPECT_EQ(world.claims[0].invite, kAliceLink);

  world.document = "error: status 404";
  world.claimAnswers = {"error: taken"};
  EXPECT_EQ(rt::waitFor(r.check("alice")), HandleAtRegistry::foreign);
  world.claimAnswers = {"error: status 502"};
  EXPECT_EQ(rt::waitFor(r.check("alice")), HandleAtRegistry::unknown);
  EXPECT_EQ(world.claims.size(), 3u);

  // Mine stores the mark; foreign and unknown claim nothing.
  world.store.erase(contacts::kMyHandleClaimedItem);
  world.document = json{{"names", {{"alice", kAliceKey}}}, {"invite", kAliceLink}}.dump();
  EXPECT_EQ(rt::waitFor(r.check("alice")), HandleAtRegistry::mine);
  EXPECT_EQ(world.store[contacts::kMyHandleClaimedItem], contacts::claimMark("alice", kAliceLink));
  world.document = json{{"names", {{"alice", kMalloryKey}}}, {"invite", kAliceLink}}.dump();
  EXPECT_EQ(rt::waitFor(r.check("alice")), HandleAtRegistry::foreign);
  world.document = "error: tor timeout";
  EXPECT_EQ(rt::waitFor(r.check("alice")), HandleAtRegistry::unknown);
  EXPECT_EQ(world.claims.size(), 3u);
}

}  // namespace
}  // namespace velmo::handle_test
