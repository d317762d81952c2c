// One pair-code exchange on each side, over scripted pair calls on the virtual
// clock: the reply table, the look and wait timings, the burn, the match with
// its confirm and refusal, and what a cancel lets go.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/pair_flow.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"

using namespace velmo;
using namespace velmo::app;

namespace {

// Pair calls that answer from a script and note what they were asked.
struct ScriptedPairCalls final : engine::PairCodeCalls {
  // ownInvite: an invite, none, a throw, or held until the test answers.
  bool inviteMade = true;
  bool inviteThrows = false;
  std::optional<rt::Completer<std::optional<engine::PairMine>>> inviteHeld;
  std::string shareReply = "ok 7 12 345 678";
  std::string joinReply = "ok 9";
  std::optional<rt::Completer<std::string>> firstReplyHeld;
  // Poll replies in order; when none is left the poll waits for ever.
  std::deque<std::string> steps;
  bool peerReads = true;
  bool addAdds = true;
  bool addThrows = false;

  int invites = 0;
  std::vector<std::string> joined;
  std::vector<std::int64_t> polled;
  std::vector<std::int64_t> closed;
  int held = 0;
  std::vector<bool> added;  // the sharer flag of each add
  std::vector<std::vector<std::uint8_t>> dropped;

  engine::PairMine mine() const { return engine::PairMine{{1, 2, static_cast<std::uint8_t>(invites)}, {}}; }

  rt::Task<std::optional<engine::PairMine>> ownInvite() override {
    ++invites;
    if (inviteThrows) return rt::failedWith<std::optional<engine::PairMine>>(std::runtime_error("store"));
    if (inviteHeld) return inviteHeld->task();
    return rt::ready(inviteMade ? std::optional<engine::PairMine>(mine()) : std::nullopt);
  }
  rt::Task<std::string> shareCode(std::vector<std::uint8_t>) override {
    if (firstReplyHeld) return firstReplyHeld->task();
    return rt::ready(shareReply);
  }
  rt::Task<std::string> joinCode(std::string code, std::vector<std::uint8_t>) override {
    joined.push_back(code);
    if (firstReplyHeld) return firstReplyHeld->task();
    return rt::ready(joinReply);
  }
  rt::Task<std::string> stepRun(std::int64_t handle) override {
    polled.push_back(handle);
    if (steps.empty()) return rt::Completer<std::string>().task();
    std::string reply = steps.front();
    steps.pop_front();
    return rt::ready(reply);
  }
  void closeRun(std::int64_t handle) override { closed.push_back(handle); }
  std::optional<engine::PairPeer> peerOfBytes(const std::vector<std::uint8_t>& bytes) override {
    if (!peerReads) return std::nullopt;
    return engine::PairPeer{"velmo://share?v=4&i=x", "ann-bee-cat", std::string(bytes.begin(), bytes.end())};
  }
  rt::Task<void> holdMatch(const engine::PairMine&, const engine::PairPeer&) override {
    ++held;
    return rt::ready();
  }
  rt::Task<engine::PairAdded> addPeer(const engine::PairPeer&, const engine::PairMine&, bool sharer) override {
    added.push_back(sharer);
    if (addThrows) return rt::failedWith<engine::PairAdded>(std::runtime_error("db"));
    return rt::ready(engine::PairAdded{addAdds ? "" : "Could not add", addAdds});
  }
  rt::Task<void> dropInvite(const engine::PairMine& m) override {
    dropped.push_back(m.bytes);
    return rt::ready();
  }
};

std::string doneReply(const std::string& invite = "peer") {
  return "done " + rt::toBase64(std::vector<std::uint8_t>(invite.begin(), invite.end()));
}

class PairFlowTest : public testing::Test {
 protected:
  rt::ScopedVirtualClock clock;
  std::shared_ptr<ScriptedPairCalls> calls = std::make_shared<ScriptedPairCalls>();
  std::shared_ptr<PairRun> run;
  std::vector<PairLine> heard;  // the line at each notification
  rt::ListenerHandle listening;

  void hear() {
    listening = rt::listen(*run, [this] { heard.push_back(run->line()); });
  }
  std::shared_ptr<PairRun> sharer() {
    run = PairRun::share(calls);
    hear();
    rt::detach(run->start(), "test");
    return run;
  }
  std::shared_ptr<PairRun> joiner(const std::string& typed = "12345678") {
    run = PairRun::join(calls);
    hear();
    rt::detach(run->begin(typed), "test");
    return run;
  }
  // One more poll (the pause after each reply is three seconds).
  void nextPoll() { clock->advance(kPairPollPauseMs); }
};

// ---- Sharing ----------------------------------------------------------------------------------------------------

TEST_F(PairFlowTest, ASharedCodeGoesLiveAndBurnsTenMinutesAfterItsInviteWasMade) {
  const std::int64_t t0 = clock->nowMs();
  sharer();
  EXPECT_EQ(run->phase(), PairPhase::live);
  EXPECT_EQ(run->line(), PairLine::waiting);
  EXPECT_EQ(run->code(), std::optional<std::string>("12 345 678"));
  EXPECT_EQ(run->handle(), std::optional<std::int64_t>(7));
  EXPECT_EQ(run->burnsAt(), std::optional<std::int64_t>(t0 + kPairBurnMs));
  EXPECT_EQ(heard, (std::vector<PairLine>{PairLine::making, PairLine::waiting}));

  EXPECT_EQ(contacts::PairCodes::left(run.get(), t0), 600);
  EXPECT_EQ(contacts::PairCodes::left(run.get(), t0 + 500), 600);
  EXPECT_EQ(contacts::PairCodes::left(run.get(), t0 + 1'000), 599);
  EXPECT_EQ(contacts::PairCodes::left(run.get(), t0 + kPairBurnMs), 0);
  EXPECT_EQ(contacts::PairCodes::left(PairRun::share(calls).get(), t0), 0);

  clock->advance(kPairBurnMs);
  EXPECT_EQ(run->phase(), PairPhase::ended);
  EXPECT_EQ(run->line(), PairLine::burned);
  EXPECT_FALSE(run->warn());
  EXPECT_EQ(calls->closed, std::vector<std::int64_t>({7}));
  EXPECT_EQ(calls->dropped.size(), 1u);
  EXPECT_FALSE(run->holdsInvite());
  // The poll stops with the run.
  const std::size_t polls = calls->polled.size();
  clock->advance(10 * kPairPollPauseMs);
  EXPECT_EQ(calls->polled.size(), polls);
}

TEST_F(PairFlowTest, ShareRepliesThatDoNotReadEndTheRunAndLetTheInviteGo) {
  struct Case {
    const char* reply;
    PairLine line;
    std::vector<std::int64_t> closed;
  };
  const Case cases[] = {
      {"ok 7 12 345", PairLine::failed, {7}},  // four words: the pairing it opened is closed too
      {"ok 7 12 345 678 9", PairLine::failed, {7}},
      {"ok x 12 345 678", PairLine::failed, {}},
      {"ok  12 345 678", PairLine::failed, {}},
      {"okay 7 12 345 678", PairLine::failed, {}},
      {"error: unreached", PairLine::unreached, {}},
      {"error: unreached ", PairLine::failed, {}},
      {"", PairLine::failed, {}},
  };
  for (const auto& c : cases) {
    calls = std::make_shared<ScriptedPairCalls>();
    calls->shareReply = c.reply;
    sharer();
    EXPECT_EQ(run->phase(), PairPhase::ended) << c.reply;
    EXPECT_EQ(run->line(), c.line) << c.reply;
    EXPECT_TRUE(run->warn()) << c.reply;
    EXPECT_EQ(calls->dropped.size(), 1u) << c.reply;
    EXPECT_EQ(calls->closed, c.closed) << c.reply;
    EXPECT_TRUE(calls->polled.empty()) << c.reply;
  }
}

TEST_F(PairFlowTest, NoOwnInviteEndsTheSharerQuietlyAndTheJoinerWithAWarning) {
  calls->inviteMade = false;
  sharer();
  EXPECT_EQ(run->phase(), PairPhase::ended);
  EXPECT_EQ(run->line(), PairLine::inviteNotReady);
  EXPECT_FALSE(run->warn());
  EXPECT_FALSE(run->burnsAt());

  calls->inviteMade = true;
  calls->inviteThrows = true;  // a store that throws is no invite either
  joiner();
  EXPECT_EQ(run->phase(), PairPhase::ended);
  EXPECT_EQ(run->line(), PairLine::inviteNotReady);
  EXPECT_TRUE(run->warn());
  EXPECT_TRUE(calls->joined.empty());
}

TEST_F(PairFlowTest, TheSharerCountsWrongCodesAndKeepsThatLineOverUnreached) {
  calls->steps = {"wait 0", "wait 1", "wait 1", "wait 2", "unreached", "wait x"};
  sharer();
  EXPECT_EQ(run->line(), PairLine::waiting);  // "wait 0" with no wrong codes yet
  std::vector<std::pair<PairLine, bool>> after;
  for (int i = 0; i < 5; ++i) {
    heard.clear();
    nextPoll();
    after.emplace_back(run->line(), !heard.empty());
  }
  EXPECT_EQ(after, (std::vector<std::pair<PairLine, bool>>{{PairLine::wrongTyped, true},
                                                           {PairLine::wrongTyped, false},
                                                           {PairLine::wrongTyped, true},
                                                           {PairLine::wrongTyped, false},
                                                           {PairLine::wrongTyped, false}}));
  EXPECT_TRUE(run->warn());
  EXPECT_EQ(run->wrongTries(), 2);
  EXPECT_EQ(run->phase(), PairPhase::live);
}

TEST_F(PairFlowTest, OnceTheCoreIsFinishingTheCodeNoLongerBurns) {
  calls->steps = {"finishing"};
  for (int i = 0; i < 400; ++i) calls->steps.push_back("wait 0");
  sharer();
  EXPECT_EQ(run->line(), PairLine::waiting);
  clock->advance(kPairBurnMs + 60'000);
  EXPECT_EQ(run->phase(), PairPhase::live);
  EXPECT_TRUE(calls->closed.empty());
  EXPECT_TRUE(calls->dropped.empty());
}

// ---- Joining ----------------------------------------------------------------------------------------------------

TEST_F(PairFlowTest, TypedCodesThatAreNotEightDigitsStayIdle) {
  struct Case {
    const char* typed;
    PairLine line;
  };
  const Case cases[] = {
      {"123 456", PairLine::oldCode},
      {"12-34-56", PairLine::oldCode},
      {"\u0661\u0662\u0663\u0664\u0665\u0666", PairLine::oldCode},
      {"1234567", PairLine::eightDigits},
      {"123456789", PairLine::eightDigits},
      {"1234a678", PairLine::eightDigits},
      {"", PairLine::eightDigits},
  };
  for (const auto& c : cases) {
    joiner(c.typed);
    EXPECT_EQ(run->phase(), PairPhase::idle) << c.typed;
    EXPECT_EQ(run->line(), c.line) << c.typed;
    EXPECT_TRUE(run->warn()) << c.typed;
  }
  EXPECT_EQ(calls->invites, 0);
  // The typed digits reach the core as ASCII digits.
  joiner("\u0661\u0662 \u0663\u0664\u0665-\u0666\u0667\u0668");
  EXPECT_EQ(calls->joined, std::vector<std::string>({"12345678"}));
  EXPECT_EQ(run->phase(), PairPhase::live);
  EXPECT_EQ(run->line(), PairLine::looking);
}

TEST_F(PairFlowTest, JoinRefusalsEndTheRunWithTheirLine) {
  struct Case {
    const char* reply;
    PairLine line;
  };
  const Case cases[] = {
      {"error: old", PairLine::oldCode},          {"error: code", PairLine::eightDigits},
      {"error: tries", PairLine::tooManyTries},   {"error: unreached", PairLine::unreached},
      {"error: busy", PairLine::failed},          {"ok", PairLine::failed},
      {"ok nine", PairLine::failed},
  };
  for (const auto& c : cases) {
    calls = std::make_shared<ScriptedPairCalls>();
    calls->joinReply = c.reply;
    joiner();
    EXPECT_EQ(run->phase(), PairPhase::ended) << c.reply;
    EXPECT_EQ(run->line(), c.line) << c.reply;
    EXPECT_TRUE(run->warn()) << c.reply;
    EXPECT_EQ(calls->dropped.size(), 1u) << c.reply;
  }
  // More words after the handle are fine for a join.
  calls = std::make_shared<ScriptedPairCalls>();
  calls->joinReply = "ok 9 more words";
  joiner();
  EXPECT_EQ(run->phase(), PairPhase::live);
  EXPECT_EQ(run->handle(), std::optional<std::int64_t>(9));
}

TEST_F(PairFlowTest, ACodeNotFoundLooksForTwelveSecondsThenSaysNothingYetAndGivesUpAtSixty) {
  for (int i = 0; i < 40; ++i) calls->steps.push_back("look");
  const std::int64_t t0 = clock->nowMs();
  joiner();
  std::vector<std::pair<std::int64_t, PairLine>> seen{{0, run->line()}};
  while (run->phase() == PairPhase::live) {
    nextPoll();
    seen.emplace_back((clock->nowMs() - t0) / 1000, run->line());
  }
  ASSERT_GE(seen.size(), 6u);
  for (const auto& [s, line] : seen) {
    if (s < 12) {
      EXPECT_EQ(line, PairLine::looking) << s;
    } else if (s < 60) {
      EXPECT_EQ(line, PairLine::nothingYet) << s;
    }
  }
  EXPECT_EQ(seen.back().first, 60);
  EXPECT_EQ(run->line(), PairLine::nothingAtCode);
  EXPECT_FALSE(run->warn());
  EXPECT_EQ(calls->closed, std::vector<std::int64_t>({9}));
  EXPECT_EQ(calls->dropped.size(), 1u);
}

TEST_F(PairFlowTest, UnreachedEndsTheJoinerAfterSixtySecondsOnlyWithoutAWaitReply) {
  for (int i = 0; i < 40; ++i) calls->steps.push_back("unreached");
  joiner();
  EXPECT_EQ(run->line(), PairLine::unreached);
  EXPECT_FALSE(run->warn());
  clock->advance(57'000);
  EXPECT_EQ(run->phase(), PairPhase::live);
  nextPoll();
  EXPECT_EQ(run->phase(), PairPhase::ended);
  EXPECT_EQ(run->line(), PairLine::unreached);
  EXPECT_TRUE(run->warn());

  calls = std::make_shared<ScriptedPairCalls>();
  calls->steps = {"wait 0"};
  for (int i = 0; i < 40; ++i) calls->steps.push_back("unreached");
  joiner();
  clock->advance(90'000);
  EXPECT_EQ(run->phase(), PairPhase::live);
  EXPECT_EQ(run->line(), PairLine::unreached);
  EXPECT_FALSE(run->warn());
}

TEST_F(PairFlowTest, TheJoinerWaitsThenStillWaitsAfterThirtySeconds) {
  calls->steps = {"look"};
  for (int i = 0; i < 20; ++i) calls->steps.push_back("wait 3");
  joiner();
  nextPoll();  // the first "wait" at 3 s
  EXPECT_EQ(run->line(), PairLine::waiting);
  clock->advance(27'000);  // 27 s after the first wait
  EXPECT_EQ(run->line(), PairLine::waiting);
  nextPoll();  // 30 s after it
  EXPECT_EQ(run->line(), PairLine::stillWaiting);
  EXPECT_FALSE(run->warn());
}

TEST_F(PairFlowTest, ErrorStepRepliesEndEachSideWithItsLine) {
  struct Case {
    const char* reply;
    bool sharing;
    PairLine line;
    bool warn;
  };
  const Case cases[] = {
      {"error: tries", true, PairLine::threeWrong, true},
      {"error: tries", false, PairLine::tooManyTries, true},
      {"error: expired", true, PairLine::burned, false},
      {"error: expired", false, PairLine::ranOut, true},
      {"error: unanswered", true, PairLine::unanswered, true},
      {"error: unanswered", false, PairLine::unanswered, true},
      {"finishing", false, PairLine::failed, true},
      {"wait", true, PairLine::failed, true},
      {"looking", false, PairLine::failed, true},
      {"error: timeout", true, PairLine::failed, true},
  };
  for (const auto& c : cases) {
    calls = std::make_shared<ScriptedPairCalls>();
    calls->steps = {c.reply};
    if (c.sharing)
      sharer();
    else
      joiner();
    EXPECT_EQ(run->phase(), PairPhase::ended) << c.reply << c.sharing;
    EXPECT_EQ(run->line(), c.line) << c.reply << c.sharing;
    EXPECT_EQ(run->warn(), c.warn) << c.reply << c.sharing;
    EXPECT_EQ(calls->closed.size(), 1u) << c.reply;
    EXPECT_EQ(calls->dropped.size(), 1u) << c.reply;
  }
}

// ---- The match ------------------------------------------------------------------------------------------------

TEST_F(PairFlowTest, APeerInviteThatDoesNotReadOrVerifyEndsTheRunAsFailed) {
  struct Case {
    const char* name;
    std::string reply;
    bool reads;
  };
  const Case cases[] = {
      {"not base64", "done ***", true},
      {"an invite the reader refuses", doneReply(), false},
  };
  for (const auto& c : cases) {
    for (bool sharing : {true, false}) {
      calls = std::make_shared<ScriptedPairCalls>();
      calls->steps = {c.reply};
      calls->peerReads = c.reads;
      sharing ? sharer() : joiner();
      EXPECT_EQ(run->phase(), PairPhase::ended) << c.name;
      EXPECT_EQ(run->line(), PairLine::failed) << c.name;
      EXPECT_TRUE(run->warn()) << c.name;
      EXPECT_FALSE(run->peer()) << c.name;
      EXPECT_EQ(calls->held, 0) << c.name;
      EXPECT_EQ(calls->closed.size(), 1u) << c.name;
      EXPECT_EQ(calls->dropped.size(), 1u) << c.name;
    }
  }
}

TEST_F(PairFlowTest, TheSharerHoldsAMatchAndKeepsItsInviteForTheAddedPeerForHalfAnHour) {
  const std::int64_t t0 = clock->nowMs();
  calls->steps = {"wait 0", doneReply("their invite")};
  sharer();
  nextPoll();
  EXPECT_EQ(run->phase(), PairPhase::matched);
  EXPECT_EQ(run->line(), PairLine::none);
  ASSERT_TRUE(run->peer());
  EXPECT_EQ(run->peer()->peerId, "ann-bee-cat");
  EXPECT_EQ(std::any_cast<std::string>(run->peer()->invite), "their invite");
  EXPECT_EQ(calls->held, 1);
  EXPECT_EQ(calls->closed, std::vector<std::int64_t>({7}));
  EXPECT_FALSE(run->handle());
  // Matched, the code no longer burns.
  clock->advance(kPairBurnMs);
  EXPECT_EQ(run->phase(), PairPhase::matched);

  rt::detach(run->confirm(), "test");
  EXPECT_EQ(calls->added, std::vector<bool>({true}));
  EXPECT_EQ(run->phase(), PairPhase::added);
  EXPECT_FALSE(run->warn());
  EXPECT_TRUE(calls->dropped.empty());
  rt::detach(run->cancel(), "test");
  EXPECT_TRUE(calls->dropped.empty());
  // Let go half an hour after it was made, while the program runs.
  clock->advance(t0 + kPairKeptInviteMs - clock->nowMs() - 1);
  EXPECT_TRUE(calls->dropped.empty());
  clock->advance(1);
  EXPECT_EQ(calls->dropped.size(), 1u);
}

TEST_F(PairFlowTest, TheJoinerLetsItsInviteGoOnceAdded) {
  calls->steps = {doneReply()};
  joiner();
  ASSERT_EQ(run->phase(), PairPhase::matched);
  EXPECT_EQ(calls->held, 0);
  rt::detach(run->confirm(), "test");
  EXPECT_EQ(calls->added, std::vector<bool>({false}));
  EXPECT_EQ(run->phase(), PairPhase::added);
  EXPECT_EQ(calls->dropped.size(), 1u);
}

TEST_F(PairFlowTest, AnAddThatFailsEndsWithItsMessage) {
  for (bool throws : {false, true}) {
    calls = std::make_shared<ScriptedPairCalls>();
    calls->steps = {doneReply()};
    calls->addAdds = false;
    calls->addThrows = throws;
    sharer();
    rt::detach(run->confirm(), "test");
    EXPECT_EQ(run->phase(), PairPhase::ended);
    EXPECT_EQ(run->line(), PairLine::none);
    EXPECT_TRUE(run->warn());
    EXPECT_EQ(run->message(), std::optional<std::string>(throws ? "" : "Could not add"));
    EXPECT_EQ(calls->dropped.size(), 1u);
  }
}

TEST_F(PairFlowTest, ConfirmAndNotThemActOnlyOnAMatch) {
  sharer();  // live, no match
  rt::detach(run->confirm(), "test");
  rt::detach(run->notThem(), "test");
  EXPECT_EQ(run->phase(), PairPhase::live);
  EXPECT_TRUE(calls->added.empty());

  calls->steps = {doneReply()};
  joiner();
  ASSERT_EQ(run->phase(), PairPhase::matched);
  rt::detach(run->notThem(), "test");
  EXPECT_EQ(run->phase(), PairPhase::ended);
  EXPECT_EQ(run->line(), PairLine::notAdded);
  EXPECT_FALSE(run->warn());
  EXPECT_FALSE(run->peer());
  EXPECT_EQ(calls->dropped.size(), 1u);
  rt::detach(run->confirm(), "test");
  EXPECT_TRUE(calls->added.empty());
}

// ---- Cancelling -------------------------------------------------------------------------------------------------

TEST_F(PairFlowTest, ACancelLetsGoOfWhatALateHookBrings) {
  // An invite made after the cancel.
  calls->inviteHeld.emplace();
  sharer();
  rt::detach(run->cancel(), "test");
  calls->inviteHeld->complete(std::optional<engine::PairMine>(calls->mine()));
  EXPECT_EQ(calls->dropped.size(), 1u);
  EXPECT_FALSE(run->holdsInvite());

  // A pairing the core opened after the cancel.
  calls = std::make_shared<ScriptedPairCalls>();
  calls->firstReplyHeld.emplace();
  joiner();
  heard.clear();
  rt::detach(run->cancel(), "test");
  rt::detach(run->cancel(), "test");
  EXPECT_EQ(calls->dropped.size(), 1u);  // the invite it held, once
  calls->firstReplyHeld->complete("ok 5");
  EXPECT_EQ(calls->closed, std::vector<std::int64_t>({5}));
  EXPECT_EQ(calls->dropped.size(), 1u);
  EXPECT_TRUE(calls->polled.empty());
  EXPECT_TRUE(heard.empty());  // a cancelled run says nothing
}

TEST_F(PairFlowTest, ACancelledLiveRunStopsPollingAndClosesItsPairing) {
  calls->steps = {"wait 0", "wait 0", "wait 0"};
  sharer();
  heard.clear();
  run->dispose();
  EXPECT_TRUE(run->cancelled());
  EXPECT_EQ(calls->closed, std::vector<std::int64_t>({7}));
  EXPECT_EQ(calls->dropped.size(), 1u);
  const std::size_t polls = calls->polled.size();
  clock->advance(kPairBurnMs + 10 * kPairPollPauseMs);
  EXPECT_EQ(calls->polled.size(), polls);
  EXPECT_EQ(calls->closed.size(), 1u);
  EXPECT_TRUE(heard.empty());
}

TEST_F(PairFlowTest, TheRegistryReplacesTheRunUnderAKeyAndCancelsTheOldOne) {
  contacts::PairCodes codes(pairRunMaker());
  auto first = std::dynamic_pointer_cast<PairRun>(codes.begin("everyday", calls));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->sharing());
  rt::detach(first->start(), "test");
  EXPECT_EQ(first->phase(), PairPhase::live);
  auto second = std::dynamic_pointer_cast<PairRun>(codes.begin("everyday", calls));
  EXPECT_TRUE(first->cancelled());
  EXPECT_EQ(codes.of("everyday"), second);
  EXPECT_EQ(calls->dropped.size(), 1u);
  codes.drop("everyday");
  EXPECT_TRUE(second->cancelled());
  EXPECT_FALSE(codes.of("everyday"));
}

}  // namespace
