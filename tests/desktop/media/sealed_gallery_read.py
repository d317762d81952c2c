#!/usr/bin/env python3
# Reads the desktop gallery's page of sealed pictures over AT-SPI: each picture,
# named on the command line by its label, is an image of that name, on screen
# with a size of its own.
import os
import sys

sys.path.insert(0, os.path.join(os.environ["VELMO_SOURCE"], "tests", "ui", "window"))
from gallery_tree import Atspi, wait_for  # noqa: E402


def main():
    for label in sys.argv[1:]:
        o = wait_for("image", label, limit=60.0)
        if o is None:
            print(f"a11y: no image named {label!r}", file=sys.stderr)
            return 2
        ext = o.get_extents(Atspi.CoordType.SCREEN)
        if ext.width < 100 or ext.height < 100:
            print(f"a11y: the image {label!r} is {ext.width}x{ext.height}", file=sys.stderr)
            return 3
        print(f"a11y: image {label!r} at {ext.x},{ext.y} {ext.width}x{ext.height}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
