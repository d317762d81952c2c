#!/usr/bin/env python3
# Reads the search page of a running program over AT-SPI as a screen reader
# sees it: the field named "Search chats and messages", the five filter chips
# by their labels with only the chosen one selected, and, when a text is
# given, a hit row read as its sender, its time and that text.
#
#   search_names.py <pid> <chosen chip> <limit in seconds> [hit text]
#
# Ends with 0 when all of it holds; 2 when the program never showed up, 3 when
# the field never came, 4 when a chip is missing or wrongly selected, 5 when
# the hit row is missing.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from atspi_tree import app_of, objects  # noqa: E402

CHIPS = ["All", "Photos", "Videos", "Files", "Links"]
FIELD = "Search chats and messages"


def chips_hold(found, chosen):
    for chip in CHIPS:
        hits = [o for o in found.get(chip, []) if o.get_role() in (Atspi.Role.PAGE_TAB, Atspi.Role.PUSH_BUTTON)]
        if len(hits) != 1:
            return "chip %s found %d times" % (chip, len(hits))
        selected = hits[0].get_state_set().contains(Atspi.StateType.SELECTED)
        if selected != (chip == chosen):
            return "chip %s selected %s" % (chip, selected)
    return None


def main():
    pid, chosen, limit = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    hit = sys.argv[4] if len(sys.argv) > 4 else None
    end = time.time() + limit
    app = None
    while app is None and time.time() < end:
        app = app_of(pid)
        if app is None:
            time.sleep(0.2)
    if app is None:
        return 2
    why = "the field never came"
    code = 3
    while time.time() < end:
        found = {}
        for o in objects(app, []):
            try:
                found.setdefault(o.get_name(), []).append(o)
            except GLib.Error:
                pass
        fields = [o for o in found.get(FIELD, []) if o.get_role() in (Atspi.Role.ENTRY, Atspi.Role.TEXT)]
        if not fields:
            why, code = "the field never came", 3
        else:
            why, code = chips_hold(found, chosen), 4
            if why is None and hit is not None:
                rows = [n for n in found if n and n.endswith(", " + hit) and n.count(", ") >= 2]
                why, code = (None, 0) if rows else ("no hit row ends with " + hit, 5)
            if why is None:
                return 0
        time.sleep(0.2)
    print(why, file=sys.stderr)
    return code


sys.exit(main())
