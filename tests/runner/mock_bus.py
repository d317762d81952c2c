#!/usr/bin/python3
"""Stand-ins for desktop services on the private session bus of a window test.

  --watcher                 a StatusNotifier watcher (org.kde.StatusNotifierWatcher)
  --notifications LOG       a notification server; each Notify is logged (with
                            the id it answered and the id it replaces); the
                            interface app.velmo.MockBus on the same path answers
                            Closed (the closed ids as a JSON list) and Activate
                            (id, action), which sends ActionInvoked
  --portal LOG SCENARIO     the desktop portal's background request; each call is
                            logged, and SCENARIO (a JSON file read at every call)
                            says how to answer:
      {"mode": "respond", "code": 0, "autostart": true, "path": "predicted"}
      mode: respond | early (Response on the predicted path before the reply)
            | silent (reply, never a Response) | fail (an error reply)
      autostart: true, false, or absent from the results
      path: "predicted" or "other" (a request path the caller cannot predict)
  --silent-secrets          a Secret Service (org.freedesktop.secrets) that takes
                            every call and never answers one, as a keyring does
                            that waits on a prompt nobody sees

Prints "ready" once every name is owned; ends on SIGTERM or when stdin closes.
Log lines are JSON objects.
"""
import json
import os
import signal
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

NOTIFY_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="app.velmo.MockBus">
    <method name="Closed"><arg type="s" direction="out"/></method>
    <method name="Activate"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.Background">
    <method name="RequestBackground">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def log_line(path, obj):
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(obj) + "\n")


def own(conn, name):
    reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                           Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit("mock_bus: cannot own " + name)


def plain(v):
    """A GLib variant's value as JSON."""
    if isinstance(v, GLib.Variant):
        v = v.unpack()
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    return v


class Watcher:
    def __init__(self, conn):
        self.items = []
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        conn.register_object("/StatusNotifierWatcher", info, self.call, self.prop, None)
        own(conn, "org.kde.StatusNotifierWatcher")

    def call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.items.append(params.unpack()[0])
        invocation.return_value(None)

    def prop(self, conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)


class Notifications:
    def __init__(self, conn, log):
        self.log = log
        self.next = 1
        self.closed = []
        for info in Gio.DBusNodeInfo.new_for_xml(NOTIFY_XML).interfaces:
            conn.register_object("/org/freedesktop/Notifications", info, self.call, None, None)
        own(conn, "org.freedesktop.Notifications")

    def call(self, conn, sender, path, iface, method, params, invocation):
        if iface == "app.velmo.MockBus":
            if method == "Closed":
                invocation.return_value(GLib.Variant("(s)", (json.dumps(self.closed),)))
            else:
                conn.emit_signal(None, path, "org.freedesktop.Notifications", "ActionInvoked", params)
                invocation.return_value(None)
            return
        if method == "Notify":
            app, replaces, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
            log_line(self.log, {"app": app, "summary": summary, "body": body, "id": self.next,
                                "replaces": replaces})
            invocation.return_value(GLib.Variant("(u)", (self.next,)))
            self.next += 1
        elif method == "CloseNotification":
            self.closed.append(params.unpack()[0])
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("mock", "test", "1", "1.2")))
        else:
            invocation.return_value(None)


class Portal:
    def __init__(self, conn, log, scenario):
        self.conn = conn
        self.log = log
        self.scenario = scenario
        self.count = 0
        info = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML).interfaces[0]
        conn.register_object("/org/freedesktop/portal/desktop", info, self.call, self.prop, None)
        own(conn, "org.freedesktop.portal.Desktop")

    def prop(self, conn, sender, path, iface, name):
        return GLib.Variant("u", 1)

    def call(self, conn, sender, path, iface, method, params, invocation):
        parent, options = params.unpack()
        self.count += 1
        with open(self.scenario, encoding="utf-8") as f:
            scen = json.load(f)
        log_line(self.log, {"sender": sender, "parent": parent, "options": plain(options),
                            "order": list_keys(params.get_child_value(1))})
        mode = scen.get("mode", "respond")
        part = sender.lstrip(":").replace(".", "_")
        predicted = "/org/freedesktop/portal/desktop/request/%s/%s" % (part, options.get("handle_token", ""))
        handle = predicted if scen.get("path", "predicted") == "predicted" else \
            "/org/freedesktop/portal/desktop/request/%s/other%d" % (part, self.count)
        if mode == "fail":
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "refused by the test")
            return
        results = {}
        if "autostart" in scen:
            results["autostart"] = GLib.Variant("b", bool(scen["autostart"]))
        if "background" in scen:
            results["background"] = GLib.Variant("b", bool(scen["background"]))
        response = GLib.Variant("(ua{sv})", (int(scen.get("code", 0)), results))
        if mode == "early":
            conn.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response", response)
            invocation.return_value(GLib.Variant("(o)", (handle,)))
            return
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        if mode == "respond":
            def later():
                conn.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response", response)
                return False
            GLib.timeout_add(int(scen.get("delayMs", 20)), later)


SECRETS_XML = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
</node>
"""


class SilentSecrets:
    """Holds every call it gets and answers none."""

    def __init__(self, conn):
        self.held = []
        info = Gio.DBusNodeInfo.new_for_xml(SECRETS_XML).interfaces[0]
        conn.register_object("/org/freedesktop/secrets", info, self.call, None, None)
        own(conn, "org.freedesktop.secrets")

    def call(self, conn, sender, path, iface, method, params, invocation):
        self.held.append(invocation)


def list_keys(dict_variant):
    return [dict_variant.get_child_value(i).get_child_value(0).get_string()
            for i in range(dict_variant.n_children())]


def main():
    args = sys.argv[1:]
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    keep = []
    i = 0
    while i < len(args):
        if args[i] == "--watcher":
            keep.append(Watcher(conn))
            i += 1
        elif args[i] == "--notifications":
            keep.append(Notifications(conn, args[i + 1]))
            i += 2
        elif args[i] == "--silent-secrets":
            keep.append(SilentSecrets(conn))
            i += 1
        elif args[i] == "--portal":
            keep.append(Portal(conn, args[i + 1], args[i + 2]))
            i += 3
        else:
            sys.exit("mock_bus: unknown argument " + args[i])
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)

    def stdin_closed(fd, cond):
        if cond & (GLib.IO_HUP | GLib.IO_ERR) or not os.read(fd, 4096):
            loop.quit()
            return False
        return True
    GLib.io_add_watch(0, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, stdin_closed)
    # One write: a reader that stops at "ready" must not miss the line end.
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    loop.run()
    conn.flush_sync(None)


if __name__ == "__main__":
    main()
