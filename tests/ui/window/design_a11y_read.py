#!/usr/bin/env python3
# Reads the design page of the running gallery (started with --page design)
# over AT-SPI: its controls by their names, each with extents on screen; then
# presses the route button, sees the pushed page's back button and goes back.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(o, depth=0):
    if o is None or depth > 48:
        return
    yield o
    for i in range(o.get_child_count()):
        yield from walk(o.get_child_at_index(i), depth + 1)


def app():
    desk = Atspi.get_desktop(0)
    for i in range(desk.get_child_count()):
        a = desk.get_child_at_index(i)
        if a is not None and a.get_name() == "velmo_gallery":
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
        o = find(role, name)
        if (o is not None) == present:
            return o if present else True
        time.sleep(0.2)
    return None


def press(o):
    if o.get_n_actions() < 1 or o.get_action_name(0) != "click":
        return False
    return o.do_action(0)


def main():
    route = "Open a page with the standard route"
    buttons = ["At rest", "Pressed", "Focused", route]
    found = {}
    for name in buttons:
        o = wait_for("push button", name)
        if o is None:
            print(f"a11y: no push button named {name!r}", file=sys.stderr)
            return 2
        ext = o.get_extents(Atspi.CoordType.WINDOW)
        if ext.width <= 0 or ext.height <= 0:
            print(f"a11y: {name!r} has no extents ({ext.width}x{ext.height})", file=sys.stderr)
            return 3
        found[name] = o
    for part in ["Palette", "Accent tones", "Type", "Press feedback"]:
        if wait_for(None, part) is None:
            print(f"a11y: no part named {part!r}", file=sys.stderr)
            return 4
    if not press(found[route]):
        print("a11y: the route button did not take the click", file=sys.stderr)
        return 5
    back = wait_for("push button", "Back")
    if back is None:
        print("a11y: the route button did not open its page", file=sys.stderr)
        return 6
    if not press(back):
        print("a11y: the back button did not take the click", file=sys.stderr)
        return 7
    if wait_for("push button", "Back", present=False) is None:
        print("a11y: the pushed page did not go", file=sys.stderr)
        return 8
    print("a11y: read the design page by its labels and went along its route")
    return 0


if __name__ == "__main__":
    sys.exit(main())
