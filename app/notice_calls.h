#pragma once
// The application's notification layer over the messaging pipeline's
// notifications: the boot's calls (set-up with the hooks into the session
// facade, the cancel of one id, the first read of the hidden-content
// setting), the vault's clearings, and the screens a tapped notification
// opens: the root navigator's first page for the chat list, and for a chat,
// until the chat screens come, the plain placeholder page (through openChat,
// which they replace).
#include <functional>
#include <memory>

#include "app/db/ports.h"
#include "app/ports.h"
#include "app/root.h"
#include "messaging/notify/notifications.h"
#include "messaging/ports.h"
#include "vault/ports.h"

namespace velmo::app {

class NoticeCalls final : public Notices {
 public:
  explicit NoticeCalls(std::shared_ptr<messaging::notify::Notifications> notifications)
      : n_(std::move(notifications)) {}

  rt::Task<void> initNotifications(std::function<void(std::string chat, std::string uid)> forget,
                                   std::function<rt::Task<std::vector<std::string>>(std::string id)> tags) override;
  rt::Task<void> cancelNotification(std::int64_t id) override;
  rt::Task<void> loadHideNotifContent() override;
  // Forgets the ring rows of the chat and of the message (an empty text: none).
  void forgetRings(SessionToken session, std::string chat, std::string uid) override;
  rt::Task<std::vector<std::string>> notifTagsOf(SessionToken session, std::string id) override;

 private:
  std::shared_ptr<messaging::notify::Notifications> n_;
};

class VaultNoticeCalls final : public vault::Notices {
 public:
  explicit VaultNoticeCalls(std::shared_ptr<messaging::notify::Notifications> notifications)
      : n_(std::move(notifications)) {}
  rt::Task<void> clearNotificationsFor(std::string chatKey) override;
  rt::Task<void> clearAllNotifications(std::string reason) override;

 private:
  std::shared_ptr<messaging::notify::Notifications> n_;
};

// The data layer's clearing of a deleted message's notification (not awaited;
// a failure goes to the trace).
class DataNoticeCalls final : public db::Notices {
 public:
  explicit DataNoticeCalls(std::shared_ptr<messaging::notify::Notifications> notifications)
      : n_(std::move(notifications)) {}
  void clearMessage(const std::string& uid) override;

 private:
  std::shared_ptr<messaging::notify::Notifications> n_;
};

class RootNoticeScreens final : public messaging::notify::NoticeScreens {
 public:
  using OpenChat = std::function<rt::Task<void>(std::string chat, messaging::notify::NotifTarget target,
                                                std::optional<std::string> uid)>;
  RootNoticeScreens();

  bool hasNavigator() override;
  std::optional<std::string> currentChatPeer() override;
  void openChatList() override;
  rt::Task<void> openChat(std::string chat, messaging::notify::NotifTarget target,
                          std::optional<std::string> uid) override;
  rt::Task<void> openSupport(std::string rest) override;
  rt::Task<void> openDevChat(std::string chat, std::optional<std::string> uid) override;

  // What opens a chat, a group or the requests; the chat screens fill it.
  OpenChat openChatHook;
};

// The notifications' parts of the application: the given local notifications
// (the desktop poster), the settings in the preferences, the lock through the
// process's lock guard and the containers, the session's rows, and the root
// navigator's screens.
messaging::notify::NotificationParts appNoticeParts(std::shared_ptr<messaging::notify::LocalNotices> shade,
                                                    std::shared_ptr<messaging::Containers> containers);

// Puts one notification layer over the shade into the root: the messaging
// pipeline's poster, the boot's notification calls, the vault's clearings and
// the data layer's clearing of a deleted message.
void addNotifications(Root& root, std::shared_ptr<messaging::notify::LocalNotices> shade);

}  // namespace velmo::app
