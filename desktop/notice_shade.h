#pragma once
// The messaging pipeline's local notifications on the desktop: the quiet
// notification poster (QuietLinuxNotifications). Ids are 32-bit; a tap
// reaches the handler after the poster has shown the window. The poster
// cannot list what it shows.
#include <functional>
#include <memory>

#include "desktop/notifications.h"
#include "messaging/notify/notify_ports.h"

namespace velmo::desktop {

class DeskNoticeShade final : public messaging::notify::LocalNotices {
 public:
  // The poster given, or (when none) the process's one at each call.
  explicit DeskNoticeShade(std::shared_ptr<LocalNotifications> poster = nullptr) : poster_(std::move(poster)) {}

  // Fails for an id that does not fit in a signed 32-bit integer.
  rt::Task<void> show(std::int64_t id, std::optional<std::string> title, std::string body,
                      std::string payload) override;
  rt::Task<void> cancel(std::int64_t id) override;
  rt::Task<void> cancelAll() override;
  rt::Task<void> initialise(std::string defaultActionName, messaging::notify::NoticeTap onTap) override;

 private:
  std::shared_ptr<LocalNotifications> poster();
  std::shared_ptr<LocalNotifications> poster_;
};

}  // namespace velmo::desktop
