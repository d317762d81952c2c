// Onion receive and its retry list: a "{" frame never reaches a session,
// typing frames go to the typing board, a frame whose filing failed is filed
// at the next drain from what it opened to (also after a restart), a frame
// drained but not handled before a kill is handled after it, repeated
// failures end in a strike, the list stays bounded, and each drain spends at
// most its budget of trial openings while the frames beyond it wait.
#include "tests/messaging/receive/receive_kit.h"

using namespace velmo;
using namespace velmo::messaging;
using namespace velmo::messaging::test;

namespace {

struct ReceiveOnion : ReceiveTest {
  std::int64_t strikesOf(const std::string& frame) {
    return dynamic_cast<CountedStrikes&>(receive->strikes()).countOf(frameHash(frame));
  }
};

}  // namespace

// While the Signal store is not open nothing is opened, struck or buried:
// relay events come again, onion frames wait in the retry list and are filed
// by the first drain after it opened.
TEST_F(ReceiveOnion, NothingIsOpenedOrStruckWhileTheSignalStoreIsShut) {
  contact("alice", true);
  const std::string frame = cipher("early");
  opener->sessions[{"alice", frame}] = text("kept");
  storeOpen = false;
  for (int i = 0; i < 4; ++i) onion(i == 0 ? std::vector<std::string>{frame} : std::vector<std::string>{});
  EXPECT_TRUE(opener->opens.empty());
  EXPECT_TRUE(filing.filed.empty());
  EXPECT_FALSE(seen(frame));
  ASSERT_EQ(retryList().size(), 1u);
  EXPECT_EQ(relay({msg(frame, "x-alice"), msg(cipher("other"), "x-alice")}), (std::vector<std::int64_t>{0, 1}));
  EXPECT_TRUE(opener->opens.empty());

  storeOpen = true;
  onion({});
  EXPECT_EQ(filing.texts(), (std::vector<std::string>{"kept"}));
  EXPECT_TRUE(retryList().empty());
}

TEST_F(ReceiveOnion, ABraceFrameNeverReachesASession) {
  contact("alice", true);
  const std::string frame = "{\"k\":\"bundle\"}";
  opener->sessions[{"alice", frame}] = text("never");
  onion({frame});
  EXPECT_TRUE(opener->trialOrder.empty());
  EXPECT_TRUE(opener->opens.empty());
  EXPECT_EQ(strikesOf(frame), 1);
  EXPECT_TRUE(retryList().empty());
  EXPECT_EQ(drains, 1);
  // The third strike buries it.
  onion({frame});
  onion({frame});
  EXPECT_TRUE(seen(frame));
  EXPECT_TRUE(opener->opens.empty());
}

TEST_F(ReceiveOnion, FramesAreFiledOnceAndTypingGoesToTheBoard) {
  contact("alice", true);
  const std::string frame = cipher("hello");
  opener->sessions[{"alice", frame}] = text("hi");
  onion({frame});
  EXPECT_EQ(filing.texts(), (std::vector<std::string>{"hi"}));
  ASSERT_TRUE(filing.filed[0].reached);
  EXPECT_EQ(filing.filed[0].reached->until, clock_->nowMs());
  EXPECT_TRUE(seen(frame));
  EXPECT_EQ(core->notified, 1);
  onion({frame});  // the same frame again: only noted
  EXPECT_EQ(filing.filed.size(), 1u);

  const std::string typed = cipher("typing");
  const std::string typingEnvelope = "wrem/1:{\"ty\":1}";
  ASSERT_TRUE(unwrapMessage(typingEnvelope).typing);
  opener->sessions[{"alice", typed}] = typingEnvelope;
  onion({typed});
  EXPECT_EQ(typing->came, (std::vector<std::string>{"alice"}));
  EXPECT_FALSE(seen(typed));
  EXPECT_TRUE(retryList().empty());
}

TEST_F(ReceiveOnion, AFailedFilingIsFiledAtTheNextDrainWithoutASecondDecryption) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "in the same process");
    contact("alice", true);
    const std::string frame = cipher(restart ? "later after restart" : "later");
    opener->sessions[{"alice", frame}] = text(restart ? "r" : "s");
    int calls = 0;
    filing.before = [&](const Incoming&) {
      if (calls++ == 0) throw std::runtime_error("disk full");
    };
    const std::size_t before = filing.filed.size();
    onion({frame});
    EXPECT_EQ(filing.filed.size(), before);
    auto waiting = retryList();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].tries, 1);
    EXPECT_EQ(waiting[0].peer, std::optional<std::string>("alice"));
    if (restart) make();
    onion({});
    EXPECT_EQ(filing.filed.size(), before + 1);
    EXPECT_EQ(opener->opensOf(frame), 1);
    EXPECT_TRUE(seen(frame));
    EXPECT_TRUE(retryList().empty());
    filing.before = nullptr;
  }
}

TEST_F(ReceiveOnion, AHiddenPeersOpeningIsNotWrittenIntoTheEverydayDatabase) {
  contact("hid", true);
  filing.routes["hid"] = RouteTo::vault;
  const std::string frame = cipher("hidden");
  opener->sessions[{"hid", frame}] = text("secret");
  int calls = 0;
  filing.before = [&](const Incoming&) {
    if (calls++ == 0) throw std::runtime_error("vault busy");
  };
  onion({frame});
  auto waiting = retryList();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].plain, std::nullopt);
  onion({});  // still filed from the opening kept in memory
  EXPECT_EQ(filing.texts(), (std::vector<std::string>{"secret"}));
  EXPECT_EQ(opener->opensOf(frame), 1);
}

TEST_F(ReceiveOnion, AFrameDrainedBeforeAKillIsHandledAfterIt) {
  contact("alice", true);
  const std::string frame = cipher("in flight");
  opener->sessions[{"alice", frame}] = text("survived");
  // The drain wrote the frame down, then the process died before handling it.
  run(db::keepForRetry(*conn, {{frameHash(frame), frame}}, clock_->nowMs(), clock_->nowMs() - 1000, clock_->nowMs()));
  make();
  onion({});
  EXPECT_EQ(filing.texts(), (std::vector<std::string>{"survived"}));
  EXPECT_TRUE(retryList().empty());
}

TEST_F(ReceiveOnion, RepeatedFailuresEndInAStrike) {
  contact("alice", true);
  const std::string frame = cipher("always fails");
  opener->sessions[{"alice", frame}] = text("x");
  filing.before = [](const Incoming&) { throw std::runtime_error("broken"); };
  for (std::int64_t i = 1; i < kRetryTries; ++i) {
    onion(i == 1 ? std::vector<std::string>{frame} : std::vector<std::string>{});
    ASSERT_EQ(retryList().size(), 1u);
    EXPECT_EQ(retryList()[0].tries, i);
  }
  onion({});
  EXPECT_TRUE(retryList().empty());
  EXPECT_EQ(strikesOf(frame), 1);
  EXPECT_EQ(receive->keptOpened().size(), 0u);
}

TEST_F(ReceiveOnion, TheRetryListIsBounded) {
  std::vector<std::pair<std::string, std::string>> frames;
  for (std::size_t i = 0; i < db::kRetryMaxRows + 44; ++i) {
    const std::string f = cipher("f" + std::to_string(i));
    frames.emplace_back(frameHash(f), f);
  }
  auto trimmed = run(db::keepForRetry(*conn, frames, 1, 0, 1));
  EXPECT_EQ(trimmed.size(), 44u);
  EXPECT_EQ(trimmed.back(), frames.front().first);  // the oldest left
  auto rows = retryList();
  ASSERT_EQ(rows.size(), db::kRetryMaxRows);
  EXPECT_EQ(rows.front().hash, frames[44].first);
  EXPECT_EQ(rows.back().hash, frames.back().first);
  // A frame already waiting is written once.
  run(db::keepForRetry(*conn, {frames.back()}, 2, 1, 2));
  EXPECT_EQ(retryList().size(), db::kRetryMaxRows);
}

TEST_F(ReceiveOnion, EachDrainSpendsAtMostItsTrialBudget) {
  for (int i = 0; i < 4; ++i) contact("c" + std::to_string(i), true, 100 - i);
  receive->setTrialBudget(4);
  const std::string genuine = cipher("genuine");
  opener->sessions[{"c3", genuine}] = text("real");
  std::vector<std::string> frames{cipher("junk1"), cipher("junk2"), cipher("junk3"), genuine};
  onion(frames);
  // The first frame spent the four trials; the others wait untouched.
  EXPECT_EQ(opener->trialOrder.size(), 4u);
  auto waiting = retryList();
  ASSERT_EQ(waiting.size(), 3u);
  for (auto& w : waiting) EXPECT_EQ(w.tries, 0);
  EXPECT_EQ(strikesOf(frames[0]), 1);
  onion({});
  onion({});
  EXPECT_TRUE(filing.filed.empty());
  onion({});
  EXPECT_EQ(filing.texts(), (std::vector<std::string>{"real"}));
  EXPECT_TRUE(retryList().empty());
  EXPECT_EQ(opener->trialOrder.size(), 16u);

  // A first frame always gets its trials, even beyond the budget, so that every drain moves on.
  opener->trialOrder.clear();
  receive->setTrialBudget(1);
  onion({cipher("junk4"), cipher("junk5")});
  EXPECT_EQ(opener->trialOrder.size(), 4u);
  EXPECT_EQ(retryList().size(), 1u);
  // Frames that need no trial are dealt with beyond the budget.
  onion({"{}", cipher("junk6")});
  EXPECT_EQ(strikesOf("{}"), 1);
  ASSERT_EQ(retryList().size(), 1u);
  EXPECT_EQ(retryList()[0].frame, cipher("junk6"));
}

TEST_F(ReceiveOnion, AStrangersMessageForAFullShelfIsStoredAsOverflow) {
  contact("s1", false);
  for (int i = 0; i < 20; ++i) run(everyday->holdCipher("s1", "wire:old" + std::to_string(i)));
  const std::string frame = cipher("one more");
  opener->sessions[{"s1", frame}] = text("let me in");
  onion({frame});
  EXPECT_TRUE(filing.filed.empty());
  EXPECT_EQ(num("SELECT COUNT(*) FROM held_onion WHERE peer_id = 's1' AND cipher = ?", {frame}), 1);
  EXPECT_EQ(opener->sessions.count({"s1", frame}), 1u);  // unopened: it opens once the stranger is accepted
  EXPECT_TRUE(retryList().empty());
}
