#!/usr/bin/env python3
# What the AT-SPI readers of this folder share: the running program's
# accessible application by its process id, and every object below one.
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def app_of(pid):
    desk = Atspi.get_desktop(0)
    for i in range(desk.get_child_count()):
        a = desk.get_child_at_index(i)
        try:
            if a is not None and a.get_process_id() == pid:
                return a
        except GLib.Error:
            pass
    return None


def objects(o, out):
    try:
        out.append(o)
        for i in range(o.get_child_count()):
            c = o.get_child_at_index(i)
            if c is not None:
                objects(c, out)
    except GLib.Error:
        pass
    return out
