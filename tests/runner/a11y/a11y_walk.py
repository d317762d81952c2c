#!/usr/bin/env python3
# Walks the whole accessibility tree of a running program over AT-SPI, as a
# screen reader does: every object's role, name, description, states,
# attributes, place in its parent, extents, text and actions, again and again
# while the program's screens change.
#
#   a11y_walk.py <pid> <name to wait for> <passes after it> <limit in seconds>
#
# Ends with 0 once the name was seen and that many more passes ran; 2 when the
# program never showed up, 3 when the name never came.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from atspi_tree import app_of  # noqa: E402


def read(o):
    """Everything a reader asks of one object; answers its name."""
    o.get_role_name()
    name = o.get_name()
    o.get_description()
    o.get_state_set().get_states()
    o.get_attributes()
    o.get_index_in_parent()
    o.get_parent()
    comp = o.get_component_iface()
    if comp is not None:
        comp.get_extents(Atspi.CoordType.WINDOW)
        comp.get_extents(Atspi.CoordType.SCREEN)
        comp.get_extents(Atspi.CoordType.PARENT)
    text = o.get_text_iface()
    if text is not None:
        n = text.get_character_count()
        text.get_text(0, -1)
        text.get_caret_offset()
        if n > 0:
            text.get_string_at_offset(0, Atspi.TextGranularity.LINE)
    action = o.get_action_iface()
    if action is not None:
        for i in range(action.get_n_actions()):
            action.get_action_name(i)
            action.get_action_description(i)
    return name


def walk(o, names, depth=0):
    if o is None or depth > 60:
        return 0
    count = 1
    try:
        names.add(read(o))
        kids = o.get_child_count()
    except GLib.Error:  # an object that went away while it was read
        return count
    for i in range(kids):
        try:
            c = o.get_child_at_index(i)
        except GLib.Error:
            continue
        count += walk(c, names, depth + 1)
    # A point query over the object, as a reader does under the pointer.
    try:
        comp = o.get_component_iface()
        if comp is not None:
            e = comp.get_extents(Atspi.CoordType.WINDOW)
            if e.width > 0 and e.height > 0:
                comp.get_accessible_at_point(e.x + e.width // 2, e.y + e.height // 2, Atspi.CoordType.WINDOW)
    except GLib.Error:
        pass
    return count


def main():
    pid, wanted, more, limit = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    end = time.time() + limit
    app = None
    while app is None and time.time() < end:
        app = app_of(pid)
        if app is None:
            time.sleep(0.1)
    if app is None:
        print("a11y walk: the program is not on the accessibility bus", file=sys.stderr)
        return 2
    # A reader listens to the tree's changes: the program's bridge then sends them,
    # with the objects they name, while the tree is read.
    heard = []
    listener = Atspi.EventListener.new(lambda e: heard.append(e.type))
    for kind in ("object:children-changed", "object:state-changed", "object:property-change",
                 "object:text-changed", "object:text-caret-moved", "object:bounds-changed",
                 "object:visible-data-changed", "object:announcement", "focus:", "window:"):
        listener.register(kind)
    context = GLib.MainContext.default()
    seen_at = None
    passes = 0
    while time.time() < end:
        names = set()
        objects = walk(app, names)
        passes += 1
        while context.pending():
            context.iteration(False)
        if seen_at is None and wanted in names:
            seen_at = passes
            print(f"a11y walk: {wanted!r} after {passes} passes ({objects} objects)")
        if seen_at is not None and passes - seen_at >= more:
            print(f"a11y walk: {passes} passes, {objects} objects in the last")
            return 0
    print(f"a11y walk: {wanted!r} never came in {passes} passes", file=sys.stderr)
    return 3


if __name__ == "__main__":
    sys.exit(main())
