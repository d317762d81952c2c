#!/usr/bin/env python3
# Reads the boot splash of a running velmo over AT-SPI as a screen reader
# does: waits for the splash, then gathers every object's name, description
# and text, and checks that the boot line and the bottom note are read and
# that the hop strip is not.
#
#   splash_a11y_read.py <pid> <limit in seconds>
#
# Ends with 0 when so; 2 when the program never showed up, 3 when the splash
# never came, 4 when the boot line is not read, 5 when the note is not, 6 when
# a hop of the strip is read.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

BOOT_LINES = ["Setting up your keys", "Opening your chats", "Starting Tor"]
NOTE = "First launch takes a moment \u00b7 only on startup"
HOPS = ["Entry", "Middle", "Exit"]


def app_of(pid):
    desk = Atspi.get_desktop(0)
    for i in range(desk.get_child_count()):
        a = desk.get_child_at_index(i)
        try:
            if a is not None and a.get_process_id() == pid:
                return a
        except GLib.Error:
            pass
    return None


def words(o, depth=0, out=None):
    # Every text a reader can hear: names, the parts of descriptions and texts.
    if out is None:
        out = []
    if o is None or depth > 60:
        return out
    try:
        out.append(o.get_name() or "")
        for part in (o.get_description() or "").split(", "):
            out.append(part)
        text = o.get_text_iface()
        if text is not None:
            out.append(text.get_text(0, -1) or "")
        for i in range(o.get_child_count()):
            words(o.get_child_at_index(i), depth + 1, out)
    except GLib.Error:
        pass
    return out


def main():
    pid = int(sys.argv[1])
    end = time.time() + float(sys.argv[2])
    app = None
    while app is None and time.time() < end:
        app = app_of(pid)
        if app is None:
            time.sleep(0.3)
    if app is None:
        print("splash a11y: the program never showed up", file=sys.stderr)
        return 2
    heard = []
    while time.time() < end:
        heard = words(app)
        if "Velmo start splash" in heard and NOTE in heard:
            break
        time.sleep(0.3)
    if "Velmo start splash" not in heard:
        print("splash a11y: no splash in the tree", file=sys.stderr)
        return 3
    if not any(line in heard for line in BOOT_LINES):
        print("splash a11y: the boot line is not read: %r" % heard, file=sys.stderr)
        return 4
    if NOTE not in heard:
        print("splash a11y: the bottom note is not read: %r" % heard, file=sys.stderr)
        return 5
    read_hops = [h for h in HOPS if h in heard]
    if read_hops:
        print("splash a11y: the hop strip is read: %r" % read_hops, file=sys.stderr)
        return 6
    print("splash a11y: the boot line and the note are read, the hops are not")
    return 0


if __name__ == "__main__":
    sys.exit(main())
