// The application's and the vault's notice ports over the notifications: the
// boot's hooks reach the clearings, one id is cancelled, and the vault's
// clearings raise the chat's generation or clear everything.
#include <gtest/gtest.h>

#include "app/notice_calls.h"
#include "tests/messaging/notify/notify_kit.h"

namespace velmo::app {
namespace {

using namespace messaging::notify::test;

class NoticeCallsTest : public ::testing::Test {
 protected:
  rt::ScopedVirtualClock clock;
  std::shared_ptr<RecordingShade> shade = std::make_shared<RecordingShade>();
  std::shared_ptr<TestLock> lock = std::make_shared<TestLock>();
  std::shared_ptr<messaging::notify::Notifications> n = std::make_shared<messaging::notify::Notifications>(
      messaging::notify::NotificationParts{shade, std::make_shared<MapSettings>(), lock,
                                           std::make_shared<MapRows>(), std::make_shared<RecordingScreens>()});
  NoticeCalls calls{n};
  VaultNoticeCalls vaultCalls{n};
  DataNoticeCalls dataCalls{n};
};

TEST_F(NoticeCallsTest, TheBootsHooksReachTheClearings) {
  std::vector<std::string> forgot;
  std::vector<std::string> asked;
  auto init = calls.initNotifications(
      [&](std::string chat, std::string uid) { forgot.push_back(chat + "/" + uid); },
      [&](std::string id) {
        asked.push_back(id);
        return rt::ready(std::vector<std::string>{"t1", "t2"});
      });
  ASSERT_TRUE(init.done());
  ASSERT_TRUE(vaultCalls.clearNotificationsFor("ana").done());
  EXPECT_EQ(n->chatGen("ana"), std::optional<std::int64_t>(1));
  EXPECT_EQ(asked, std::vector<std::string>{"ana"});
  EXPECT_EQ(forgot, std::vector<std::string>{"ana/"});
  ASSERT_TRUE(n->clearMessage("u1").done());
  EXPECT_EQ(forgot.back(), "/u1");
}

// A deleted message's notification is cleared through the same clearing; a
// message without an id has none to clear.
TEST_F(NoticeCallsTest, TheDataLayersClearingOfADeletedMessageReachesTheShade) {
  std::vector<std::string> forgot;
  auto init = calls.initNotifications([&](std::string chat, std::string uid) { forgot.push_back(chat + "/" + uid); },
                                      [](std::string) { return rt::ready(std::vector<std::string>()); });
  ASSERT_TRUE(init.done());
  dataCalls.clearMessage("");
  EXPECT_TRUE(forgot.empty());
  dataCalls.clearMessage("u9");
  EXPECT_EQ(forgot, std::vector<std::string>{"/u9"});
}

TEST_F(NoticeCallsTest, CancelsAndClearAll) {
  ASSERT_TRUE(calls.cancelNotification(2147483646).done());
  ASSERT_TRUE(calls.loadHideNotifContent().done());
  ASSERT_TRUE(vaultCalls.clearAllNotifications("hidden shade").done());
  ASSERT_EQ(shade->calls.size(), 2u);
  EXPECT_EQ(shade->calls[0].op, "cancel");
  EXPECT_EQ(shade->calls[0].id, 2147483646);
  EXPECT_EQ(shade->calls[1].op, "cancelAll");
  EXPECT_EQ(n->shadeGen(), 1);
}

TEST_F(NoticeCallsTest, RingsOfNoSessionAreNotedNotThrown) {
  std::vector<std::string> notes;
  db::setNoteSink([&](const std::string& line) { notes.push_back(line); });
  EXPECT_NO_THROW(calls.forgetRings(nullptr, "ana", ""));
  db::setNoteSink(nullptr);
  EXPECT_EQ(notes, std::vector<std::string>{"shade: rings not dropped (logic_error)"});
}

}  // namespace
}  // namespace velmo::app
