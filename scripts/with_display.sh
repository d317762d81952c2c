#!/usr/bin/env bash
# Runs a command under a private X display (Xvfb) and a private D-Bus session,
# and stops both afterwards. Used by the window tests and by `make run` on a
# machine without a display.
#
#   with_display.sh [--tell] command...
#
# With --tell (for people, not tests) it says which display it made, how to see
# the window (a screenshot command, and a VNC server when x11vnc is installed)
# and that Ctrl+C ends the run; Ctrl+C then ends the command and the display
# with status 0.
set -euo pipefail
tell=0
if [ "${1:-}" = "--tell" ]; then
  tell=1
  shift
fi
if ! command -v Xvfb >/dev/null; then
  echo "with_display: Xvfb is missing (run scripts/setup.sh)" >&2
  exit 1
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb=$!
vnc=""
cleanup() {
  if [ -n "$vnc" ]; then kill "$vnc" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
  rm -f "$fdfile"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
if [ ! -s "$fdfile" ]; then
  echo "with_display: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$fdfile")"
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY

if [ "$tell" = 1 ]; then
  echo "Velmo runs on the virtual display $DISPLAY (Xvfb, 1920x1080)."
  echo "  A screenshot:  $here/screenshot.sh $DISPLAY shot.png"
  if command -v x11vnc >/dev/null; then
    port=5900
    while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
    x11vnc -display "$DISPLAY" -localhost -rfbport "$port" -forever -shared -nopw -quiet >/dev/null 2>&1 &
    vnc=$!
    echo "  Live view:     a VNC viewer on localhost:$port (x11vnc, this machine only;"
    echo "                 from elsewhere: ssh -L $port:localhost:$port <this machine>)"
  else
    echo "  Live view:     install x11vnc (apt-get install x11vnc) and run make run again"
    echo "                 for a VNC server on this display"
  fi
  echo "Ctrl+C stops it."
fi

status=0
if [ "$tell" = 1 ]; then
  # Ctrl+C reaches the whole foreground group: the program ends through its own
  # signal handling, and an interrupted run counts as a normal end.
  interrupted=0
  trap 'interrupted=1' INT
  dbus-run-session -- "$@" || status=$?
  if [ "$interrupted" = 1 ]; then
    echo
    echo "Velmo stopped."
    status=0
  fi
else
  dbus-run-session -- "$@" || status=$?
fi
exit $status
