#!/usr/bin/env python3
# Reads the design system's page of sheets in the running gallery (started
# with --page design-sheets) over AT-SPI: a confirmation opened from its
# button shows its title as a heading and its buttons by their labels, and
# its way out closes it; an input sheet's field is an entry named by its hint.
import sys

from gallery_tree import wait_for, press


def open_sheet(name):
    b = wait_for("push button", name)
    if b is None:
        print(f"a11y: no push button named {name!r}", file=sys.stderr)
        return False
    return press(b)


def main():
    if not open_sheet("Open a confirmation"):
        return 2
    if wait_for("heading", "Delete the chat?") is None:
        print("a11y: the confirmation's title is not a heading", file=sys.stderr)
        return 3
    for name in ["Delete", "Keep"]:
        if wait_for("push button", name) is None:
            print(f"a11y: the confirmation has no push button {name!r}", file=sys.stderr)
            return 4
    if not press(wait_for("push button", "Keep")):
        print("a11y: the way out cannot be pressed", file=sys.stderr)
        return 5
    if wait_for("heading", "Delete the chat?", present=False) is None:
        print("a11y: the confirmation stayed after its way out", file=sys.stderr)
        return 6
    if not open_sheet("Open an input sheet"):
        return 7
    if wait_for("entry", "A name") is None:
        print("a11y: the input sheet has no entry named by its hint", file=sys.stderr)
        return 8
    print("a11y: read the confirmation and the input sheet of the sheets page")
    return 0


if __name__ == "__main__":
    sys.exit(main())
