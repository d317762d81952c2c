#!/usr/bin/env python3
# Reads the design system's page of rows, bars and faces in the running
# gallery (started with --page design-rows) over AT-SPI: its switches as
# toggle buttons with their states (one disabled), each settings row with a
# switch as one toggle button named by its title with its state, the labelled
# bar as a live region whose text is its value, and the buttons by their labels.
import sys

from gallery_tree import Atspi, app, walk, wait_for


def toggles():
    a = app()
    out = []
    if a is None:
        return out
    for o in walk(a):
        try:
            if o.get_role_name() == "toggle button":
                out.append(o)
        except Exception:  # an object that went away while walking
            pass
    return out


def text_of(o):
    t = o.get_text_iface()
    if t is None:
        return None
    return Atspi.Text.get_text(t, 0, Atspi.Text.get_character_count(t))


def main():
    for name in ["Ghost", "Quiet", "Without action", "Continue", "Not yet", "Saving"]:
        if wait_for("push button", name) is None:
            print(f"a11y: no push button named {name!r}", file=sys.stderr)
            return 2
    found = toggles()
    # Three plain switches, then four rows with switches (one without an
    # action, one pending): each row one toggle, its switch part not read.
    if len(found) != 7:
        print(f"a11y: {len(found)} toggle buttons, not the page's 3 switches and 4 switch rows", file=sys.stderr)
        return 3
    states = []
    for o in found:
        s = o.get_state_set()
        states.append((s.contains(Atspi.StateType.CHECKED), s.contains(Atspi.StateType.ENABLED)))
    want = [(True, True), (False, True), (True, False), (True, True), (False, True), (True, False), (True, True)]
    if sorted(states) != sorted(want):
        print(f"a11y: the switches read {states}", file=sys.stderr)
        return 4
    row = wait_for("toggle button", "Read receipts")
    if row is None:
        print("a11y: the switch row is not a toggle button named 'Read receipts'", file=sys.stderr)
        return 8
    if not row.get_state_set().contains(Atspi.StateType.CHECKED):
        print("a11y: the switch row 'Read receipts' does not read as on", file=sys.stderr)
        return 9
    bar = wait_for("notification", "Upload")
    if bar is None:
        print("a11y: the labelled bar is not a live region named 'Upload'", file=sys.stderr)
        return 5
    value = text_of(bar)
    if value != "60%":
        print(f"a11y: the labelled bar reads {value!r}, not '60%'", file=sys.stderr)
        return 6
    for part in ["Cards and switches", "Settings rows", "Buttons", "Card actions and marks", "Page heads",
                 "Progress bars", "Faces"]:
        if wait_for(None, part) is None:
            print(f"a11y: no part named {part!r}", file=sys.stderr)
            return 7
    print("a11y: read the switches, the bar and the buttons of the rows page")
    return 0


if __name__ == "__main__":
    sys.exit(main())
