#!/usr/bin/env python3
# Reads the running gallery's accessibility tree over AT-SPI, finds its page's
# buttons by name, presses one and waits for the page it opens and the toast.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(o, depth=0):
    if o is None or depth > 40:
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


def wait_for(role, name, limit=20.0):
    end = time.time() + limit
    while time.time() < end:
        a = app()
        if a is not None:
            for o in walk(a):
                try:
                    if o.get_role_name() == role and o.get_name() == name:
                        return o
                except Exception:  # an object that went away while walking
                    pass
        time.sleep(0.2)
    return None


def press(o):
    if o.get_n_actions() < 1 or o.get_action_name(0) != "click":
        return False
    return o.do_action(0)


def main():
    steps = [("push button", "Press me"), ("push button", "Open the navigation page")]
    found = {}
    for role, name in steps:
        o = wait_for(role, name)
        if o is None:
            print(f"a11y: no {role} named {name!r}", file=sys.stderr)
            return 2
        found[name] = o
    ext = found["Press me"].get_extents(Atspi.CoordType.WINDOW)
    if ext.width <= 0 or ext.height <= 0:
        print(f"a11y: the button has no extents ({ext.width}x{ext.height})", file=sys.stderr)
        return 3
    if not press(found["Open the navigation page"]):
        print("a11y: the button did not take the click", file=sys.stderr)
        return 4
    if wait_for("heading", "Navigation, sheets, toasts and lists") is None:
        print("a11y: the pressed button did not open its page", file=sys.stderr)
        return 5
    toast = wait_for("push button", "Show a toast")
    if toast is None or not press(toast):
        print("a11y: no toast button to press", file=sys.stderr)
        return 6
    if wait_for("notification", "Hello from the toast") is None:
        print("a11y: the toast is not in the tree", file=sys.stderr)
        return 7
    print("a11y: read the tree and pressed its buttons")
    return 0


if __name__ == "__main__":
    sys.exit(main())
