// The content settings and their conversions, the set-up, the support
// inbox's notifications, and the permission answers with the home card's hint.
#include <gtest/gtest.h>

#include "runtime/channels.h"
#include "tests/messaging/notify/notify_kit.h"

namespace velmo::messaging::notify::test {
namespace {

// Answers "wrem/platform" while it lives, recording the methods asked.
class PlatformAnswers {
 public:
  explicit PlatformAnswers(std::function<codec::Value(const std::string&)> answer) {
    rt::messenger().setAnswer("wrem/platform", rt::MethodChannel::answerer([this, answer](const codec::MethodCall& c) {
                                asked.push_back(c.method);
                                return rt::ready(answer(c.method));
                              }));
  }
  ~PlatformAnswers() { rt::messenger().setAnswer("wrem/platform", nullptr); }
  std::vector<std::string> asked;
};

TEST_F(NoticesTest, DefaultsWhenNothingIsStored) {
  EXPECT_TRUE(notices().loadHideNotifContent().get());
  EXPECT_FALSE(notices().loadNotifPlain().get());
  EXPECT_EQ(notices().messageChannelId().get(), "wrem_messages_v2");
  EXPECT_EQ(notices().hideNotifContentKnown(db::WremContainer::everyday()), std::optional<bool>(true));
  EXPECT_FALSE(notices().hideNotifContentKnown(db::WremContainer::quiet()));
}

TEST_F(NoticesTest, TheHideSettingIsKeptPerContainer) {
  ASSERT_TRUE(notices().setHideNotifContent(false, db::WremContainer::quiet()).done());
  EXPECT_EQ(settings->values, (std::map<std::string, bool>{{"d.notif_hide_content", false}}));
  EXPECT_TRUE(notices().loadHideNotifContent().get());  // the everyday key is still unset
  EXPECT_FALSE(notices().loadHideNotifContent(db::WremContainer::quiet()).get());
  EXPECT_EQ(notices().hideNotifRevision().value(), 1);
}

TEST_F(NoticesTest, HidingContentMasksFoldsAndOnlyTheEverydayOneConverts) {
  showContent();
  ring("ana", "u1");
  const auto gen = notices().shadeGen();
  // The decoy's setting masks the kept lines but converts nothing.
  ASSERT_TRUE(notices().setHideNotifContent(true, db::WremContainer::quiet()).done());
  EXPECT_EQ(notices().shadeGen(), gen);
  ASSERT_TRUE(notices().foldOf("ana"));
  const auto& line = notices().foldOf("ana")->lines.back();
  EXPECT_TRUE(line.masked);
  EXPECT_EQ(line.title, "Velmo");
  EXPECT_EQ(line.body, "New message");
  EXPECT_EQ(line.uid, std::optional<std::string>("u1"));

  // The everyday one invalidates steps under way and forgets the chat folds
  // (their notifications stay: the desktop cannot find them to convert).
  const auto support = notices().showSupportMessage("hi", "sam", "s1", tagOf("sup"), "Sam");
  ASSERT_TRUE(support.done());
  const auto calls = shade->calls.size();
  ASSERT_TRUE(notices().setHideNotifContent(true).done());
  EXPECT_EQ(notices().shadeGen(), gen + 1);
  EXPECT_FALSE(notices().foldOf("ana"));
  EXPECT_TRUE(notices().foldOf("sam"));  // support folds stay
  EXPECT_EQ(shade->calls.size(), calls);
}

TEST_F(NoticesTest, PlainModeTellsThePlatformEitherWay) {
  PlatformAnswers platform([](const std::string&) { return codec::Value(true); });
  showContent();
  ring("ana", "u1");
  ASSERT_TRUE(notices().setNotifPlain(true).done());
  settings->reads.clear();
  EXPECT_EQ(notices().messageChannelId().get(), "velmo_plain");
  EXPECT_TRUE(settings->reads.empty());  // known without reading again
  EXPECT_FALSE(notices().foldOf("ana"));
  ASSERT_TRUE(notices().setNotifPlain(false).done());
  EXPECT_EQ(std::count(platform.asked.begin(), platform.asked.end(), "applyDeliveryMode"), 2);
  EXPECT_EQ(notices().hideNotifRevision().value(), 2);
}

TEST_F(NoticesTest, SetUpLabelsTheDefaultActionAndTapsOpen) {
  PlatformAnswers platform([](const std::string&) { return codec::Value(); });
  notices();
  EXPECT_EQ(shade->actionName, "Open Velmo");
  ASSERT_TRUE(shade->tap);
  EXPECT_EQ(platform.asked, std::vector<std::string>{"askNotifications"});
  shade->tap(std::string("l"), kSharedNoticeId);
  EXPECT_EQ(screens->opened, std::vector<std::string>{"list"});
}

TEST_F(NoticesTest, ThePermissionIsAskedAfterTheUnlock) {
  PlatformAnswers platform([](const std::string&) { return codec::Value(); });
  lock->locked = true;
  notices();
  EXPECT_TRUE(platform.asked.empty());
  lock->unlock();
  EXPECT_EQ(platform.asked, std::vector<std::string>{"askNotifications"});
}

TEST_F(NoticesTest, SupportNotifications) {
  // Hidden content (the default) still gives the support message its own fold.
  ASSERT_TRUE(notices().showSupportMessage("hello", "sam", "s1", tagOf("sup"), "Sam").done());
  ASSERT_TRUE(notices().showSupportSummary(true, 2, 1).done());
  const auto shows = shade->shows();
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[0].id, notifIdFor(tagOf("sup")));
  EXPECT_EQ(shows[0].title, std::optional<std::string>("Velmo"));
  EXPECT_EQ(shows[0].body, "New message");
  EXPECT_EQ(shows[0].payload, tagOf("sup"));
  EXPECT_EQ(notices().foldOf("sam")->channel, "wrem_support");
  EXPECT_EQ(shows[1].id, 1511);
  EXPECT_EQ(shows[1].title, std::optional<std::string>("Inbox"));
  EXPECT_EQ(shows[1].body, "2 new chats · 1 new message");
  EXPECT_EQ(shows[1].payload, "support:");

  // Clearing the summary swallows every failure.
  shade->script = {"fail"};
  auto clearing = notices().clearSupportSummary();
  ASSERT_TRUE(clearing.done());
  EXPECT_FALSE(clearing.failed());
  EXPECT_EQ(shade->cancels(), std::vector<std::int64_t>{1511});
}

TEST_F(NoticesTest, PermissionAnswers) {
  struct Case {
    const char* name;
    std::optional<codec::Value> answer;  // none: no answerer at all
    bool enabled;
    bool opened;
  } cases[] = {
      {"the desktop's answers", std::nullopt, true, false},
      {"nothing answered", codec::Value(), true, false},
      {"a platform that says so", codec::Value(false), false, false},
      {"a platform that opens them", codec::Value(true), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PlatformAnswers> platform;
    if (c.answer) {
      const codec::Value v = *c.answer;
      platform.emplace([v](const std::string&) { return v; });
    }
    auto enabled = notices().notificationsEnabled();
    auto opened = notices().openNotificationSettings(std::string(kChatChannel));
    EXPECT_EQ(rt::waitFor(enabled), c.enabled);
    EXPECT_EQ(rt::waitFor(opened), c.opened);
  }
}

TEST_F(NoticesTest, TheHintsDismissal) {
  EXPECT_FALSE(notices().notifHintDismissed().get());
  ASSERT_TRUE(notices().dismissNotifHint().done());
  EXPECT_TRUE(notices().notifHintDismissed().get());
  EXPECT_EQ(settings->values.count("notif_blocked_hint_dismissed"), 1u);
  ASSERT_TRUE(notices().clearNotifHintDismissal().done());
  EXPECT_FALSE(notices().notifHintDismissed().get());
}

}  // namespace
}  // namespace velmo::messaging::notify::test
