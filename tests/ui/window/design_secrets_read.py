#!/usr/bin/env python3
# Drives the passphrase, language and tools page of the running gallery
# (started with --page design-secrets) as a user and a screen reader would:
# digits typed on the keyboard (main row and keypad) fill the try-out pad's
# dots, read as "Your PIN" with the count, and Backspace takes one away; the
# secret fields are password entries; the language list is a group of 18
# radio buttons with the stored choice checked; choosing German and then
# Persian with the mouse redraws the page in each (Persian from right to
# left). Screenshots go to the folder given as argument.
import os
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

from gallery_tree import Atspi, app, find, wait_for, walk  # noqa: E402


def fail(code, text):
    print("a11y: " + text, file=sys.stderr)
    return code


def shot(folder, name):
    root = Gdk.get_default_root_window()
    pb = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    if pb is not None:
        pb.savev(os.path.join(folder, "secrets-window-" + name + ".png"), "png", [], [])


def key(sym):
    Atspi.generate_keyboard_event(sym, None, Atspi.KeySynthType.SYM)
    time.sleep(0.15)


def wait_until(test, limit=10.0):
    end = time.time() + limit
    while time.time() < end:
        try:
            if test():
                return True
        except Exception:  # the tree changed while it was read
            pass
        time.sleep(0.2)
    return False


def text_of(o):
    return o.get_text(0, -1) if o is not None else None


def dots():
    return text_of(find(None, "Your PIN"))


def radios():
    a = app()
    out = []
    for o in walk(a):
        try:
            if o.get_role_name() == "radio button":
                out.append(o)
        except Exception:
            pass
    return out


def focus_window():
    # Without a window manager the window gets the keyboard only when asked.
    a = app()
    for i in range(a.get_child_count() if a is not None else 0):
        try:
            a.get_child_at_index(i).grab_focus()
        except Exception:
            pass
    time.sleep(0.3)


def click(o):
    e = o.get_extents(Atspi.CoordType.SCREEN)
    Atspi.generate_mouse_event(e.x + e.width // 2, e.y + e.height // 2, "b1c")


def shown_in(o, window):
    e = o.get_extents(Atspi.CoordType.SCREEN)
    return e.height > 0 and e.y >= window.y + 40 and e.y + e.height <= window.y + window.height - 40


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    if wait_for(None, "Your PIN") is None:
        return fail(2, "no dots named Your PIN")
    focus_window()
    for sym in [0x31, 0xFFB2, 0x33, 0x34]:  # 1, keypad 2, 3, 4
        key(sym)
    if not wait_until(lambda: dots() == "4 digits"):
        return fail(3, "four typed digits read %r" % dots())
    shot(folder, "digits")
    key(0xFF08)  # BackSpace
    if not wait_until(lambda: dots() == "3 digits"):
        return fail(4, "Backspace left %r" % dots())
    for name in ["Backup passphrase"]:
        if wait_for("password text", name) is None:
            return fail(5, "no password entry named %r" % name)
    rs = radios()
    if len(rs) != 18:
        return fail(6, "%d radio buttons in the language list" % len(rs))
    checked = [r.get_name() for r in rs if r.get_state_set().contains(Atspi.StateType.CHECKED)]
    if checked != ["Match phone, English"]:
        return fail(7, "the checked rows are %r" % checked)
    # The language sheet sits low on the page: the wheel over the page's
    # empty right side brings it into view.
    frame = app().get_child_at_index(0)
    window = frame.get_extents(Atspi.CoordType.SCREEN)

    def to_page_end():
        for _ in range(30):
            Atspi.generate_mouse_event(window.x + window.width - 20, window.y + window.height // 2, "b5c")
            time.sleep(0.05)
        time.sleep(0.5)

    to_page_end()
    german = wait_for("radio button", "Deutsch, German")
    if not shown_in(german, window):
        return fail(8, "the wheel did not bring the language sheet into view")
    click(german)
    if wait_for("push button", "Language: Deutsch") is None:
        return fail(9, "choosing German with the mouse did not redraw the page in German")
    time.sleep(0.5)
    shot(folder, "german")
    # Persian is further down the list: the wheel over the list brings it
    # above the language button under the sheet.
    to_page_end()
    persian = wait_for("radio button", "فارسی, Persian")
    button = wait_for("push button", "Language: Deutsch")
    if persian is None or button is None:
        return fail(10, "no Persian row or language button")
    # The wheel over the list's lower part, just above the sheet's caption.
    e = button.get_extents(Atspi.CoordType.SCREEN)
    wheel_at = (e.x + e.width // 2, e.y - 90)

    def persian_shown():
        p = find("radio button", "فارسی, Persian").get_extents(Atspi.CoordType.SCREEN)
        limit = button.get_extents(Atspi.CoordType.SCREEN).y - 60
        return p.height > 0 and p.y + p.height < limit and p.y > limit - 380

    for _ in range(40):
        if persian_shown():
            break
        Atspi.generate_mouse_event(wheel_at[0], wheel_at[1], "b5c")
        time.sleep(0.1)
    time.sleep(0.4)
    if not persian_shown():
        shot(folder, "wheel")
        p = persian.get_extents(Atspi.CoordType.SCREEN)
        b = button.get_extents(Atspi.CoordType.SCREEN)
        return fail(11, "the wheel did not bring the Persian row into view (row at %d+%d, button at %d)"
                    % (p.y, p.height, b.y))
    back = find("push button", "Back to the design system")
    before = back.get_extents(Atspi.CoordType.SCREEN).x
    click(find("radio button", "فارسی, Persian"))
    if wait_for("push button", "Language: فارسی") is None:
        return fail(12, "choosing Persian with the mouse did not redraw the page in Persian")
    time.sleep(0.5)
    back = wait_for("push button", "Back to the design system")
    after = back.get_extents(Atspi.CoordType.SCREEN).x
    if not after < before:
        return fail(13, "the page is not right to left in Persian (back button at %d, was %d)" % (after, before))
    shot(folder, "persian")
    print("a11y: typed into the pad, read the entries and the radio group, and chose German then Persian")
    return 0


if __name__ == "__main__":
    sys.exit(main())
