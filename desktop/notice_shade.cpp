#include "desktop/notice_shade.h"

#include <limits>
#include <stdexcept>

namespace velmo::desktop {

namespace {

bool fitsInt32(std::int64_t id) {
  return id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

std::shared_ptr<LocalNotifications> DeskNoticeShade::poster() {
  auto p = poster_ ? poster_ : localNotifications();
  if (!p) throw std::runtime_error("no desktop notifications");
  return p;
}

rt::Task<void> DeskNoticeShade::show(std::int64_t id, std::optional<std::string> title, std::string body,
                                     std::string payload) {
  if (!fitsInt32(id)) return rt::failedWith<void>(std::out_of_range("notification id out of range"));
  try {
    return poster()->show(static_cast<int>(id), std::move(title), std::move(body), std::move(payload));
  } catch (...) {
    return rt::Task<void>::fromError(std::current_exception());
  }
}

rt::Task<void> DeskNoticeShade::cancel(std::int64_t id) {
  if (!fitsInt32(id)) return rt::ready();  // nothing is ever shown under such an id
  try {
    return poster()->cancel(static_cast<int>(id));
  } catch (...) {
    return rt::Task<void>::fromError(std::current_exception());
  }
}

rt::Task<void> DeskNoticeShade::cancelAll() {
  try {
    return poster()->cancelAll();
  } catch (...) {
    return rt::Task<void>::fromError(std::current_exception());
  }
}

rt::Task<void> DeskNoticeShade::initialise(std::string defaultActionName, messaging::notify::NoticeTap onTap) {
  NotificationSettings settings;
  settings.defaultActionName = std::move(defaultActionName);
  NotificationHandler handler = [onTap = std::move(onTap)](const NotificationResponse& r) {
    if (onTap) onTap(r.payload, r.id);
  };
  std::shared_ptr<LocalNotifications> p;
  try {
    p = poster();
  } catch (...) {
    return rt::Task<void>::fromError(std::current_exception());
  }
  auto initialising = p->initialize(std::move(settings), std::move(handler));
  return initialising.then([](bool) {});
}

}  // namespace velmo::desktop
