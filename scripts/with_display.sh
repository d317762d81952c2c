#!/usr/bin/env bash
# Runs a command under a private X display (Xvfb) and a private D-Bus session,
# and stops both afterwards. Used by the window tests and by `make run` on a
# machine without a display.
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "with_display: Xvfb is missing (run scripts/setup.sh)" >&2
  exit 1
fi
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$fdfile"' EXIT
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
status=0
dbus-run-session -- "$@" || status=$?
exit $status
