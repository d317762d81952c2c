#!/usr/bin/env bash
# Runs a command in a private session bus with a fresh, unlocked Secret Service
# keyring (gnome-keyring) in a temporary home; nothing of the user's is touched.
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
    dbus-run-session -- "$0" --inside "$@"
  exit $?
fi
shift
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if command -v gnome-keyring-daemon >/dev/null; then
  printf 'velmo-test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  printf 'velmo-test-keyring' | gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
fi
"$@"
