#!/usr/bin/env bash
# Start time and resident memory of the optimised program (no sanitizers):
# starts `velmo` under a private display with a fresh data folder, waits for
# the first frame of the lock screen (the desktop trace's "root drawn" after
# "root DesktopLockApp"), reads VmRSS once the idle lock screen settles, then
# (unless --lock-only) goes through the first run over AT-SPI (a passphrase,
# the welcome page) to the empty Home and reads VmRSS there.
#
#   bench/start_memory.sh [--lock-only] [program]     (default: build-release/out/velmo)
#
# Goals on a quiet machine: the lock screen's first frame within 0.5 s of the
# start; at most 150 MB resident at the idle lock screen and at an empty Home.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lock_only=0
if [ "${1:-}" = "--lock-only" ]; then
  lock_only=1
  shift
fi
program=${1:-$here/build-release/out/velmo}
if [ ! -x "$program" ]; then
  echo "start_memory: no program at $program (make run-build, or give its path)" >&2
  exit 2
fi
export VELMO_BENCH_PROGRAM=$program VELMO_BENCH_LOCK_ONLY=$lock_only
exec "$here/scripts/with_display.sh" /usr/bin/python3 "$here/bench/start_memory.py"
