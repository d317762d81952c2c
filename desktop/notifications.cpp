#include "desktop/notifications.h"

#include <gio/gio.h>

#include <stdexcept>
#include <vector>

#include "desktop/mode_hooks.h"
#include "desktop/no_camera.h"
#include "l10n/l10n.h"
#include "runtime/channels.h"
#include "runtime/clock.h"

namespace velmo::desktop {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// One asynchronous bus call, completed on the interface thread.
struct BusCall {
  rt::Completer<GVariant*> done;

  static void finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BusCall> call(static_cast<BusCall*>(data));
    GError* err = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
    if (!answer) {
      std::string why = err && err->message ? err->message : "the notification call failed";
      if (err) g_error_free(err);
      call->done.failWith(std::runtime_error(why));
      return;
    }
    if (!call->done.complete(answer)) g_variant_unref(answer);
  }
};

rt::Task<GVariant*> callBus(GDBusConnection* bus, const char* method, GVariant* params, const char* replyType) {
  auto* call = new BusCall();
  auto task = call->done.task();
  g_dbus_connection_call(bus, kService, kPath, kInterface, method, params,
                         replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         BusCall::finished, call);
  return task;
}

}  // namespace

// --- The freedesktop client ---------------------------------------------------------------------

FreedesktopNotifications::FreedesktopNotifications() = default;

FreedesktopNotifications::~FreedesktopNotifications() {
  if (bus_) {
    if (actionSub_) g_dbus_connection_signal_unsubscribe(bus_, actionSub_);
    if (closedSub_) g_dbus_connection_signal_unsubscribe(bus_, closedSub_);
    g_object_unref(bus_);
  }
}

void FreedesktopNotifications::signalled(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                         void* params, void* self) {
  auto* me = static_cast<FreedesktopNotifications*>(self);
  auto* p = static_cast<GVariant*>(params);
  if (std::string(signal) == "ActionInvoked" && g_variant_is_of_type(p, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(p, "(u&s)", &id, &action);
    me->actionInvoked(id, action ? action : "");
  } else if (std::string(signal) == "NotificationClosed" && g_variant_is_of_type(p, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(p, "(uu)", &id, &reason);
    me->closed(id);
  }
}

rt::Task<bool> FreedesktopNotifications::initialize(NotificationSettings settings, NotificationHandler onResponse) {
  settings_ = std::move(settings);
  onResponse_ = std::move(onResponse);
  if (bus_) return rt::ready(true);
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    std::string why = err && err->message ? err->message : "no session bus";
    if (err) g_error_free(err);
    return rt::failedWith<bool>(std::runtime_error(why));
  }
  bus_ = bus;
  auto handler = reinterpret_cast<GDBusSignalCallback>(&FreedesktopNotifications::signalled);
  actionSub_ = g_dbus_connection_signal_subscribe(bus_, kService, kInterface, "ActionInvoked", kPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, handler, this, nullptr);
  closedSub_ = g_dbus_connection_signal_subscribe(bus_, kService, kInterface, "NotificationClosed", kPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, handler, this, nullptr);
  return rt::ready(true);
}

void FreedesktopNotifications::actionInvoked(std::uint32_t serverId, const std::string& action) {
  for (const auto& [id, shown] : shown_) {
    if (shown.serverId != serverId) continue;
    NotificationResponse r;
    r.id = id;
    if (action != "default") r.actionId = action;
    r.payload = shown.payload;
    auto handler = onResponse_;
    if (handler) handler(r);
    return;
  }
}

void FreedesktopNotifications::closed(std::uint32_t serverId) {
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (it->second.serverId == serverId) {
      shown_.erase(it);
      return;
    }
  }
}

rt::Task<void> FreedesktopNotifications::show(int id, std::optional<std::string> title, std::optional<std::string> body,
                                              NotificationDetails details, std::optional<std::string> payload) {
  if (!bus_) throw std::runtime_error("notifications are not initialised");
  auto self = shared_from_this();
  std::uint32_t replaces = 0;
  if (auto it = shown_.find(id); it != shown_.end()) replaces = it->second.serverId;

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (onResponse_) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", settings_.defaultActionName.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (details.suppressSound) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  const std::string summary = title.value_or("");
  const std::string text = body.value_or("");
  GVariant* params = g_variant_new("(susssasa{sv}i)", settings_.appName.c_str(), replaces, "", summary.c_str(),
                                   text.c_str(), &actions, &hints, -1);
  auto calling = callBus(bus_, "Notify", params, "(u)");
  GVariant* answer = co_await calling;
  guint32 serverId = 0;
  g_variant_get(answer, "(u)", &serverId);
  g_variant_unref(answer);
  shown_[id] = Shown{serverId, std::move(payload)};
}

rt::Task<void> FreedesktopNotifications::close(std::uint32_t serverId) {
  auto self = shared_from_this();
  auto calling = callBus(bus_, "CloseNotification", g_variant_new("(u)", serverId), nullptr);
  GVariant* answer = co_await calling;
  if (answer) g_variant_unref(answer);
}

rt::Task<void> FreedesktopNotifications::cancel(int id) {
  if (!bus_) throw std::runtime_error("notifications are not initialised");
  auto self = shared_from_this();
  auto it = shown_.find(id);
  if (it == shown_.end()) co_return;
  const std::uint32_t serverId = it->second.serverId;
  shown_.erase(it);
  auto closing = close(serverId);
  co_await closing;
}

rt::Task<void> FreedesktopNotifications::cancelAll() {
  if (!bus_) throw std::runtime_error("notifications are not initialised");
  auto self = shared_from_this();
  std::vector<std::uint32_t> ids;
  for (const auto& [id, shown] : shown_) ids.push_back(shown.serverId);
  shown_.clear();
  std::exception_ptr first;
  for (auto serverId : ids) {
    try {
      auto closing = close(serverId);
      co_await closing;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// --- The quiet notifications ----------------------------------------------------------------------

std::shared_ptr<LocalNotifications>& localNotifications() {
  static std::shared_ptr<LocalNotifications> n;
  return n;
}

std::shared_ptr<CameraService>& cameraService() {
  static std::shared_ptr<CameraService> c;
  return c;
}

NotificationDetails quietDetails() {
  NotificationDetails d;
  d.suppressSound = !deskSound().value();
  return d;
}

rt::Task<void> showDesktopWindow() {
  try {
    static const rt::MethodChannel channel("velmo/desktop");
    auto asking = channel.invokeMethod("show");
    co_await asking;
  } catch (...) {
    // A window that cannot be raised stays as it is.
  }
}

QuietLinuxNotifications::QuietLinuxNotifications(std::shared_ptr<NotificationClient> client,
                                                 std::function<rt::Task<void>()> showWindow)
    : client_(std::move(client)), showWindow_(std::move(showWindow)) {}

namespace {

// Completes when the call has finished or the limit has passed, whichever comes
// first; never fails.
rt::Task<void> heldAtMost(rt::Task<void> call, std::int64_t limitMs) {
  struct Gate {
    rt::Completer<void> done;
    rt::TimerId timer = 0;
  };
  auto gate = std::make_shared<Gate>();
  rt::Clock* clock = &rt::appClock();
  gate->timer = clock->startTimer(limitMs, [gate] {
    gate->timer = 0;
    gate->done.complete();
  });
  call.onDone([gate, clock] {
    if (gate->timer) clock->cancelTimer(gate->timer);
    gate->timer = 0;
    gate->done.complete();
  });
  return gate->done.task();
}

rt::Task<void> afterTurn(rt::Task<void> previous, std::function<rt::Task<void>()> op, rt::Completer<void> result,
                         std::int64_t limitMs) {
  try {
    co_await previous;
  } catch (...) {
    // The previous turn's outcome belongs to its own caller; this turn runs after it either way.
  }
  rt::Task<void> running;
  try {
    running = op();
  } catch (...) {
    result.fail(std::current_exception());
    co_return;
  }
  running.onDone([running, result] {
    if (running.failed()) {
      result.fail(running.error());
    } else {
      result.complete();
    }
  });
  auto held = heldAtMost(running, limitMs);
  co_await held;
}

}  // namespace

rt::Task<void> QuietLinuxNotifications::inTurn(std::function<rt::Task<void>()> op) {
  rt::Completer<void> result;
  auto previous = turn_;
  turn_ = afterTurn(std::move(previous), std::move(op), result, kDeskCallLimitMs);
  return result.task();
}

rt::Task<void> QuietLinuxNotifications::post(int id, std::string title, std::string body,
                                             std::optional<std::string> payload) {
  return client_->show(id, std::move(title), std::move(body), quietDetails(), std::move(payload));
}

rt::Task<void> QuietLinuxNotifications::show(int id, std::optional<std::string> title, std::optional<std::string> body,
                                             std::optional<std::string> payload) {
  auto client = client_;
  return inTurn([client, id, title = std::move(title), body = std::move(body), payload = std::move(payload)]() {
    // The details are read when the call starts, so a changed sound setting
    // holds from the next notification on.
    if (!title) return client->show(id, "Velmo", loc::l10n().notificationsNewMessage(), quietDetails(), payload);
    return client->show(id, *title, body.value_or(""), quietDetails(), payload);
  });
}

rt::Task<void> QuietLinuxNotifications::cancel(int id) {
  auto client = client_;
  return inTurn([client, id] { return client->cancel(id); });
}

rt::Task<void> QuietLinuxNotifications::cancelAll() {
  auto client = client_;
  return inTurn([client] { return client->cancelAll(); });
}

rt::Task<bool> QuietLinuxNotifications::initialize(NotificationSettings settings, NotificationHandler onResponse) {
  auto showWindow = showWindow_;
  NotificationHandler windowFirst = [showWindow, onResponse](const NotificationResponse& r) {
    if (showWindow) rt::detach(showWindow(), "show window");
    if (onResponse) onResponse(r);
  };
  return client_->initialize(std::move(settings), std::move(windowFirst));
}

}  // namespace velmo::desktop
