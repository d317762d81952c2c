#!/usr/bin/env python3
# Reads the running gallery's accessibility tree over AT-SPI, finds its page's
# buttons by name, presses one and waits for the page it opens and the toast.
import sys

from gallery_tree import Atspi, press, wait_for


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
