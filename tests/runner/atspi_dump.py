#!/usr/bin/env python3
# Reads the accessible tree of a running program over AT-SPI, as a screen
# reader does, and prints every object as one JSON list: its place in the tree,
# role, name, description, states, attributes, actions and extents in window
# coordinates. It first waits until every given name is read somewhere in the
# tree (with the extents of those objects settled between two reads), so that a
# page still coming in is read where it stops.
#
#   atspi_dump.py <pid> <limit in seconds> [name that must be read]...
#
# Ends with 0 and the list; 2 when the program never showed up; 3 when a name
# never came (the last read is printed all the same, for the failure message).
import json
import os
import sys
import time
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "a11y"))

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from atspi_tree import app_of  # noqa: E402

# Some of the calls below are deprecated in newer libatspi; they still answer.
warnings.filterwarnings("ignore", category=DeprecationWarning)


def one(o, parent, depth):
    node = {"parent": parent, "depth": depth}
    node["role"] = o.get_role_name()
    node["name"] = o.get_name() or ""
    node["description"] = o.get_description() or ""
    node["states"] = sorted(Atspi.StateType(s).value_nick for s in o.get_state_set().get_states())
    attrs = o.get_attributes() or {}
    node["attributes"] = {str(k): str(v) for k, v in attrs.items()}
    comp = o.get_component_iface()
    if comp is not None:
        r = comp.get_extents(Atspi.CoordType.WINDOW)
        node["x"], node["y"], node["w"], node["h"] = r.x, r.y, r.width, r.height
    action = o.get_action_iface()
    node["actions"] = [action.get_action_name(i) for i in range(action.get_n_actions())] if action else []
    text = o.get_text_iface()
    node["text"] = (text.get_text(0, -1) or "") if text is not None else ""
    return node


def read(app):
    out = []

    def walk(o, parent, depth):
        if o is None or depth > 80:
            return
        try:
            out.append(one(o, parent, depth))
            me = len(out) - 1
            kids = o.get_child_count()
        except GLib.Error:  # gone while it was read
            return
        for i in range(kids):
            try:
                c = o.get_child_at_index(i)
            except GLib.Error:
                continue
            walk(c, me, depth + 1)

    walk(app, -1, 0)
    return out


def places(nodes, names):
    return {n: sorted((d.get("x"), d.get("y"), d.get("w"), d.get("h")) for d in nodes if d["name"] == n)
            for n in names}


def main():
    pid, limit, names = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
    end = time.time() + limit
    app = None
    while app is None and time.time() < end:
        app = app_of(pid)
        if app is None:
            time.sleep(0.2)
    if app is None:
        print("[]")
        return 2
    nodes, before = [], None
    while time.time() < end:
        nodes = read(app)
        seen = {d["name"] for d in nodes}
        if all(n in seen for n in names):
            now = places(nodes, names)
            if now == before:
                print(json.dumps(nodes))
                return 0
            before = now
        else:
            before = None
        time.sleep(0.2)
    print(json.dumps(nodes))
    return 3


sys.exit(main())
