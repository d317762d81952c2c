// The handle claimer on the virtual clock over scripted registry calls: the
// debounce, answers kept only for the text they were asked for, the slow flag,
// the claim with its invite wait, and the count of claims in flight on every
// way out.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/handle_claim.h"
#include "contacts/handle_claim.h"
#include "runtime/clock.h"

using namespace velmo;
using namespace velmo::app;

namespace {

// The answer of a claim that has settled on the virtual clock.
std::optional<std::string> answerOf(const rt::Task<std::optional<std::string>>& t) {
  EXPECT_TRUE(t.done());
  if (!t.done()) return std::string("not settled");
  return t.get();
}

// Registry calls whose answers the test gives: each check and claim waits
// until answered.
struct ScriptedRegistry {
  std::vector<std::string> checked;
  std::vector<std::string> decoyChecked;
  std::map<std::string, rt::Completer<std::string>> checks;
  std::vector<std::vector<std::string>> claims;  // name, invite, bio
  rt::Completer<std::string> claimAnswer;
  std::vector<std::vector<std::string>> kept;
  bool keepThrows = false;
  int invitesAsked = 0;
  std::optional<std::string> invite = std::string("velmo://share?v=4&i=abc");
  rt::Completer<std::string> inviteHeld;  // used when invite is none
  std::vector<std::string> unreachedAsked;
  rt::Completer<std::string> unreachedAnswer;
  bool decoy = false;
  bool linked = false;

  HandleClaimCalls calls() {
    HandleClaimCalls c;
    c.check = [this](std::string n) {
      checked.push_back(n);
      return checks[n].task();
    };
    c.decoyCheck = [this](std::string n) {
      decoyChecked.push_back(n);
      return checks[n].task();
    };
    c.claim = [this](std::string n, std::string i, std::string b) {
      claims.push_back({n, i, b});
      return claimAnswer.task();
    };
    c.keep = [this](std::string n, std::string b, std::string i) -> rt::Task<void> {
      kept.push_back({n, b, i});
      if (keepThrows) return rt::failedWith<void>(std::runtime_error("store"));
      return rt::ready();
    };
    c.invite = [this]() {
      ++invitesAsked;
      return invite ? rt::ready(*invite) : inviteHeld.task();
    };
    c.unreachedLater = [this](std::string a) {
      unreachedAsked.push_back(a);
      return unreachedAnswer.task();
    };
    c.decoy = [this] { return decoy; };
    c.linked = [this] { return linked; };
    return c;
  }
};

class HandleClaimTest : public testing::Test {
 protected:
  rt::ScopedVirtualClock clock;
  ScriptedRegistry registry;
  ui::TextEditingController field;
  std::unique_ptr<HandleClaimer> claimer;
  int heard = 0;
  rt::ListenerHandle listening;

  void SetUp() override {
    contacts::claimsInFlight().setValue(0);
    claimer = std::make_unique<HandleClaimer>(field, registry.calls());
    listening = rt::listen(*claimer, [this] { ++heard; });
  }
  void type(const std::string& text) {
    field.setText(text);
    claimer->onTyped(text);
  }
  // Types a name and lets the registry call it free.
  void freeName(const std::string& name) {
    type(name);
    clock->advance(kHandleDebounceMs);
    registry.checks[name].complete("free");
    ASSERT_TRUE(claimer->free());
  }
};

TEST_F(HandleClaimTest, ANameIsCheckedHalfASecondAfterTypingAndNeverWhenItIsNoHandle) {
  type("Alice_1");
  EXPECT_EQ(claimer->state(), "checking");
  EXPECT_EQ(heard, 1);
  clock->advance(kHandleDebounceMs - 1);
  EXPECT_TRUE(registry.checked.empty());
  clock->advance(1);
  EXPECT_EQ(registry.checked, std::vector<std::string>({"alice_1"}));

  struct Case {
    const char* text;
    const char* state;
  };
  const Case cases[] = {
      {"al", "shape"},        {"has space", "shape"},  {"da-sh", "shape"},
      {"abcdefghijklmnopqrstu", "shape"},              {"caf\u00e9", "shape"},
      {"", ""},               {"   ", ""},             {"  Bob  ", "checking"},
  };
  for (const auto& c : cases) {
    registry.checked.clear();
    type(c.text);
    EXPECT_EQ(claimer->state(), c.state) << c.text;
    clock->advance(kHandleDebounceMs);
    EXPECT_EQ(registry.checked.size(), std::string(c.state) == "checking" ? 1u : 0u) << c.text;
  }
  EXPECT_EQ(registry.checked, std::vector<std::string>({"bob"}));
}

TEST_F(HandleClaimTest, QuickTypingSendsOneCheckPerPauseAndOnlyTheCurrentTextsAnswerCounts) {
  type("ali");
  clock->advance(300);
  type("alic");
  clock->advance(300);
  type("alice");
  clock->advance(kHandleDebounceMs);
  EXPECT_EQ(registry.checked, std::vector<std::string>({"alice"}));

  type("alicia");
  clock->advance(kHandleDebounceMs);
  registry.checks["alice"].complete("free");  // the older text's answer
  EXPECT_EQ(claimer->state(), "checking");
  registry.checks["alicia"].complete("taken");
  EXPECT_EQ(claimer->state(), "taken");
  EXPECT_FALSE(claimer->free());
}

TEST_F(HandleClaimTest, ACheckThatTakesLongerThanTenSecondsIsSlowUntilItsAnswer) {
  type("alice");
  clock->advance(kHandleDebounceMs);
  clock->advance(kHandleSlowMs - 1);
  EXPECT_FALSE(claimer->slow());
  const int before = heard;
  clock->advance(1);
  EXPECT_TRUE(claimer->slow());
  EXPECT_EQ(heard, before + 1);
  registry.checks["alice"].complete("error: timeout");
  EXPECT_FALSE(claimer->slow());
  EXPECT_EQ(claimer->state(), "error: timeout");
  // A new change stops the slow clock too.
  type("alicia");
  clock->advance(kHandleDebounceMs + kHandleSlowMs - 1);
  type("alicia2");
  clock->advance(kHandleDebounceMs - 1);
  EXPECT_FALSE(claimer->slow());
}

TEST_F(HandleClaimTest, OnlyAFreeNameIsClaimedAndNeverFromALinkedComputer) {
  const char* states[] = {"taken", "error: x", "checking"};
  for (const char* s : states) {
    type("alice");
    clock->advance(kHandleDebounceMs);
    if (std::string(s) != "checking") registry.checks["alice"].complete(s);
    EXPECT_EQ(answerOf(claimer->claim()), std::nullopt) << s;
    registry.checks.erase("alice");
  }
  type("al");
  EXPECT_EQ(answerOf(claimer->claim()), std::nullopt);
  freeName("alice");
  registry.linked = true;
  EXPECT_EQ(answerOf(claimer->claim()), std::nullopt);
  EXPECT_TRUE(registry.claims.empty());
  EXPECT_EQ(registry.invitesAsked, 0);
}

TEST_F(HandleClaimTest, AClaimSendsTheInviteAndKeepsTheHandleWhenTheRegistrySaysOk) {
  freeName("alice");
  std::vector<int> counts;
  auto watching = rt::listen(contacts::claimsInFlight(), [&] { counts.push_back(contacts::claimsInFlight().value()); });
  auto claiming = claimer->claim("a line");
  EXPECT_TRUE(claimer->busy());
  EXPECT_TRUE(contacts::claimInFlight());
  EXPECT_EQ(registry.claims, (std::vector<std::vector<std::string>>{{"alice", "velmo://share?v=4&i=abc", "a line"}}));
  // A second claim while one runs is refused.
  EXPECT_EQ(answerOf(claimer->claim()), std::nullopt);
  clock->advance(kHandleSlowMs);
  EXPECT_TRUE(claimer->slow());
  registry.claimAnswer.complete("ok");
  EXPECT_EQ(answerOf(claiming), std::optional<std::string>("ok"));
  EXPECT_EQ(registry.kept, (std::vector<std::vector<std::string>>{{"alice", "a line", "velmo://share?v=4&i=abc"}}));
  EXPECT_FALSE(claimer->busy());
  EXPECT_FALSE(claimer->slow());
  EXPECT_EQ(counts, std::vector<int>({1, 0}));
}

TEST_F(HandleClaimTest, EveryWayOutOfAClaimClearsTheBusyFlagAndTheCount) {
  struct Case {
    const char* name;
    std::function<void(ScriptedRegistry&)> fail;
    bool throws;
  };
  const Case cases[] = {
      {"the claim call fails", [](ScriptedRegistry& r) { r.claimAnswer.failWith(std::runtime_error("core")); }, true},
      {"keeping the handle fails",
       [](ScriptedRegistry& r) {
         r.keepThrows = true;
         r.claimAnswer.complete("ok");
       },
       true},
      {"the registry refuses", [](ScriptedRegistry& r) { r.claimAnswer.complete("error: taken"); }, false},
  };
  for (const auto& c : cases) {
    registry = ScriptedRegistry();
    claimer = std::make_unique<HandleClaimer>(field, registry.calls());
    freeName("alice");
    auto claiming = claimer->claim();
    clock->advance(kHandleSlowMs);
    c.fail(registry);
    EXPECT_EQ(claiming.failed(), c.throws) << c.name;
    if (!c.throws) {
      EXPECT_EQ(answerOf(claiming), std::optional<std::string>("error: taken")) << c.name;
    }
    EXPECT_EQ(contacts::claimsInFlight().value(), 0) << c.name;
    EXPECT_FALSE(claimer->busy()) << c.name;
    EXPECT_FALSE(claimer->slow()) << c.name;
  }
}

TEST_F(HandleClaimTest, WithoutAnInviteWithinNinetySecondsTheClaimNeverReachesTheRegistry) {
  registry.invite.reset();
  freeName("alice");
  auto claiming = claimer->claim();
  clock->advance(kHandleInviteWaitMs - 1);
  EXPECT_FALSE(claiming.done());
  clock->advance(1);
  EXPECT_EQ(answerOf(claiming), std::optional<std::string>(kHandleUnreached));
  EXPECT_TRUE(registry.claims.empty());
  EXPECT_EQ(contacts::claimsInFlight().value(), 0);
  // An invite that comes after the wait changes nothing.
  registry.inviteHeld.complete("velmo://share?v=4&i=late");
  EXPECT_TRUE(registry.claims.empty());
}

TEST_F(HandleClaimTest, TheDecoyChecksUnderItsOwnIdentityAndNeverClaims) {
  registry.decoy = true;
  type("alice");
  clock->advance(kHandleDebounceMs);
  EXPECT_TRUE(registry.checked.empty());
  EXPECT_EQ(registry.decoyChecked, std::vector<std::string>({"alice"}));
  registry.checks["alice"].complete("free");
  auto claiming = claimer->claim();
  EXPECT_EQ(registry.unreachedAsked, std::vector<std::string>({kHandleUnreached}));
  EXPECT_EQ(registry.invitesAsked, 0);
  EXPECT_TRUE(contacts::claimInFlight());
  registry.unreachedAnswer.complete(kHandleUnreached);
  EXPECT_EQ(answerOf(claiming), std::optional<std::string>(kHandleUnreached));
  EXPECT_TRUE(registry.claims.empty());
  EXPECT_TRUE(registry.kept.empty());
}

TEST_F(HandleClaimTest, ADisposedClaimerDropsLateAnswersAndStillLowersTheCount) {
  type("alice");
  clock->advance(kHandleDebounceMs);
  claimer->dispose();
  const int before = heard;
  registry.checks["alice"].complete("free");
  EXPECT_EQ(claimer->state(), "checking");
  clock->advance(kHandleSlowMs);
  EXPECT_EQ(heard, before);

  claimer = std::make_unique<HandleClaimer>(field, registry.calls());
  registry.checks.erase("alice");
  freeName("alice");
  auto claiming = claimer->claim();
  claimer.reset();  // the page closed mid-claim
  registry.claimAnswer.complete("error: clock");
  EXPECT_EQ(answerOf(claiming), std::optional<std::string>("error: clock"));
  EXPECT_EQ(contacts::claimsInFlight().value(), 0);
}

TEST_F(HandleClaimTest, ResetStopsTheCheckAndEmptiesTheState) {
  type("alice");
  claimer->reset();
  EXPECT_EQ(claimer->state(), "");
  clock->advance(kHandleDebounceMs);
  EXPECT_TRUE(registry.checked.empty());
}

}  // namespace
