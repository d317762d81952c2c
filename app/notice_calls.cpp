#include "app/notice_calls.h"

#include "app/chat_open.h"
#include "app/db/common.h"
#include "app/db/session.h"
#include "app/placeholders.h"
#include "app/requests_wiring.h"
#include "app/root_nav.h"
#include "app/route_stack.h"
#include "messaging/notify/notice_parts.h"
#include "runtime/error_type.h"
#include "vault/lock_platform.h"
#include "vault/lock_state.h"

namespace velmo::app {

namespace {

std::shared_ptr<const db::Session> noticeSessionOf(const SessionToken& t) {
  auto s = std::static_pointer_cast<const db::Session>(t);
  if (!s) throw std::logic_error("no session");
  return s;
}

std::optional<std::string> noticeText(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

rt::Task<void> pushNoticePage(std::string title, std::string line) {
  if (auto* nav = rootNavigator()) rt::detach(nav->push(placeholderPage(std::move(title), std::move(line))), "notice page");
  return rt::ready();
}

}  // namespace

// ---- the boot's calls -------------------------------------------------------------------------------

rt::Task<void> NoticeCalls::initNotifications(
    std::function<void(std::string chat, std::string uid)> forget,
    std::function<rt::Task<std::vector<std::string>>(std::string id)> tags) {
  messaging::notify::Notifications::RingsForget ringsForget;
  if (forget) {
    ringsForget = [forget](std::optional<std::string> chat, std::optional<std::string> uid) {
      forget(chat.value_or(""), uid.value_or(""));
      return rt::ready();
    };
  }
  messaging::notify::Notifications::TagsOf tagsOf;
  if (tags) {
    tagsOf = [tags](std::string chat) {
      return tags(std::move(chat)).then([](std::vector<std::string> v) {
        return std::set<std::string>(v.begin(), v.end());
      });
    };
  }
  // The lock's quiet flag is read once here, so that the first arrival
  // finds it known (each later write of the lock state keeps it current).
  vault::SecureLockStore store;
  auto reading = vault::quietRead(store);
  co_await reading;
  auto init = n_->initNotifications(std::move(ringsForget), std::move(tagsOf));
  co_await init;
}

rt::Task<void> NoticeCalls::cancelNotification(std::int64_t id) { return n_->cancelNotification(id); }

rt::Task<void> NoticeCalls::loadHideNotifContent() {
  return n_->loadHideNotifContent().then([](bool) {});
}

void NoticeCalls::forgetRings(SessionToken session, std::string chat, std::string uid) {
  rt::Task<void> forgetting;
  try {
    forgetting = noticeSessionOf(session)->forgetRings(noticeText(chat), noticeText(uid));
  } catch (...) {
    db::note("shade: rings not dropped (" + rt::errorTypeName(std::current_exception()) + ")");
    return;
  }
  forgetting.onDone([forgetting] {
    if (forgetting.failed()) db::note("shade: rings not dropped (" + rt::errorTypeName(forgetting.error()) + ")");
  });
}

rt::Task<std::vector<std::string>> NoticeCalls::notifTagsOf(SessionToken session, std::string id) {
  auto s = noticeSessionOf(session);
  auto reading = s->notifTagsOf(id);
  const std::set<std::string> tags = co_await reading;
  co_return std::vector<std::string>(tags.begin(), tags.end());
}

// ---- the vault's clearings --------------------------------------------------------------------------

rt::Task<void> VaultNoticeCalls::clearNotificationsFor(std::string chatKey) {
  return n_->clearNotificationsFor(std::move(chatKey));
}

rt::Task<void> VaultNoticeCalls::clearAllNotifications(std::string reason) {
  return n_->clearAllNotifications(std::move(reason));
}

// ---- the screens ------------------------------------------------------------------------------------

RootNoticeScreens::RootNoticeScreens() {
  openChatHook = [](std::string chat, messaging::notify::NotifTarget target, std::optional<std::string> uid) {
    return openChatFromNotice(std::move(chat), std::move(target), std::move(uid));
  };
}

void DataNoticeCalls::clearMessage(const std::string& uid) {
  if (uid.empty()) return;
  rt::Task<void> clearing;
  try {
    clearing = n_->clearMessage(uid);
  } catch (...) {
    clearing = rt::failedTask<void>(std::current_exception());
  }
  clearing.onDone([clearing] {
    if (clearing.failed()) db::note("shade: message not cleared (" + rt::errorTypeName(clearing.error()) + ")");
  });
}

bool RootNoticeScreens::hasNavigator() { return rootNavigator() != nullptr; }

std::optional<std::string> RootNoticeScreens::currentChatPeer() { return app::currentChatPeer(); }

void RootNoticeScreens::openChatList() {
  if (auto* nav = rootNavigator()) nav->popToFirst();
}

rt::Task<void> RootNoticeScreens::openChat(std::string chat, messaging::notify::NotifTarget target,
                                           std::optional<std::string> uid) {
  // A request is answered on the requests page: an open one comes back, else a new one opens.
  if (target.kind == messaging::notify::NotifTarget::Kind::requests) return openRequestsFromNotice();
  if (!openChatHook) return rt::ready();
  return openChatHook(std::move(chat), std::move(target), std::move(uid));
}

rt::Task<void> RootNoticeScreens::openSupport(std::string) {
  return pushNoticePage("Inbox", "The support inbox comes with its own screen.");
}

rt::Task<void> RootNoticeScreens::openDevChat(std::string, std::optional<std::string>) {
  return pushNoticePage("Developers", "The developers chat comes with its own screen.");
}

messaging::notify::NotificationParts appNoticeParts(std::shared_ptr<messaging::notify::LocalNotices> shade,
                                                    std::shared_ptr<messaging::Containers> containers) {
  messaging::notify::NotificationParts parts;
  parts.shade = std::move(shade);
  parts.settings = std::make_shared<messaging::notify::PrefsNoticeSettings>();
  if (containers) parts.lock = std::make_shared<messaging::notify::GuardNoticeLock>(vault::lockGuard(), std::move(containers));
  parts.rows = std::make_shared<messaging::notify::SessionNoticeRows>();
  parts.screens = std::make_shared<RootNoticeScreens>();
  return parts;
}

void addNotifications(Root& root, std::shared_ptr<messaging::notify::LocalNotices> shade) {
  auto notifications = std::make_shared<messaging::notify::Notifications>(
      appNoticeParts(std::move(shade), root.messaging.containers));
  root.messaging.notices = notifications;
  root.app.notices = std::make_shared<NoticeCalls>(notifications);
  root.vault.notices = std::make_shared<VaultNoticeCalls>(notifications);
  root.data.notices = std::make_shared<DataNoticeCalls>(notifications);
}

}  // namespace velmo::app
