#pragma once
// Stand-ins for the notifications' neighbours that are not built yet. The
// lock stand-in counts as quiet (nothing is posted) and refuses to run work
// after an unlock it cannot see; with no screens nothing opens.
#include "messaging/notify/notify_ports.h"
#include "runtime/not_yet.h"

namespace velmo::messaging::notify {

class NotYetLocalNotices final : public LocalNotices, public rt::NotYet {
 public:
  NotYetLocalNotices() : rt::NotYet("LocalNotices") {}
  Task<void> show(std::int64_t id, std::optional<std::string> title, std::string body, std::string payload) override;
  Task<void> cancel(std::int64_t id) override;
  Task<void> cancelAll() override;
  Task<void> initialise(std::string defaultActionName, NoticeTap onTap) override;
};

class NotYetNoticeLock final : public NoticeLock, public rt::NotYet {
 public:
  NotYetNoticeLock() : rt::NotYet("NoticeLock") {}
  bool quietNow() override;
  bool decoyInUse() override;
  Task<void> afterUnlock(std::function<Task<void>()> work, std::string key) override;
  Task<void> anyUnlock() override;
};

class NotYetNoticeScreens final : public NoticeScreens, public rt::NotYet {
 public:
  NotYetNoticeScreens() : rt::NotYet("NoticeScreens") {}
  bool hasNavigator() override;
  std::optional<std::string> currentChatPeer() override;
  void openChatList() override;
  Task<void> openChat(std::string chat, NotifTarget target, std::optional<std::string> uid) override;
  Task<void> openSupport(std::string rest) override;
  Task<void> openDevChat(std::string chat, std::optional<std::string> uid) override;
};

}  // namespace velmo::messaging::notify
