// Typing signals: when one may go and when one may show, the pacing of sends
// and the pauses of a failing peer, the indicators' 7 s and floors, the
// capability words written into envelopes and taken from arrivals, and the
// whole send and show over a scripted world, on virtual time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/row_forms.h"
#include "messaging/chat/typing.h"
#include "messaging/wire/caps.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "signal_ffi/ls_error.h"

namespace velmo::messaging {
namespace {

// ---- the truth tables ---------------------------------------------------------------------------

TypingSendFacts allowedSend() {
  TypingSendFacts f;
  f.switchOn = f.inFront = f.reading = f.peerChat = f.accepted = f.pairedBack = f.peerTypes = f.hasOnion =
      f.privateRoute = f.torUp = f.linkUp = true;
  return f;
}

struct SendFlip {
  const char* name;
  bool TypingSendFacts::*field;
};

class TypingMaySendTest : public ::testing::TestWithParam<SendFlip> {};

TEST(TypingMaySendTest, EveryConditionMetSends) { EXPECT_TRUE(typingMaySend(allowedSend())); }

TEST_P(TypingMaySendTest, AnyOneConditionTurnedStopsIt) {
  TypingSendFacts f = allowedSend();
  f.*GetParam().field = !(f.*GetParam().field);
  EXPECT_FALSE(typingMaySend(f)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Facts, TypingMaySendTest,
    ::testing::Values(SendFlip{"switchOn", &TypingSendFacts::switchOn}, SendFlip{"decoyView", &TypingSendFacts::decoyView},
                      SendFlip{"held", &TypingSendFacts::held}, SendFlip{"locked", &TypingSendFacts::locked},
                      SendFlip{"inFront", &TypingSendFacts::inFront}, SendFlip{"reading", &TypingSendFacts::reading},
                      SendFlip{"peerChat", &TypingSendFacts::peerChat}, SendFlip{"accepted", &TypingSendFacts::accepted},
                      SendFlip{"pairedBack", &TypingSendFacts::pairedBack},
                      SendFlip{"blocked", &TypingSendFacts::blocked}, SendFlip{"peerTypes", &TypingSendFacts::peerTypes},
                      SendFlip{"hasOnion", &TypingSendFacts::hasOnion},
                      SendFlip{"privateRoute", &TypingSendFacts::privateRoute},
                      SendFlip{"torUp", &TypingSendFacts::torUp}, SendFlip{"linkUp", &TypingSendFacts::linkUp},
                      SendFlip{"bridged", &TypingSendFacts::bridged}, SendFlip{"archived", &TypingSendFacts::archived}),
    [](const auto& p) { return std::string(p.param.name); });

TypingShowFacts allowedShow() {
  TypingShowFacts f;
  f.switchOn = f.privateRoute = f.inFront = f.answered = true;
  f.route = vault::RouteTo::everyday;
  f.writtenAt = 1000;
  f.floor = 999;
  return f;
}

struct ShowCase {
  const char* name;
  void (*edit)(TypingShowFacts&);
  bool shows;
};

class TypingMayShowTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(TypingMayShowTest, Table) {
  TypingShowFacts f = allowedShow();
  GetParam().edit(f);
  EXPECT_EQ(typingMayShow(f), GetParam().shows) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Facts, TypingMayShowTest,
    ::testing::Values(
        ShowCase{"allowed", [](TypingShowFacts&) {}, true},
        ShowCase{"vault", [](TypingShowFacts& f) { f.route = vault::RouteTo::vault; }, true},
        ShowCase{"sealed", [](TypingShowFacts& f) { f.route = vault::RouteTo::sealed; }, false},
        ShowCase{"dropped", [](TypingShowFacts& f) { f.route = vault::RouteTo::dropped; }, false},
        ShowCase{"switchOff", [](TypingShowFacts& f) { f.switchOn = false; }, false},
        ShowCase{"notPrivate", [](TypingShowFacts& f) { f.privateRoute = false; }, false},
        ShowCase{"notInFront", [](TypingShowFacts& f) { f.inFront = false; }, false},
        ShowCase{"decoy", [](TypingShowFacts& f) { f.decoyView = true; }, false},
        ShowCase{"locked", [](TypingShowFacts& f) { f.locked = true; }, false},
        ShowCase{"notAnswered", [](TypingShowFacts& f) { f.answered = false; }, false},
        ShowCase{"blocked", [](TypingShowFacts& f) { f.blocked = true; }, false},
        ShowCase{"developers", [](TypingShowFacts& f) { f.developers = true; }, false},
        ShowCase{"group", [](TypingShowFacts& f) { f.group = true; }, false},
        ShowCase{"noWrittenTime", [](TypingShowFacts& f) { f.writtenAt.reset(); }, false},
        ShowCase{"writtenAtFloor", [](TypingShowFacts& f) { f.floor = 1000; }, false},
        ShowCase{"writtenBeforeFloor", [](TypingShowFacts& f) { f.floor = 5000; }, false},
        ShowCase{"bridged", [](TypingShowFacts& f) { f.bridged = true; }, false},
        ShowCase{"archived", [](TypingShowFacts& f) { f.archived = true; }, false}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the wire and the composer --------------------------------------------------------------------

TEST(TypingWireTest, TheEnvelopeIsTwoMembersWithoutSpaces) {
  EXPECT_EQ(wrapTyping(1700000000123), "wrem/1:{\"ty\":1,\"w\":1700000000123}");
}

TEST(TypingWireTest, ComposerEdits) {
  struct Case {
    const char *before, *after;
    bool taking, focused;
    std::optional<std::pair<bool, bool>> want;
  };
  const Case cases[] = {
      {"a", "a", false, true, std::nullopt},                   // no change
      {"", "a", false, true, std::make_pair(true, true)},      // the first character
      {"a", "   ", false, true, std::make_pair(false, true)},  // cleared to spaces: no text
      {"", "draft", true, true, std::make_pair(true, false)},  // a draft put in is not typing
      {"", "a", false, false, std::make_pair(true, false)},    // not focused
  };
  for (const auto& c : cases) {
    EXPECT_EQ(composerEdit(c.before, c.after, c.taking, c.focused), c.want) << c.before << " -> " << c.after;
  }
}

TEST(TypingCapsTest, OneToOneEnvelopesCarryTheOwnWords) {
  const std::string out = capsPut("wrem/1:{\"m\":\"hi\",\"w\":5}");
  ASSERT_EQ(out.rfind("wrem/1:", 0), 0u);
  const auto j = nlohmann::json::parse(out.substr(7));
  EXPECT_EQ(j.at("m"), "hi");
  EXPECT_EQ(j.at("cp").get<std::vector<std::string>>(), myCaps());
  EXPECT_EQ(myCaps().back(), "dv");
  // An envelope that already carries words gets the own ones in their place.
  const auto again = nlohmann::json::parse(capsPut("wrem/1:{\"cp\":[\"zz\"],\"w\":5}").substr(7));
  EXPECT_EQ(again.at("cp").get<std::vector<std::string>>(), myCaps());
}

TEST(TypingCapsTest, OtherTextsAreLeftAsTheyAre) {
  for (const std::string& text : {std::string("wrem/1:{\"g\":\"grp\",\"cp\":[\"ty\"]}"), std::string("hello"),
                                 std::string("wrem/1:{broken"), std::string("wrem/1:[1,2]"), std::string()}) {
    EXPECT_EQ(capsPut(text), text);
  }
}

TEST(TypingCapsTest, ListsOfSeventeenOrWithANonTextAreIgnoredWhole) {
  nlohmann::json sixteen = nlohmann::json::array(), seventeen;
  for (int i = 0; i < 15; ++i) sixteen.push_back("xx");
  sixteen.push_back("ty");
  seventeen = sixteen;
  seventeen.push_back("pp");
  EXPECT_EQ(capsFromWire(sixteen), std::vector<std::string>{"ty"});
  EXPECT_FALSE(capsFromWire(seventeen));
  EXPECT_FALSE(capsFromWire(nlohmann::json::parse("[\"ty\", 1]")));
  EXPECT_FALSE(capsFromWire(nlohmann::json("ty")));
}

TEST(TypingCapsTest, TheStoredPairMovesOnlyForward) {
  const std::int64_t now = 10'000'000;
  const std::vector<std::string> words{"ty", "pp"};
  struct Case {
    const char* name;
    const char* text;
    std::int64_t at;
    std::optional<std::vector<std::string>> list;
    bool ordinary;
    std::optional<std::int64_t> written;
    std::optional<std::pair<std::int64_t, std::string>> want;
  };
  const Case cases[] = {
      {"first words", "", 0, words, true, 500, std::make_pair(std::int64_t(500), std::string("pp,ty"))},
      {"no cp clears, negative", "pp,ty", 400, std::nullopt, true, 500,
       std::make_pair(std::int64_t(-500), std::string())},
      {"a frame without cp leaves them", "pp,ty", 400, std::nullopt, false, 500, std::nullopt},
      {"older words never overwrite", "ty", 600, words, true, 500, std::nullopt},
      {"older than a clearing", "", -600, words, true, 500, std::nullopt},
      {"same words", "pp,ty", 100, words, true, 500, std::nullopt},
      {"more than a day ahead", "ty", 100, words, true, now + 86'400'001, std::nullopt},
      {"no written time clears, time stays", "ty", 300, std::nullopt, true, std::nullopt,
       std::make_pair(std::int64_t(300), std::string())},
      {"no written time with words", "ty", 300, words, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db::capsAfter(c.text, c.at, c.list, c.ordinary, c.written, now), c.want) << c.name;
  }
}

// ---- pacing ---------------------------------------------------------------------------------------

class TypingPacerTest : public ::testing::Test {
 protected:
  rt::ScopedVirtualClock clock;
  TypingPacer pacer;
};

TEST_F(TypingPacerTest, OneSignalPerFiveSecondsPerChat) {
  EXPECT_TRUE(pacer.take("c1", "p1"));
  EXPECT_FALSE(pacer.take("c1", "p1"));  // still going
  pacer.spent("c1");
  clock->advance(4'999);
  EXPECT_FALSE(pacer.take("c1", "p1"));
  EXPECT_TRUE(pacer.take("c2", "p1"));  // another chat has its own spacing
  pacer.done("c2", true, "p1");
  clock->advance(1);
  EXPECT_TRUE(pacer.take("c1", "p1"));
}

TEST_F(TypingPacerTest, FailuresPauseThePeerLongerEachTimeUntilASuccess) {
  for (std::int64_t pause : {60'000, 120'000, 300'000, 300'000}) {
    ASSERT_TRUE(pacer.take("c", "p"));
    pacer.done("c", false, "p");
    clock->advance(pause - 1);
    EXPECT_FALSE(pacer.take("c", "p")) << pause;
    EXPECT_TRUE(pacer.take("other", "q")) << "only that peer is paused";
    pacer.spent("other");
    clock->advance(1);
  }
  ASSERT_TRUE(pacer.take("c", "p"));
  pacer.done("c", true, "p");
  clock->advance(5'000);
  ASSERT_TRUE(pacer.take("c", "p"));
  pacer.done("c", false, "p");
  EXPECT_EQ(pacer.pausedUntil("p"), clock->monoMs() + 60'000) << "a success starts the count again";
}

TEST_F(TypingPacerTest, AFreshRouteForgetsEveryPause) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pacer.take("c", "p"));
    pacer.done("c", false, "p");
    clock->advance(300'000);
  }
  ASSERT_TRUE(pacer.take("c", "p"));
  pacer.done("c", false, "p");
  pacer.freshRoute();
  clock->advance(5'000);
  EXPECT_TRUE(pacer.take("c", "p"));
  pacer.done("c", false, "p");
  EXPECT_EQ(pacer.pausedUntil("p"), clock->monoMs() + 60'000);
}

// ---- indicators -----------------------------------------------------------------------------------

TEST(TypingBoardTest, AnIndicatorLastsSevenSecondsFromTheLastSignal) {
  rt::ScopedVirtualClock clock;
  TypingBoard board;
  board.heard("c");
  EXPECT_TRUE(board.of("c").value());
  clock->advance(5'000);
  board.heard("c");  // starts the 7 s again
  clock->advance(6'999);
  EXPECT_TRUE(board.of("c").value());
  clock->advance(1);
  EXPECT_FALSE(board.of("c").value());
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST(TypingBoardTest, AnOrdinaryMessageTurnsItOffAndRaisesTheFloor) {
  rt::ScopedVirtualClock clock;
  TypingBoard board;
  board.heard("c");
  board.message("c", 2'000);
  EXPECT_FALSE(board.of("c").value());
  EXPECT_EQ(board.floorOf("c"), 2'000);
  board.message("c", 1'000);  // never lowered
  board.message("c", std::nullopt);
  EXPECT_EQ(board.floorOf("c"), 2'000);
  EXPECT_EQ(board.floorOf("other"), 0);
}

TEST(TypingBoardTest, ClearAllTurnsEveryRunningIndicatorOff) {
  rt::ScopedVirtualClock clock;
  TypingBoard board;
  board.heard("a");
  board.heard("b");
  board.clearAll();
  EXPECT_FALSE(board.of("a").value());
  EXPECT_FALSE(board.of("b").value());
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

// ---- the whole send and show ----------------------------------------------------------------------

// A world where everything allows typing until a test says otherwise.
struct TypingScriptWorld final : TypingWorld {
  bool decoy = false, heldNow = false, lockedNow = false, front = true, onScreen = true, priv = true, tor = true,
       link = true, bridges = false;
  std::int64_t gen = 1;
  std::optional<TypingPeer> peer = [] {
    TypingPeer p;
    p.route = vault::RouteTo::everyday;
    p.chatKey = "00000000000000000000000000000001|alice";
    p.row = p.accepted = p.pairedBack = p.peerTypes = true;
    p.onion = "alice.onion";
    return p;
  }();
  std::function<void()> duringSeal;
  std::exception_ptr sealThrows;
  std::string answer = "ok";
  std::vector<std::string> sent, debugs;
  int capsTaken = 0;

  bool decoyView() override { return decoy; }
  bool held() override { return heldNow; }
  bool locked() override { return lockedNow; }
  bool inFront() override { return front; }
  bool reading(const std::string&) override { return onScreen; }
  bool privateRoute() override { return priv; }
  bool torUp() override { return tor; }
  bool linkUp() override { return link; }
  bool bridged() override { return bridges; }
  bool developers(const std::string& p) override { return p.rfind("dev:", 0) == 0; }
  std::int64_t openedGen() override { return gen; }
  Task<std::optional<TypingPeer>> peerOf(std::string, std::optional<std::string>) override { co_return peer; }
  std::string typingKey(const std::string& p) override { return "00000000000000000000000000000001|" + p; }
  Task<std::string> seal(std::string, std::string text) override {
    if (duringSeal) duringSeal();
    if (sealThrows) std::rethrow_exception(sealThrows);
    co_return "sealed:" + text;
  }
  Task<std::string> send(std::string onion, std::string sealed) override {
    sent.push_back(onion + " " + sealed);
    co_return answer;
  }
  Task<bool> takeCaps(std::string, UnwrappedMessage, DbPtr) override {
    ++capsTaken;
    co_return true;
  }
  void debug(const std::string& line) override { debugs.push_back(line); }
};

class TypingFlowTest : public ::testing::Test {
 protected:
  rt::ScopedVirtualClock clock;
  std::shared_ptr<TypingScriptWorld> world = std::make_shared<TypingScriptWorld>();
  Typing typing{world};
  const std::string chat = "00000000000000000000000000000001|alice";

  void edit(bool hasText = true, bool focused = true) { rt::waitFor(typing.edit("alice", hasText, focused)); }
  void came(std::optional<std::int64_t> written, std::optional<std::string> group = std::nullopt) {
    UnwrappedMessage m;
    m.typing = true;
    m.writtenAt = written;
    m.groupId = group;
    rt::waitFor(typing.came("alice", m));
  }
};

TEST_F(TypingFlowTest, TypingSendsOneSealedSignalEachFiveSeconds) {
  edit();
  ASSERT_EQ(world->sent.size(), 1u);
  EXPECT_EQ(world->sent[0], "alice.onion sealed:" + wrapTyping(clock->nowMs()));
  clock->advance(1'000);
  edit();
  edit(false);         // cleared composer
  edit(true, false);   // a draft put in
  EXPECT_EQ(world->sent.size(), 1u);
  clock->advance(4'000);
  edit();
  EXPECT_EQ(world->sent.size(), 2u);
}

TEST_F(TypingFlowTest, NothingGoesWhenAConditionFails) {
  const std::vector<std::pair<const char*, std::function<void(TypingScriptWorld&, Typing&)>>> cases = {
      {"switch off", [](TypingScriptWorld&, Typing& t) { t.on = false; }},
      {"balanced route", [](TypingScriptWorld& w, Typing&) { w.priv = false; }},
      {"bridge may be used", [](TypingScriptWorld& w, Typing&) { w.bridges = true; }},
      {"peer does not type", [](TypingScriptWorld& w, Typing&) { w.peer->peerTypes = false; }},
      {"no contact row", [](TypingScriptWorld& w, Typing&) { w.peer.reset(); }},
      {"not on screen", [](TypingScriptWorld& w, Typing&) { w.onScreen = false; }},
      {"locked", [](TypingScriptWorld& w, Typing&) { w.lockedNow = true; }},
  };
  for (const auto& [name, spoil] : cases) {
    auto w = std::make_shared<TypingScriptWorld>();
    Typing t(w);
    spoil(*w, t);
    rt::waitFor(t.edit("alice", true, true));
    EXPECT_TRUE(w->sent.empty()) << name;
    EXPECT_FALSE(t.pacer.going(chat)) << name;
  }
}

TEST_F(TypingFlowTest, ASignalPreparedBeforeTheStateMovedIsNotSent) {
  world->duringSeal = [this] { ++world->gen; };  // the receive side dropped its opened state
  edit();
  EXPECT_TRUE(world->sent.empty());
  EXPECT_FALSE(typing.pacer.going(chat));
  EXPECT_FALSE(typing.pacer.pausedUntil("alice")) << "nothing was handed to the engine";
}

TEST_F(TypingFlowTest, RefusalsOfTheSessionAreQuietAndOtherErrorsAreNoted) {
  world->sealThrows = std::make_exception_ptr(signal::NotSettled());
  edit();
  EXPECT_TRUE(world->debugs.empty());
  clock->advance(5'000);
  world->sealThrows = std::make_exception_ptr(std::runtime_error("boom"));
  edit();
  ASSERT_EQ(world->debugs.size(), 1u);
  EXPECT_EQ(world->debugs[0].rfind("typing: not sent (", 0), 0u);
  EXPECT_FALSE(typing.pacer.pausedUntil("alice"));
}

TEST_F(TypingFlowTest, AFailedSendPausesThePeer) {
  world->answer = "error: typing timeout";
  edit();
  EXPECT_EQ(typing.pacer.pausedUntil("alice"), clock->monoMs() + 60'000);
  clock->advance(59'999);
  edit();
  EXPECT_EQ(world->sent.size(), 1u);
  clock->advance(1);
  world->answer = "ok";
  edit();
  EXPECT_EQ(world->sent.size(), 2u);
  EXPECT_FALSE(typing.pacer.pausedUntil("alice"));
}

TEST_F(TypingFlowTest, AHeardSignalShowsForSevenSecondsAndTakesTheCaps) {
  came(clock->nowMs());
  EXPECT_TRUE(typing.board.of(chat).value());
  EXPECT_EQ(world->capsTaken, 1);
  clock->advance(7'000);
  EXPECT_FALSE(typing.board.of(chat).value());
}

TEST_F(TypingFlowTest, ASignalOlderThanTheNewestMessageIsIgnored) {
  UnwrappedMessage text;
  text.text = "hi";
  text.msgUid = "u1";
  text.writtenAt = 5'000;
  typing.answered("alice", text);
  came(5'000);
  EXPECT_FALSE(typing.board.of(chat).value());
  came(5'001);
  EXPECT_TRUE(typing.board.of(chat).value());
  UnwrappedMessage reaction = text;
  reaction.reaction = ReactionFrame{};
  reaction.writtenAt = 9'000;
  typing.answered("alice", reaction);  // not an ordinary message
  EXPECT_TRUE(typing.board.of(chat).value());
  EXPECT_EQ(typing.board.floorOf(chat), 5'000);
  text.writtenAt = 6'000;
  typing.answered("alice", text);
  EXPECT_FALSE(typing.board.of(chat).value());
}

TEST_F(TypingFlowTest, GroupSignalsAndUnansweredPeersShowNothing) {
  came(clock->nowMs(), std::string("grp"));
  EXPECT_FALSE(typing.board.of(chat).value());
  world->peer->pairedBack = false;
  came(clock->nowMs());
  EXPECT_FALSE(typing.board.of(chat).value());
  EXPECT_EQ(world->capsTaken, 0) << "caps are taken only from an answered peer's one-to-one signal";
}

TEST_F(TypingFlowTest, TurningTheSwitchOffClearsTheIndicators) {
  came(clock->nowMs());
  typing.setOn(false);
  EXPECT_FALSE(typing.board.of(chat).value());
  came(clock->nowMs() + 1);
  EXPECT_FALSE(typing.board.of(chat).value());
}

}  // namespace
}  // namespace velmo::messaging
