#!/usr/bin/env python3
# Reads the home of a running program over AT-SPI as a screen reader sees it:
# the four tab buttons by their labels with only the current one selected, the
# divider as a slider named "Chat list width" with its value, and the empty
# pane's "Select a chat".
#
#   home_names.py <pid> <current tab> <expected width> <limit in seconds>
#
# Ends with 0 when all of it holds; 2 when the program never showed up, 3 when
# the home never came, 4 when a tab is missing or wrongly selected, 5 when the
# slider is missing or holds another value.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from atspi_tree import app_of, objects  # noqa: E402

TABS = ["Chats", "Tools", "Support", "Me"]


def main():
    pid, current, width, limit = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    end = time.time() + limit
    app = None
    while app is None and time.time() < end:
        app = app_of(pid)
        if app is None:
            time.sleep(0.2)
    if app is None:
        return 2
    found = {}
    while time.time() < end:
        found = {}
        for o in objects(app, []):
            try:
                found.setdefault(o.get_name(), []).append(o)
            except GLib.Error:
                pass
        if "Select a chat" in found and "Chat list width" in found:
            break
        time.sleep(0.2)
    else:
        return 3
    for tab in TABS:
        hits = [o for o in found.get(tab, []) if o.get_role() in (Atspi.Role.PAGE_TAB, Atspi.Role.PUSH_BUTTON)]
        if len(hits) != 1:
            print("tab", tab, "found", len(hits), "times", file=sys.stderr)
            return 4
        selected = hits[0].get_state_set().contains(Atspi.StateType.SELECTED)
        if selected != (tab == current):
            print("tab", tab, "selected", selected, file=sys.stderr)
            return 4
    sliders = [o for o in found.get("Chat list width", []) if o.get_role() == Atspi.Role.SLIDER]
    if len(sliders) != 1:
        print("sliders", len(sliders), file=sys.stderr)
        return 5
    value = sliders[0].get_value_iface()
    if value is None or abs(value.get_current_value() - width) > 0.5:
        print("slider value", None if value is None else value.get_current_value(), file=sys.stderr)
        return 5
    actions = sliders[0].get_action_iface()
    names = [actions.get_action_name(i) for i in range(actions.get_n_actions())] if actions else []
    if names != ["increase", "decrease"]:
        print("slider actions", names, file=sys.stderr)
        return 5
    return 0


sys.exit(main())
