// Clearing notifications with a recording poster: one message, one chat with
// its generation, everything with the shade's generation, the shared counts,
// and the cancel that retries once.
#include <gtest/gtest.h>

#include "tests/messaging/notify/notify_kit.h"

namespace velmo::messaging::notify::test {
namespace {

TEST_F(NoticesTest, ClearingTheShownMessageRemovesItsChatsNotification) {
  showContent();
  const auto id = ring("ana", "old");
  ring("ana", "new");
  shade->calls.clear();
  // The older message was replaced with the fold: nothing to clear.
  ASSERT_TRUE(notices().clearMessage("old").done());
  EXPECT_TRUE(shade->calls.empty());
  ASSERT_TRUE(notices().clearMessage("new").done());
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{*id});
  EXPECT_TRUE(shade->shows().empty());  // never posted again on the desktop
  EXPECT_FALSE(notices().foldOf("ana"));
  EXPECT_EQ(forgotten, (std::vector<std::string>{"-/old", "-/new"}));
}

TEST_F(NoticesTest, ClearingSharedMessagesCountsDownToTheCancel) {
  ring("ana", "u1");
  // On the desktop every arrival starts the shared counts afresh, so the
  // second message is the only one counted and clearing the first does nothing.
  ring("ana", "u2");
  EXPECT_EQ(notices().sharedChats(), (std::map<std::string, int>{{"ana", 1}}));
  ASSERT_TRUE(notices().clearMessage("u1").done());
  EXPECT_TRUE(shade->cancels().empty());
  ASSERT_TRUE(notices().clearMessage("u2").done());
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{kSharedNoticeId});
  EXPECT_TRUE(notices().sharedChats().empty());
}

TEST_F(NoticesTest, ClearingAChatRaisesItsGenerationAndCancelsItsNotifications) {
  showContent();
  const auto id = ring("ana", "u1");
  EXPECT_FALSE(notices().chatGen("ana"));
  ASSERT_TRUE(notices().clearNotificationsFor("ana").done());
  EXPECT_EQ(notices().chatGen("ana"), std::optional<std::int64_t>(1));
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{*id});
  EXPECT_FALSE(notices().foldOf("ana"));
  EXPECT_EQ(tagAsks, std::vector<std::string>{"ana"});  // no tags given: asked of the rows
  EXPECT_EQ(std::count(forgotten.begin(), forgotten.end(), "ana/-"), 1);

  // With an explicit empty set the rows are not asked.
  ASSERT_TRUE(notices().clearNotificationsFor("bo", std::set<std::string>()).done());
  EXPECT_EQ(tagAsks, std::vector<std::string>{"ana"});
  EXPECT_EQ(notices().chatGen("bo"), std::optional<std::int64_t>(1));
}

TEST_F(NoticesTest, ClearingAChatByOneOfItsTagsLeavesTheSharedNotification) {
  ring("ana", "u1");
  tagsOf["vault-chat"] = {"ana"};  // the shared count is kept under the chat key
  ASSERT_TRUE(notices().clearNotificationsFor("vault-chat").done());
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{kSharedNoticeId});
  EXPECT_TRUE(notices().sharedChats().empty());
  // An unrelated chat leaves it alone.
  ring("ana", "u2");
  ASSERT_TRUE(notices().clearNotificationsFor("bo").done());
  EXPECT_EQ(shade->cancels().size(), 1u);
}

// A clearing that lands while a ringing step waits for room (the eviction's
// cancel has not answered) makes that step drop its line: nothing posted, no id.
TEST_F(NoticesTest, AClearingDuringAStepMakesItStale) {
  struct Case {
    const char* name;
    std::function<Task<void>(Notifications&)> clear;
  } cases[] = {
      {"the chat", [](Notifications& n) { return n.clearNotificationsFor("late", std::set<std::string>()); }},
      {"everything", [](Notifications& n) { return n.clearAllNotifications("restore shade"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    made.reset();
    shade = std::make_shared<RecordingShade>();
    showContent();
    for (int i = 0; i < 20; ++i) ring("c" + std::to_string(i), "u" + std::to_string(i));
    shade->script = {"hold"};  // the eviction's cancel waits
    auto late = post("late", "u-late");
    EXPECT_FALSE(late.done());
    ASSERT_EQ(shade->held.size(), 1u);
    auto clearing = c.clear(notices());
    ASSERT_TRUE(clearing.done());
    const auto showsBefore = shade->shows().size();
    shade->held[0].complete();
    ASSERT_TRUE(late.done());
    EXPECT_FALSE(late.get());
    EXPECT_EQ(shade->shows().size(), showsBefore);
    EXPECT_FALSE(notices().foldOf("late"));
  }
}

TEST_F(NoticesTest, ClearingEverythingForgetsAllAndCancelsAll) {
  showContent();
  ring("ana", "u1");
  ring("bo", "u2");
  const auto gen = notices().shadeGen();
  ASSERT_TRUE(notices().clearAllNotifications("decoy shade").done());
  EXPECT_EQ(notices().shadeGen(), gen + 1);
  EXPECT_TRUE(notices().foldChats().empty());
  ASSERT_FALSE(shade->calls.empty());
  EXPECT_EQ(shade->calls.back().op, "cancelAll");
  // The rings stay in the database.
  EXPECT_TRUE(forgotten.empty());
}

TEST_F(NoticesTest, CancelsRetryOnceAfter300Ms) {
  struct Case {
    std::deque<std::string> answers;
    std::size_t tries;
    int notedLines;
  } cases[] = {
      {{}, 1, 0},
      {{"fail"}, 2, 0},
      {{"fail", "fail"}, 2, 1},
  };
  for (const auto& c : cases) {
    shade->calls.clear();
    notes.clear();
    shade->script = c.answers;
    auto t = notices().cancelWithRetry([this] { return shade->cancel(7); }, "icon shade");
    if (c.tries == 1) {
      EXPECT_TRUE(t.done());
    } else {
      EXPECT_FALSE(t.done());
      clock->advance(299);
      EXPECT_EQ(shade->calls.size(), 1u);
      clock->advance(1);
      ASSERT_TRUE(t.done());
    }
    EXPECT_FALSE(t.failed());
    EXPECT_EQ(shade->calls.size(), c.tries);
    EXPECT_EQ(noted("icon shade: not cancelled (runtime_error)"), c.notedLines);
  }
}

TEST_F(NoticesTest, PlainNotificationsGoWithTheirChatAndMessage) {
  settings->values[kPlainKey] = true;
  const auto a = ring("ana", "u1");
  ASSERT_TRUE(notices().clearMessage("u1").done());
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{*a});
  const auto b = ring("bo", "u2");
  shade->calls.clear();
  ASSERT_TRUE(notices().clearNotificationsFor("bo", std::set<std::string>()).done());
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{*b});
}

}  // namespace
}  // namespace velmo::messaging::notify::test
