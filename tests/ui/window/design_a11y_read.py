#!/usr/bin/env python3
# Reads the design page of the running gallery (started with --page design)
# over AT-SPI: its controls by their names, each with extents on screen; then
# presses the route button, sees the pushed page's back button and goes back.
import sys

from gallery_tree import Atspi, press, wait_for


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
