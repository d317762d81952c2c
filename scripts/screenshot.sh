#!/usr/bin/env bash
# Saves what an X display shows as a PNG (GDK through Debian's python3-gi):
#   screenshot.sh :N shot.png
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <display, e.g. :1> <file.png>" >&2
  exit 2
fi
DISPLAY="$1" GDK_BACKEND=x11 /usr/bin/python3 - "$2" <<'PY'
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402
root = Gdk.get_default_root_window()
if root is None:
    sys.exit("screenshot: no display")
shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
if shot is None:
    sys.exit("screenshot: the display could not be read")
shot.savev(sys.argv[1], "png", [], [])
print(sys.argv[1])
PY
