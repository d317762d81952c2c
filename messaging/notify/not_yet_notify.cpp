#include "messaging/notify/not_yet_notify.h"

namespace velmo::messaging::notify {

Task<void> NotYetLocalNotices::show(std::int64_t, std::optional<std::string>, std::string, std::string) {
  return rt::Task<void>::fromError(std::make_exception_ptr(refused("show")));
}
Task<void> NotYetLocalNotices::cancel(std::int64_t) {
  asked("cancel");
  return rt::ready();
}
Task<void> NotYetLocalNotices::cancelAll() {
  asked("cancelAll");
  return rt::ready();
}
Task<void> NotYetLocalNotices::initialise(std::string, NoticeTap) {
  asked("initialise");
  return rt::ready();
}

bool NotYetNoticeLock::quietNow() {
  asked("quietNow");
  return true;
}
bool NotYetNoticeLock::decoyInUse() {
  asked("decoyInUse");
  return true;
}
Task<void> NotYetNoticeLock::afterUnlock(std::function<Task<void>()>, std::string) {
  return rt::Task<void>::fromError(std::make_exception_ptr(refused("afterUnlock")));
}
Task<void> NotYetNoticeLock::anyUnlock() {
  return rt::Task<void>::fromError(std::make_exception_ptr(refused("anyUnlock")));
}

bool NotYetNoticeScreens::hasNavigator() {
  asked("hasNavigator");
  return false;
}
std::optional<std::string> NotYetNoticeScreens::currentChatPeer() {
  asked("currentChatPeer");
  return std::nullopt;
}
void NotYetNoticeScreens::openChatList() { asked("openChatList"); }
Task<void> NotYetNoticeScreens::openChat(std::string, NotifTarget, std::optional<std::string>) {
  asked("openChat");
  return rt::ready();
}
Task<void> NotYetNoticeScreens::openSupport(std::string) {
  asked("openSupport");
  return rt::ready();
}
Task<void> NotYetNoticeScreens::openDevChat(std::string, std::optional<std::string>) {
  asked("openDevChat");
  return rt::ready();
}

}  // namespace velmo::messaging::notify
