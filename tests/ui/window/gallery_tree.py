#!/usr/bin/env python3
# The running gallery's accessibility tree over AT-SPI, as the window tests'
# readers walk it: the gallery's application, its objects by role and name,
# waiting for one to come or go, and pressing a button.
import os
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402,F401


def walk(o, depth=0):
    if o is None or depth > 48:
        return
    yield o
    for i in range(o.get_child_count()):
        yield from walk(o.get_child_at_index(i), depth + 1)


# The gallery program read: the toolkit's own, or a host's (VELMO_GALLERY_APP).
APP_NAME = os.environ.get("VELMO_GALLERY_APP", "velmo_gallery")


def app():
    desk = Atspi.get_desktop(0)
    for i in range(desk.get_child_count()):
        a = desk.get_child_at_index(i)
        if a is not None and a.get_name() == APP_NAME:
            return a
    return None


def find(role, name):
    a = app()
    if a is None:
        return None
    for o in walk(a):
        try:
            if o.get_name() == name and (role is None or o.get_role_name() == role):
                return o
        except Exception:  # an object that went away while walking
            pass
    return None


def wait_for(role, name, limit=20.0, present=True):
    end = time.time() + limit
    while time.time() < end:
        try:
            o = find(role, name)
        except Exception:  # the tree changed while it was walked: walk it again
            time.sleep(0.1)
            continue
        if (o is not None) == present:
            return o if present else True
        time.sleep(0.2)
    return None


def press(o):
    if o.get_n_actions() < 1 or o.get_action_name(0) != "click":
        return False
    return o.do_action(0)


def focus_window():
    # Without a window manager the window gets the keyboard only when asked:
    # its frame's grab_focus presents it.
    a = app()
    for i in range(a.get_child_count() if a is not None else 0):
        frame = a.get_child_at_index(i)
        try:
            frame.grab_focus()
        except Exception:
            pass
    time.sleep(0.3)


def centre(o):
    ext = o.get_extents(Atspi.CoordType.SCREEN)
    return ext.x + ext.width // 2, ext.y + ext.height // 2


def click(o):
    # A real click of the pointer (through the X test extension) at the middle of o.
    x, y = centre(o)
    Atspi.generate_mouse_event(x, y, "b1c")
    time.sleep(0.2)


def key(sym):
    # A real key press and release of a keysym, through the window's input method.
    Atspi.generate_keyboard_event(sym, None, Atspi.KeySynthType.SYM)
    time.sleep(0.15)


def drag(x, y, dy, steps=20, pause=0.03):
    # Presses the first button at (x, y), moves it dy down in steps and lets go.
    Atspi.generate_mouse_event(x, y, "b1p")
    time.sleep(pause)
    for i in range(1, steps + 1):
        Atspi.generate_mouse_event(x, y + dy * i // steps, "abs")
        time.sleep(pause)
    Atspi.generate_mouse_event(x, y + dy, "b1r")
    time.sleep(0.2)
