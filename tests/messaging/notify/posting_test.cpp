// Posting notifications with a recording poster: ids and tags, the content
// modes (hidden by default, shown, masked for vault chats, plain), the quiet
// lock, folds per chat with the eviction of the least recent one, and the
// fold turn's limit.
#include <gtest/gtest.h>

#include <set>

#include "tests/messaging/notify/notify_kit.h"

namespace velmo::messaging::notify::test {
namespace {

TEST(NotifIds, HashOfUtf16UnitsMovedAboveTheLowIds) {
  struct Case {
    std::string text;
    std::int64_t id;
  } cases[] = {
      {"s", 1980515714},
      {"ag5j", 116914},  // its 31-bit hash is 51378, below 65536
      {"\xc3\xa9", 1812687940},
      {"\xf0\x9f\x98\x80", 1261552824},  // one character, two UTF-16 units
      {"0123456789abcdef0123456789abcdef", 114314677},
  };
  for (const auto& c : cases) EXPECT_EQ(notifIdFor(c.text), c.id) << c.text;
}

TEST(NotifIds, TagsAre32HexDigitsAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string t = newNotifTag();
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(NotifIds, MediaLines) {
  struct Case {
    std::optional<std::string> name, media;
    std::string line;
  } cases[] = {
      {"voice.ogg", std::nullopt, "Voice message"}, {"voice.wav", "m1", "Voice message"},
      {"CLIP.MOV", std::nullopt, "Video"},          {"a.webm", "m1", "Video"},
      {"notes.pdf", "m1", "notes.pdf"},             {std::nullopt, "m1", "Photo"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(notifMediaLine(c.name, c.media), c.line) << c.name.value_or("-");
}

// Plain ids are the low 31 bits of a time; they must never land on the fixed
// ids below 65536 (the support summary, 1511) or on an id in use.
TEST(NotifIds, PlainIdsAreClampedAndStepPastTakenIds) {
  const std::int64_t top = 0x7FFFFFFF;
  struct Case {
    std::int64_t micros;
    std::set<std::int64_t> taken;
    std::int64_t id;
  } cases[] = {
      {0, {}, 65536},
      {1511, {}, 1511 + 65536},
      {(std::int64_t(7) << 31) + 1511, {}, 1511 + 65536},
      {(std::int64_t(3) << 31) + 70000, {}, 70000},
      {kSharedNoticeId, {kSharedNoticeId}, kSharedNoticeId + 1},
      {500000, {500000, 500001}, 500002},
      {top, {top}, 65536},  // past the top it starts again above the low ids
  };
  for (const auto& c : cases) {
    const std::int64_t id = plainIdFor(c.micros, [&](std::int64_t x) { return c.taken.count(x) > 0; });
    EXPECT_EQ(id, c.id) << c.micros;
    EXPECT_GE(id, 65536);
  }
}

// ---- the content modes -----------------------------------------------------------------------------

TEST_F(NoticesTest, HiddenContentByDefaultPostsTheSharedNotificationWithoutNameOrText) {
  EXPECT_EQ(ring("ana", "u1"), kSharedNoticeId);
  EXPECT_EQ(ring("bo", "u2"), kSharedNoticeId);
  const auto shows = shade->shows();
  ASSERT_EQ(shows.size(), 2u);
  for (const auto& s : shows) {
    EXPECT_EQ(s.id, 1980515714);
    EXPECT_EQ(s.title, std::optional<std::string>("Velmo"));
    EXPECT_EQ(s.body, "New message");
    EXPECT_EQ(s.payload, "l");
  }
  EXPECT_TRUE(notices().isSharedId(1980515714));
  // The desktop cannot tell whether the shared notification is still up, so
  // the counts start afresh at every arrival.
  EXPECT_EQ(notices().sharedChats(), (std::map<std::string, int>{{"bo", 1}}));
  EXPECT_TRUE(notices().foldChats().empty());
}

TEST_F(NoticesTest, SharedBurnTimesAndLasting) {
  // On the desktop the shared state restarts with each arrival, so each case
  // is one arrival after the state the previous left.
  ring("ana", "u1", false, 5000);
  EXPECT_EQ(notices().sharedBurnAt(), std::optional<std::int64_t>(5000));
  EXPECT_FALSE(notices().sharedLasting());
  ring("ana", "u2");
  EXPECT_TRUE(notices().sharedLasting());
  EXPECT_FALSE(notices().sharedBurnAt());
}

TEST_F(NoticesTest, ContentShownPostsTheChatsFoldUnderItsTag) {
  showContent();
  const std::int64_t id = notifIdFor(tagOf("ana"));
  EXPECT_EQ(ring("ana", "u1"), id);
  EXPECT_EQ(ring("ana", "u2"), id);  // the same id: the second replaces the first
  const auto shows = shade->shows();
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[0].title, std::optional<std::string>("name of ana"));
  EXPECT_EQ(shows[0].body, "text of u1");
  EXPECT_EQ(shows[1].body, "text of u2");
  EXPECT_EQ(shows[1].payload, tagOf("ana"));
  EXPECT_EQ(shows[1].id, id);
  EXPECT_GE(id, 65536);
  // Each arrival starts the fold afresh: one line, first ring.
  ASSERT_TRUE(notices().foldOf("ana"));
  EXPECT_EQ(notices().foldOf("ana")->lines.size(), 1u);
  EXPECT_TRUE(notices().ringIsFirst("ana").get());
  EXPECT_TRUE(notices().ringIsFirst("nobody").get());
}

TEST_F(NoticesTest, VaultLinesAreMaskedWhateverTheCallerGave) {
  showContent();
  ring("hidden", "u1", true);
  ring("hidden", "u2", true);
  for (const auto& s : shade->shows()) {
    EXPECT_EQ(s.title, std::optional<std::string>("Velmo"));
    EXPECT_EQ(s.body, "New message");
    EXPECT_EQ(s.body.find("text of"), std::string::npos);
  }
  ASSERT_EQ(shade->shows().size(), 2u);
  EXPECT_TRUE(notices().foldOf("hidden")->lines.back().masked);
}

TEST_F(NoticesTest, TheQuietLockPostsNothingInAnyMode) {
  struct Mode {
    const char* name;
    std::map<std::string, bool> values;
  } modes[] = {
      {"hidden content (default)", {}},
      {"content shown", {{kHideContentKey, false}}},
      {"plain", {{kPlainKey, true}}},
  };
  lock->quiet = true;
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    settings->values = m.values;
    EXPECT_FALSE(ring("ana", "u1"));
    EXPECT_FALSE(ring("hidden", "u2", true));
    auto support = notices().showSupportMessage("hi", "sup", "u3", tagOf("sup"), "Sam");
    ASSERT_TRUE(support.done());
    auto summary = notices().showSupportSummary(true, 1, 2);
    ASSERT_TRUE(summary.done());
  }
  EXPECT_TRUE(shade->calls.empty());
  EXPECT_TRUE(notices().foldChats().empty());
  EXPECT_TRUE(notices().sharedChats().empty());
  EXPECT_TRUE(notices().plainUp().empty());
}

TEST_F(NoticesTest, BurntLinesAreCancelledAndForgottenAtTheirPost) {
  showContent();
  // A line that is already gone when its fold is posted.
  EXPECT_FALSE(ring("ana", "u1", false, clock->nowMs()));
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{notifIdFor(tagOf("ana"))});
  EXPECT_TRUE(shade->shows().empty());
  EXPECT_FALSE(notices().foldOf("ana"));
}

TEST_F(NoticesTest, TheTwentyFirstChatEvictsTheLeastRecent) {
  showContent();
  for (int i = 0; i < 20; ++i) ring("c" + std::to_string(i), "u" + std::to_string(i));
  // c0 rings again and becomes the most recent; c1 is now the least recent.
  ring("c0", "again");
  EXPECT_TRUE(shade->cancels().empty());
  EXPECT_EQ(notices().foldChats().size(), 20u);

  ring("c20", "u20");
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{notifIdFor(tagOf("c1"))});
  const auto chats = notices().foldChats();
  EXPECT_EQ(chats.size(), 20u);
  EXPECT_EQ(std::count(chats.begin(), chats.end(), "c1"), 0);
  EXPECT_EQ(chats.back(), "c20");
  EXPECT_EQ(chats.front(), "c2");
  EXPECT_EQ(std::count(forgotten.begin(), forgotten.end(), "c1/-"), 1);  // its rings went too
}

TEST_F(NoticesTest, AChangedTagCancelsTheOldFold) {
  showContent();
  ring("ana", "u1");
  MessageNotice n{"hello", std::nullopt, "ana", false, "u2", std::string(32, 'f'), "Ana"};
  auto t = notices().showMessage(n);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.get(), notifIdFor(std::string(32, 'f')));
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{notifIdFor(tagOf("ana"))});
}

TEST_F(NoticesTest, AStepThatRunsOverTenSecondsGivesNoneAndTheNextRuns) {
  struct Case {
    const char* name;
    std::map<std::string, bool> values;
    const char* line;
  } cases[] = {
      {"the fold turn", {{kHideContentKey, false}}, "shade: fold not done (TurnTimeout)"},
      {"the plain turn", {{kPlainKey, true}}, "plain: not posted (TurnTimeout)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings->values = c.values;
    shade->held.clear();
    shade->script = {"hold"};
    auto first = post("ana", "u1");
    auto second = post("bo", "u2");
    EXPECT_FALSE(first.done());
    EXPECT_FALSE(second.done());
    clock->advance(kFoldPostLimitMs - 1);
    EXPECT_FALSE(first.done());
    clock->advance(1);
    ASSERT_TRUE(first.done());
    EXPECT_FALSE(first.get());
    EXPECT_EQ(noted(c.line), 1);
    ASSERT_TRUE(second.done());
    EXPECT_TRUE(second.get());
    // The late answer of the first step changes nothing for its caller.
    shade->held[0].complete();
    EXPECT_FALSE(first.get());
  }
}

TEST_F(NoticesTest, AFailingPostGivesNone) {
  showContent();
  shade->script = {"fail"};
  EXPECT_FALSE(ring("ana", "u1"));
  EXPECT_EQ(noted("shade: fold not done (runtime_error)"), 1);
  EXPECT_EQ(ring("ana", "u2"), notifIdFor(tagOf("ana")));
}

// ---- plain mode ------------------------------------------------------------------------------------------

TEST_F(NoticesTest, PlainModeReplacesTheLastPlainNotification) {
  settings->values[kPlainKey] = true;
  const auto a = ring("ana", "u1");
  const auto b = ring("bo", "u2");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  ASSERT_EQ(shade->calls.size(), 3u);
  EXPECT_EQ(shade->calls[0].op, "show");
  EXPECT_EQ(shade->calls[1].op, "cancel");  // the first goes before the second comes
  EXPECT_EQ(shade->calls[1].id, *a);
  EXPECT_EQ(shade->calls[2].id, *b);
  for (const auto& s : shade->shows()) {
    EXPECT_FALSE(s.title);  // the poster shows the product name
    EXPECT_EQ(s.body, "Something new");
    EXPECT_EQ(s.payload, "l");
  }
  EXPECT_EQ(notices().plainUp(), (std::set<ShownNotice>{{*b, std::string("p")}}));
}

TEST_F(NoticesTest, PlainIdsAtALowTimeAreClamped) {
  settings->values[kPlainKey] = true;
  clock->setWallMs(1700001742848);  // its microseconds end in 31 zero bits
  const auto a = ring("ana", "u1");
  const auto b = ring("ana", "u2");  // the same millisecond: the next microsecond
  EXPECT_EQ(a, std::optional<std::int64_t>(65536));
  EXPECT_EQ(b, std::optional<std::int64_t>(65537));
}

TEST_F(NoticesTest, PlainSeenClearsExceptForTheDecoy) {
  settings->values[kPlainKey] = true;
  const auto a = ring("ana", "u1");
  lock->decoy = true;
  ASSERT_TRUE(notices().plainSeen().done());
  EXPECT_TRUE(shade->cancels().empty());
  lock->decoy = false;
  ASSERT_TRUE(notices().plainSeen().done());
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{*a});
  EXPECT_TRUE(notices().plainUp().empty());
}

}  // namespace
}  // namespace velmo::messaging::notify::test
