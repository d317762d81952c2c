#!/usr/bin/env python3
# Drives the toasts-and-menus page of the running gallery (started with
# --page design-menus) as a user and a screen reader would: a right click
# opens the try-out menu, whose rows are read by label with their toggled and
# enabled states; the arrows and Enter choose; the Menu key opens it again
# and Escape closes it; the toast is announced (a live region); a sensitive
# copy is on the real clipboard with the secret hint beside the text, and its
# clear empties the clipboard. Screenshots go to the folder given as argument.
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

from gallery_tree import Atspi, find, press, wait_for  # noqa: E402

SECRET = "velmo-sample-secret-4711"
HINT = "x-kde-passwordManagerHint"


def gone(name, limit=10.0):
    # Waits until no object of that name is left (a tree that changes while it
    # is walked is walked again).
    end = time.time() + limit
    while time.time() < end:
        try:
            if find(None, name) is None:
                return True
        except Exception:
            pass
        time.sleep(0.2)
    return False


def fail(code, text):
    print("a11y: " + text, file=sys.stderr)
    return code


def shot(folder, name):
    root = Gdk.get_default_root_window()
    pb = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    if pb is not None:
        pb.savev(os.path.join(folder, "menus-window-" + name + ".png"), "png", [], [])


def key(sym):
    Atspi.generate_keyboard_event(sym, None, Atspi.KeySynthType.SYM)
    time.sleep(0.15)


def states(o):
    s = o.get_state_set()
    return s.contains(Atspi.StateType.CHECKED), s.contains(Atspi.StateType.ENABLED)


def clipboard_text():
    cb = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    return cb.wait_for_text()


def clipboard_hint():
    cb = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    ok, targets = cb.wait_for_targets()
    names = [t.name() for t in targets] if ok else []
    if HINT not in names:
        return None
    data = cb.wait_for_contents(Gdk.Atom.intern(HINT, False))
    return bytes(data.get_data()).decode() if data is not None else None


def wait_until(test, limit=10.0):
    end = time.time() + limit
    while time.time() < end:
        if test():
            return True
        time.sleep(0.2)
    return False


def focus_window():
    # Without a window manager the window gets the keyboard only when asked:
    # its frame's grab_focus presents it.
    from gallery_tree import app
    a = app()
    for i in range(a.get_child_count() if a is not None else 0):
        frame = a.get_child_at_index(i)
        try:
            frame.grab_focus()
        except Exception:
            pass
    time.sleep(0.3)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    target = wait_for(None, "Right-click here or press Menu")
    if target is None:
        return fail(2, "no try-out target")
    ext = target.get_extents(Atspi.CoordType.SCREEN)
    Atspi.generate_mouse_event(ext.x + ext.width // 2, ext.y + ext.height // 2, "b3c")
    if wait_for(None, "Try-out menu") is None:
        return fail(3, "a right click opened no menu")
    shot(folder, "pointer")
    focus_window()
    pin = wait_for("toggle button", "Pin")
    mute = wait_for("toggle button", "Mute")
    forward = wait_for("push button", "Forward, Offline")
    delete = wait_for("push button", "Delete")
    if None in (pin, mute, forward, delete):
        return fail(4, "the menu's rows are not read by their labels")
    if states(pin) != (True, True) or states(mute) != (False, True):
        return fail(5, "the toggles' states are wrong: %s %s" % (states(pin), states(mute)))
    if states(forward)[1]:
        return fail(6, "the disabled row is read as enabled")
    # The first row has the focus: down to Mute, Enter chooses it.
    key(0xff54)
    key(0xff0d)
    if wait_for(None, "Chose: Mute") is None:
        return fail(7, "the arrows and Enter did not choose Mute")
    if not gone("Try-out menu"):
        return fail(8, "the menu stayed after a choice")
    # The Menu key on the focused target opens it under the target; Escape closes it.
    target = find(None, "Right-click here or press Menu")
    t = target.get_extents(Atspi.CoordType.SCREEN)
    Atspi.generate_mouse_event(t.x + t.width // 2, t.y + t.height // 2, "b1c")  # a click focuses it
    time.sleep(0.3)
    key(0xff67)
    menu = wait_for(None, "Try-out menu")
    if menu is None:
        return fail(9, "the Menu key opened no menu")
    shot(folder, "keyboard")
    m = menu.get_extents(Atspi.CoordType.SCREEN)
    if abs(m.y - (t.y + t.height + 4)) > 2:
        return fail(10, "the keyboard's menu is not 4 under its control (%d vs %d)" % (m.y, t.y + t.height))
    key(0xff1b)
    if not gone("Try-out menu"):
        return fail(11, "Escape did not close the menu")
    # The toast is announced as a live region.
    if not press(wait_for("push button", "Show a toast")):
        return fail(12, "the toast button did not take the click")
    toast = wait_for(None, "Saved for a moment")
    if toast is None:
        return fail(13, "no toast")
    if toast.get_attributes().get("live") != "polite":
        return fail(14, "the toast is not a live region")
    shot(folder, "toast")
    # The sensitive copy on the real clipboard, with the hint beside it, then cleared.
    if not press(wait_for("push button", "Copy a secret")):
        return fail(15, "the copy button did not take the click")
    if not wait_until(lambda: clipboard_text() == SECRET):
        return fail(16, "the clipboard does not hold the copy")
    if clipboard_hint() != "secret":
        return fail(17, "the copy has no secret hint beside it")
    if not press(wait_for("push button", "Clear our copy")):
        return fail(18, "the clear button did not take the click")
    if not wait_until(lambda: not clipboard_text()):
        return fail(19, "the clear left the copy on the clipboard")
    print("a11y: menus opened at the pointer and from the keyboard, rows read, toast announced, copy cleared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
