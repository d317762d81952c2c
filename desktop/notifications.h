#pragma once
// Desktop notifications: a client of the freedesktop notification service on
// the session bus, and QuietLinuxNotifications over it, which makes the calls
// reach the service one at a time (a hung call holds the next ones back for at
// most 5 s), shows a notification without a title as the program's name and a
// generic line, lets its sound follow the desktop sound setting, and shows the
// window before the application hears of an activated notification.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/call_limit.h"
#include "runtime/task.h"

typedef struct _GDBusConnection GDBusConnection;

namespace velmo::desktop {


// How a notification shows; everything not named here is the server's default
// (expiry, not resident, not transient, no icon, category or urgency).
struct NotificationDetails {
  bool suppressSound = false;  // the "suppress-sound" hint
};

struct NotificationResponse {
  int id = 0;
  std::optional<std::string> actionId;
  std::optional<std::string> payload;
};
using NotificationHandler = std::function<void(const NotificationResponse&)>;

struct NotificationSettings {
  std::string appName = "Velmo";
  // The action a click on the notification reports (the server's "default").
  std::string defaultActionName = "Open";
};

// A desktop notification client: shows, replaces and closes notifications by
// id and hands back the payload of an activated one.
class NotificationClient {
 public:
  virtual ~NotificationClient() = default;
  virtual rt::Task<bool> initialize(NotificationSettings settings, NotificationHandler onResponse) = 0;
  virtual rt::Task<void> show(int id, std::optional<std::string> title, std::optional<std::string> body,
                              NotificationDetails details, std::optional<std::string> payload) = 0;
  virtual rt::Task<void> cancel(int id) = 0;
  virtual rt::Task<void> cancelAll() = 0;
};

// The client over org.freedesktop.Notifications on the session bus.
class FreedesktopNotifications final : public NotificationClient,
                                       public std::enable_shared_from_this<FreedesktopNotifications> {
 public:
  FreedesktopNotifications();
  ~FreedesktopNotifications() override;

  // Fails when there is no session bus.
  rt::Task<bool> initialize(NotificationSettings settings, NotificationHandler onResponse) override;
  rt::Task<void> show(int id, std::optional<std::string> title, std::optional<std::string> body,
                      NotificationDetails details, std::optional<std::string> payload) override;
  rt::Task<void> cancel(int id) override;
  rt::Task<void> cancelAll() override;

 private:
  struct Shown {
    std::uint32_t serverId = 0;
    std::optional<std::string> payload;
  };
  static void signalled(GDBusConnection*, const char*, const char*, const char*, const char* signal, void* params,
                        void* self);
  void actionInvoked(std::uint32_t serverId, const std::string& action);
  void closed(std::uint32_t serverId);
  rt::Task<void> close(std::uint32_t serverId);

  GDBusConnection* bus_ = nullptr;
  unsigned actionSub_ = 0;
  unsigned closedSub_ = 0;
  NotificationSettings settings_;
  NotificationHandler onResponse_;
  std::map<int, Shown> shown_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The application's notification service.
class LocalNotifications {
 public:
  virtual ~LocalNotifications() = default;
  virtual rt::Task<bool> initialize(NotificationSettings settings, NotificationHandler onResponse) = 0;
  virtual rt::Task<void> show(int id, std::optional<std::string> title, std::optional<std::string> body,
                              std::optional<std::string> payload) = 0;
  virtual rt::Task<void> cancel(int id) = 0;
  virtual rt::Task<void> cancelAll() = 0;
};
// The process's notification service (none until the desktop entry installs one).
std::shared_ptr<LocalNotifications>& localNotifications();

// The details of every desktop notification: the sound follows the desktop setting.
NotificationDetails quietDetails();

// Asks the runner to show the window ("show" on "velmo/desktop"); never fails.
rt::Task<void> showDesktopWindow();

class QuietLinuxNotifications final : public LocalNotifications {
 public:
  explicit QuietLinuxNotifications(std::shared_ptr<NotificationClient> client,
                                   std::function<rt::Task<void>()> showWindow = showDesktopWindow);

  rt::Task<bool> initialize(NotificationSettings settings, NotificationHandler onResponse) override;
  rt::Task<void> show(int id, std::optional<std::string> title, std::optional<std::string> body,
                      std::optional<std::string> payload) override;
  rt::Task<void> cancel(int id) override;
  rt::Task<void> cancelAll() override;

  // The client's show with the quiet details.
  rt::Task<void> post(int id, std::string title, std::string body, std::optional<std::string> payload);

 private:
  // Starts op when every earlier call has finished (or held the chain for 5 s).
  rt::Task<void> inTurn(std::function<rt::Task<void>()> op);

  std::shared_ptr<NotificationClient> client_;
  std::function<rt::Task<void>()> showWindow_;
  rt::Task<void> turn_ = rt::ready();
};

}  // namespace velmo::desktop
