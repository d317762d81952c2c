#!/usr/bin/env python3
# Reads the text helpers' page of the running gallery (started with --page
# design-text) over AT-SPI: with the accessibility bus saying a screen reader
# runs, pressing "Announce three arrivals" makes the page announce
# "3 new messages", and the announcement event reaches the reader.
import subprocess
import sys
import time

from gallery_tree import Atspi, press, wait_for
from gi.repository import GLib


def screen_reader_on():
    # The page follows the bus's word on a screen reader (org.a11y.Status).
    return subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
         "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "ScreenReaderEnabled",
         "<true>"], capture_output=True).returncode == 0


def main():
    heard = []

    def on_event(e):
        if e.type.startswith("object:announcement"):
            heard.append(e.any_data if isinstance(e.any_data, str) else str(e.any_data))

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:announcement")
    button = wait_for("push button", "Announce three arrivals")
    if button is None:
        print("a11y: no push button named 'Announce three arrivals'", file=sys.stderr)
        return 2
    if not screen_reader_on():
        print("a11y: the accessibility bus did not take the screen reader's switch", file=sys.stderr)
        return 3
    end = time.time() + 20
    ctx = GLib.MainContext.default()
    pressed_at = 0.0
    while time.time() < end and "3 new messages" not in heard:
        # The page hears the switch asynchronously; press again until it speaks.
        if time.time() - pressed_at > 1.0:
            if not press(button):
                print("a11y: the button did not take the click", file=sys.stderr)
                return 4
            pressed_at = time.time()
        while ctx.pending():
            ctx.iteration(False)
        time.sleep(0.05)
    listener.deregister("object:announcement")
    if "3 new messages" not in heard:
        print(f"a11y: no announcement of '3 new messages' (heard {heard!r})", file=sys.stderr)
        return 5
    print("a11y: the page announced its arrivals to the screen reader")
    return 0


if __name__ == "__main__":
    sys.exit(main())
