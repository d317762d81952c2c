#!/usr/bin/env python3
# The measuring half of bench/start_memory.sh (runs under the private display).
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time

GOAL_START_S = 0.5
GOAL_RSS_MB = 150


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def settled_rss(pid, limit=15.0):
    """VmRSS once it has stayed within 1 MB for a second (the idle point)."""
    end = time.time() + limit
    last = rss_mb(pid)
    steady_since = time.time()
    while time.time() < end:
        time.sleep(0.1)
        now = rss_mb(pid)
        if abs(now - last) > 1.0:
            steady_since = time.time()
            last = now
        elif time.time() - steady_since >= 1.0:
            return now
    return rss_mb(pid)


def trace_time(line):
    # "2026-12-15T20:01:02.345 ..." in local time
    stamp = line.split(" ", 1)[0]
    return datetime.datetime.strptime(stamp[:23], "%Y-%m-%dT%H:%M:%S.%f").timestamp()


def wait_trace(path, after, pred, limit):
    """The first trace line after line number `after` for which pred holds: (index, line)."""
    end = time.time() + limit
    while time.time() < end:
        try:
            with open(path) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            lines = []
        for i, line in enumerate(lines[after:], start=after):
            if pred(line):
                return i, line
        time.sleep(0.01)
    return None, None


def first_run_to_home(pid, limit=90.0):
    """Goes through the first run as a reader and a keyboard would; answers whether Home came."""
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def app():
        desk = Atspi.get_desktop(0)
        for i in range(desk.get_child_count()):
            a = desk.get_child_at_index(i)
            try:
                if a is not None and a.get_process_id() == pid:
                    return a
            except Exception:
                pass
        return None

    def walk(o, depth=0):
        if o is None or depth > 60:
            return
        yield o
        try:
            n = o.get_child_count()
        except Exception:
            return
        for i in range(n):
            try:
                yield from walk(o.get_child_at_index(i), depth + 1)
            except Exception:
                pass

    def find(name, role=None, wait=30.0):
        end = time.time() + wait
        while time.time() < end:
            a = app()
            for o in walk(a) if a is not None else []:
                try:
                    if o.get_name() == name and (role is None or o.get_role_name() == role):
                        return o
                except Exception:
                    pass
            time.sleep(0.2)
        return None

    def press(name, wait=30.0):
        o = find(name, "push button", wait)
        return o is not None and o.get_action_iface().do_action(0)

    def type_into(label, text):
        fields = [o for o in walk(app()) if _role(o) == "password text"]
        target = None
        for f in fields:
            if f.get_name() == label or f.get_description() == label:
                target = f
        if target is None:
            return False
        target.get_component_iface().grab_focus()
        time.sleep(0.3)
        Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)
        time.sleep(0.3)
        return True

    if find("Add a passphrase", "push button", 2.0) is not None:
        press("Add a passphrase")
    if find("Passphrase", None, 20.0) is None:
        return False
    phrase = "correct horse battery staple"
    if not (type_into("Passphrase", phrase) and type_into("The same passphrase again", phrase)):
        return False
    if not press("Lock with this passphrase"):
        return False
    if not press("Continue", 60.0):
        return False
    return find("Select a chat", None, 60.0) is not None


def _role(o):
    try:
        return o.get_role_name()
    except Exception:
        return ""


def main():
    program = os.environ["VELMO_BENCH_PROGRAM"]
    lock_only = os.environ.get("VELMO_BENCH_LOCK_ONLY") == "1"
    home = tempfile.mkdtemp(prefix="velmo-bench-")
    run = tempfile.mkdtemp(prefix="velmo-bench-run-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
               XDG_CACHE_HOME=home + "/cache", XDG_RUNTIME_DIR=run, VELMO_TRACE="1")
    if not lock_only:
        env.pop("NO_AT_BRIDGE", None)
    trace = home + "/data/velmo/trace.txt"
    ok = True
    started = time.time()
    p = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        i, _ = wait_trace(trace, 0, lambda l: l.endswith(" root DesktopLockApp"), 30)
        j, drawn = (None, None) if i is None else wait_trace(trace, i + 1, lambda l: " root drawn +" in l, 30)
        if drawn is None:
            print("start_memory: the lock screen never drew its first frame", file=sys.stderr)
            return 1
        first = trace_time(drawn) - started
        print(f"lock screen first frame: {first:.3f} s after the start (goal {GOAL_START_S} s)")
        ok &= first <= GOAL_START_S
        lock = settled_rss(p.pid)
        print(f"resident at the idle lock screen: {lock:.1f} MB (goal {GOAL_RSS_MB} MB)")
        ok &= lock <= GOAL_RSS_MB
        if not lock_only:
            if first_run_to_home(p.pid):
                # Home's own settling: the boot's work after the first frame.
                time.sleep(2.0)
                at_home = settled_rss(p.pid)
                print(f"resident at an empty Home: {at_home:.1f} MB (goal {GOAL_RSS_MB} MB)")
                ok &= at_home <= GOAL_RSS_MB
            else:
                print("start_memory: could not reach Home through the first run", file=sys.stderr)
                ok = False
    finally:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(run, ignore_errors=True)
    print("goals met" if ok else "goals missed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
