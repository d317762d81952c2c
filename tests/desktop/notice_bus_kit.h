#pragma once
// The notification tests' side of the private session bus: the connection,
// whether the stand-in notification server has taken its name, and a call to
// one of its test interfaces.
#include <gio/gio.h>

namespace velmo::desktop::test {

inline GDBusConnection* bus() {
  static GDBusConnection* b = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return b;
}

inline bool serverUp() {
  GVariant* r = g_dbus_connection_call_sync(bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner",
                                            g_variant_new("(s)", "org.freedesktop.Notifications"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return false;
  gboolean owned = FALSE;
  g_variant_get(r, "(b)", &owned);
  g_variant_unref(r);
  return owned;
}

inline GVariant* callMock(const char* iface, const char* method, GVariant* params, const char* reply) {
  return g_dbus_connection_call_sync(bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", iface,
                                     method, params, reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                     5000, nullptr, nullptr);
}

}  // namespace velmo::desktop::test
