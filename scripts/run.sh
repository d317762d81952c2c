#!/usr/bin/env bash
# `make run`: starts the program on this desktop, or under a virtual display
# (Xvfb) when there is none. Ctrl+C ends it with status 0.
set -euo pipefail
program="$1"
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: starting Velmo under Xvfb (a virtual display)."
  exec "$here/with_display.sh" --tell "$program" "$@"
fi
interrupted=0
trap 'interrupted=1' INT
status=0
"$program" "$@" || status=$?
if [ "$interrupted" = 1 ]; then status=0; fi
exit $status
