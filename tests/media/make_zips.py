#!/usr/bin/env python3
"""Writes the fixture archives of the media tests into a folder (argument 1)."""
import os
import subprocess
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


def archive(name, entries, **kw):
    with zipfile.ZipFile(path(name), "w", **kw) as z:
        for entry in entries:
            if isinstance(entry, zipfile.ZipInfo):
                z.writestr(entry, b"")
            else:
                z.writestr(entry, b"bytes of " + entry.encode())
    return path(name)


archive("plain.zip", ["a.txt", "dir/b.txt", "Ünïcode naïve.txt"])
archive("office.zip", ["[Content_Types].xml", "word/document.xml"])
archive("base_apk.zip", ["base.apk", "readme.txt"])
archive("manifest_root.zip", ["AndroidManifest.xml", "classes.dex"])
archive("manifest_res.zip", ["res/AndroidManifest.xml", "res/values.xml"])
archive("manifest_res_apks.zip", ["res/AndroidManifest.xml", "split/Config.APKS"])

# A JPEG with an archive appended after its end.
jpeg = b"\xff\xd8\xff\xe0" + b"\x00\x10JFIF\x00" + b"\x00" * 200 + b"\xff\xd9"
archive("game.zip", ["game.APK"])
with open(path("jpeg_game.bin"), "wb") as f:
    f.write(jpeg + open(path("game.zip"), "rb").read())

# Zip64: every entry forced to the Zip64 form, and more entries than the end
# record can count (so the Zip64 end record is the one that holds).
with zipfile.ZipFile(path("zip64_forced.zip"), "w") as z:
    for n in ("x.txt", "y/z.txt"):
        with z.open(n, "w", force_zip64=True) as w:
            w.write(b"zip64 entry")
archive("zip64_many.zip", ["n%05d" % i for i in range(65536)])

# 100,001 entries, and the same archive followed by stray bytes after its comment.
archive("many.zip", ["f%d" % i for i in range(100001)])
with open(path("many_stray.zip"), "wb") as f:
    f.write(open(path("many.zip"), "rb").read() + b"stray bytes")

# A directory above 16 MiB: entries whose long comments live in the directory only.
infos = []
for i in range(260):
    zi = zipfile.ZipInfo("c%03d.txt" % i)
    zi.comment = b"c" * 65535
    infos.append(zi)
archive("bigdir.zip", infos)
with open(path("bigdir_stray.zip"), "wb") as f:
    f.write(open(path("bigdir.zip"), "rb").read() + b"\x00stray")

# Debian's zip, also in its Zip64 form.
src = path("zip_src")
os.makedirs(os.path.join(src, "inner"), exist_ok=True)
for n in ("one.txt", "inner/two.md"):
    with open(os.path.join(src, n), "w") as f:
        f.write("text of " + n)
for name, flags in (("info.zip", ["-q", "-r"]), ("info64.zip", ["-q", "-r", "-fz"])):
    target = path(name)
    if os.path.exists(target):
        os.remove(target)
    subprocess.run(["zip"] + flags + [target, "one.txt", "inner"], cwd=src, check=True)
