#!/usr/bin/env python3
# Reads and drives the design system's page of sheets in the running gallery
# (started with --page design-sheets) over AT-SPI, with the real pointer and
# keyboard: a confirmation opened from its button shows its title as a heading
# and its buttons by their labels, and its way out closes it; one opened with
# a click and answered with a click of its button answers true; an input
# sheet's field is an entry named by its hint, takes keys through the window's
# input method and Enter confirms what it holds; a sheet with a long list is
# pulled closed with a drag of the pointer. The page reads each answer as
# "Last answer: ...".
import sys

from gallery_tree import click, drag, centre, focus_window, key, press, wait_for

KEY_END = 0xFF57
KEY_RETURN = 0xFF0D


def fail(code, text):
    print("a11y: " + text, file=sys.stderr)
    return code


def open_sheet(name):
    b = wait_for("push button", name)
    if b is None:
        print(f"a11y: no push button named {name!r}", file=sys.stderr)
        return False
    return press(b)


def answered(text):
    return wait_for(None, "Last answer: " + text) is not None


def main():
    # Read as a screen reader reads it, and pressed through its actions.
    if not open_sheet("Open a confirmation"):
        return 2
    if wait_for("heading", "Delete the chat?") is None:
        return fail(3, "the confirmation's title is not a heading")
    for name in ["Delete", "Keep"]:
        if wait_for("push button", name) is None:
            return fail(4, f"the confirmation has no push button {name!r}")
    if not press(wait_for("push button", "Keep")):
        return fail(5, "the way out cannot be pressed")
    if wait_for("heading", "Delete the chat?", present=False) is None:
        return fail(6, "the confirmation stayed after its way out")
    if not answered("false"):
        return fail(7, "the way out did not answer false")

    # Opened and answered with the pointer.
    click(wait_for("push button", "Open a confirmation"))
    if wait_for("heading", "Delete the chat?") is None:
        return fail(8, "a click did not open the confirmation")
    delete = wait_for("push button", "Delete")
    if delete is None:
        return fail(9, "the open confirmation has no Delete button")
    click(delete)
    if not answered("true"):
        return fail(10, "a click of its button did not answer true")
    if wait_for("heading", "Delete the chat?", present=False) is None:
        return fail(11, "the confirmation stayed after its button")

    # Typed into through the keyboard and the input method, confirmed with Enter.
    click(wait_for("push button", "Open an input sheet"))
    field = wait_for("entry", "A name")
    if field is None:
        return fail(12, "the input sheet has no entry named by its hint")
    focus_window()
    key(KEY_END)
    for sym in [ord("d"), ord("e")]:
        key(sym)
    key(KEY_RETURN)
    if not answered('"abcde"'):
        return fail(13, "Enter did not confirm the typed text")
    if wait_for("entry", "A name", present=False) is None:
        return fail(14, "the input sheet stayed after Enter")

    # Pulled closed with the pointer: pressed on its list and dragged down.
    click(wait_for("push button", "Open a sheet with a long list"))
    row = wait_for(None, "Row 1")
    if row is None:
        return fail(15, "the long list's sheet did not open")
    x, y = centre(row)
    drag(x, y, 420)
    if not answered("list closed"):
        return fail(16, "a drag down did not pull the sheet closed")
    print("a11y: read the sheets, answered them by pointer and keys, and pulled one closed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
