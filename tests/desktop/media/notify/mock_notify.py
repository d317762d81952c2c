#!/usr/bin/python3
# A notification server for the tests, on the session bus: it records every call
# (app.velmo.MockNotify.Calls answers them as JSON), never answers a Notify whose
# summary is "hang" until Release, and sends ActionInvoked on Activate.
import json

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """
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
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="app.velmo.MockNotify">
    <method name="Calls"><arg type="s" direction="out"/></method>
    <method name="Activate"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Release"/>
  </interface>
</node>
"""

PATH = "/org/freedesktop/Notifications"
calls = []
hung = []
state = {"next": 1, "conn": None}


def new_id(replaces):
    if replaces:
        return replaces
    n = state["next"]
    state["next"] += 1
    return n


def on_call(conn, sender, path, iface, method, params, invocation):
    args = params.unpack()
    if iface == "org.freedesktop.Notifications":
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = args
            calls.append({"method": "Notify", "app": app, "replaces": replaces, "icon": icon, "summary": summary,
                          "body": body, "actions": list(actions),
                          "hints": {k: (v if isinstance(v, (bool, int, str)) else str(v)) for k, v in hints.items()},
                          "timeout": timeout})
            if summary == "hang":
                hung.append((invocation, replaces))
                return
            invocation.return_value(GLib.Variant("(u)", (new_id(replaces),)))
        elif method == "CloseNotification":
            calls.append({"method": "CloseNotification", "id": args[0]})
            invocation.return_value(None)
            conn.emit_signal(None, PATH, "org.freedesktop.Notifications", "NotificationClosed",
                             GLib.Variant("(uu)", (args[0], 3)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions", "sound"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("mock", "velmo", "1", "1.2")))
        return
    if method == "Calls":
        invocation.return_value(GLib.Variant("(s)", (json.dumps(calls),)))
    elif method == "Activate":
        conn.emit_signal(None, PATH, "org.freedesktop.Notifications", "ActionInvoked",
                         GLib.Variant("(us)", (args[0], args[1])))
        invocation.return_value(None)
    elif method == "Release":
        for inv, replaces in hung:
            inv.return_value(GLib.Variant("(u)", (new_id(replaces),)))
        hung.clear()
        invocation.return_value(None)


def on_bus(conn, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for iface in node.interfaces:
        conn.register_object(PATH, iface, on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus, None,
                 lambda *a: loop.quit())
loop = GLib.MainLoop()
loop.run()
