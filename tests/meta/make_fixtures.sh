#!/usr/bin/env bash
# Makes the metadata fixture files into a folder and writes its table:
#   make_fixtures.sh <folder>
# Each row of <folder>/table.tsv names a file and the findings it must show
# ("nothing" for a clean twin, made the same way without metadata). The tools
# are ImageMagick, exiftool and ffmpeg (scripts/setup.sh installs them).
set -euo pipefail
out=${1:?folder}
mkdir -p "$out"
cd "$out"
rm -f ./*.jpg ./*.png ./*.webp ./*.gif ./*.mp4 ./*.icc ./*.bin ./*.xmp table.tsv

for tool in convert exiftool ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "make_fixtures: $tool is missing" >&2; exit 3; }
done

row() { printf '%s\t%s\n' "$1" "$2" >>table.tsv; }
et() { exiftool -q -q -overwrite_original "$@"; }

# A custom RGB profile: its description names a device, it carries a date,
# a maker, a model and an id.
python3 - <<'PY'
import struct
def tag_desc(s):
    a = s.encode() + b"\0"
    return b"desc" + b"\0" * 4 + struct.pack(">I", len(a)) + a + b"\0" * 4 + b"\0" * 4 + b"\0" * 3 + b"\0" * 67
def tag_text(s):
    return b"text" + b"\0" * 4 + s.encode() + b"\0"
def tag_xyz(x, y, z):
    f = lambda v: struct.pack(">i", int(v * 65536))
    return b"XYZ " + b"\0" * 4 + f(x) + f(y) + f(z)
tags = [(b"desc", tag_desc("Velmo Test Cam 7 calibrated")), (b"cprt", tag_text("Copyright Test Studio")),
        (b"wtpt", tag_xyz(0.9642, 1.0, 0.8249))]
start = 128 + 4 + 12 * len(tags)
table, data = b"", b""
for sig, body in tags:
    while len(data) % 4: data += b"\0"
    table += sig + struct.pack(">II", start + len(data), len(body))
    data += body
size = start + len(data)
head = struct.pack(">I", size) + b"VLMO" + struct.pack(">I", 0x02100000) + b"mntr" + b"RGB " + b"XYZ "
head += struct.pack(">6H", 2024, 5, 6, 7, 8, 9) + b"acsp" + b"APPL" + b"\0" * 4 + b"VLMO" + b"T100"
head += b"\0" * 8 + b"\0" * 4 + struct.pack(">3i", 63190, 65536, 54061) + b"VLMO" + bytes(range(1, 17))
head += b"\0" * (128 - len(head))
open("custom.icc", "wb").write(head + struct.pack(">I", len(tags)) + table + data)
PY

convert -size 16x12 xc:gray thumb.jpg
tags=(-Make="Velmo Optics" -Model="VX 100" -LensModel="VX Lens 35mm" -SerialNumber="SN-0042"
  -Software="Velmo Studio 3" -DateTimeOriginal="2024:05:06 07:08:09" -OffsetTimeOriginal="+02:00"
  -Artist="Ann Example" -Copyright="(c) Ann Example" -GPSLatitude=48.858093 -GPSLatitudeRef=N
  -GPSLongitude=2.294694 -GPSLongitudeRef=E -GPSAltitude=35 -GPSAltitudeRef=0 -XMP-dc:Title="A title"
  -IPTC:Caption-Abstract="A caption" -Comment="A comment" -IFD0:Orientation#=6 "-ThumbnailImage<=thumb.jpg"
  "-ICC_Profile<=custom.icc")

# ---- JPEG, baseline and progressive
convert -size 64x48 gradient:red-blue -strip jpeg_clean.jpg
convert -size 64x48 gradient:red-blue -strip -interlace Plane jpeg_progressive_clean.jpg
cp jpeg_clean.jpg jpeg_full.jpg
cp jpeg_progressive_clean.jpg jpeg_progressive.jpg
et "${tags[@]}" jpeg_full.jpg
et "${tags[@]}" jpeg_progressive.jpg
all="found gps make model lens serial software taken offset owner copyright xmp iptc comment thumb icc"
row jpeg_full.jpg "$all"
row jpeg_progressive.jpg "$all"
row jpeg_clean.jpg nothing
row jpeg_progressive_clean.jpg nothing

# ---- A JPEG with a movie appended after its end
ffmpeg -v error -y -f lavfi -i color=c=red:s=32x32:d=0.2 -c:v mpeg4 -t 0.2 tail.mp4
cat jpeg_clean.jpg tail.mp4 >jpeg_motion.jpg
row jpeg_motion.jpg "found trailing motion"

# ---- PNG: eXIf, tEXt (one an AI keyword), iTXt XMP, tIME, a custom iCCP and a
# private chunk; and the Exif alone as a zTXt raw profile in the hex form
# ImageMagick writes ("Raw profile type exif": name, byte count, hex lines).
exiftool -b -Exif jpeg_full.jpg >exif.bin
exiftool -b -XMP jpeg_full.jpg >packet.xmp
convert -size 64x48 gradient:red-blue -strip -define png:exclude-chunks=date,time png_clean.png
python3 - <<'PY'
import struct, zlib
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
def insert(src, dst, extra):
    b = open(src, "rb").read()
    i = b.rindex(b"IEND") - 4
    open(dst, "wb").write(b[:i] + b"".join(extra) + b[i:])
icc = open("custom.icc", "rb").read()
exif = open("exif.bin", "rb").read()
xmp = open("packet.xmp", "rb").read()
insert("png_clean.png", "png_full.png", [
    chunk(b"eXIf", exif),
    chunk(b"tEXt", b"Title\0A picture"),
    chunk(b"tEXt", b"parameters\0a cat, steps: 20"),
    chunk(b"iTXt", b"XML:com.adobe.xmp\0\0\0\0\0" + xmp),
    chunk(b"tIME", struct.pack(">HBBBBB", 2024, 5, 6, 7, 8, 9)),
    chunk(b"iCCP", b"custom\0\0" + zlib.compress(icc, 9)),
    chunk(b"prVt", b"private data"),
])
raw = b"Exif\0\0" + exif
hexed = raw.hex()
text = b"\nexif\n%8d\n" % len(raw) + b"".join(hexed[i:i + 72].encode() + b"\n" for i in range(0, len(hexed), 72))
insert("png_clean.png", "png_rawprofile.png", [chunk(b"zTXt", b"Raw profile type exif\0\0" + zlib.compress(text, 9))])
PY
row png_full.png "found gps make model lens serial software taken offset owner copyright xmp thumb icc texts ai savetime chunk"
row png_rawprofile.png "found gps make model lens serial software taken offset owner copyright thumb texts"
row png_clean.png nothing

# ---- WebP, lossy with VP8X and lossless, with EXIF, XMP and ICCP
convert -size 64x48 gradient:red-blue -strip -quality 80 webp_lossy_clean.webp
convert -size 64x48 gradient:red-blue -strip -define webp:lossless=true webp_lossless_clean.webp
python3 - <<'PY'
import struct
def riff_chunks(b):
    p, out = 12, []
    while p < len(b):
        t, n = b[p:p + 4], struct.unpack("<I", b[p + 4:p + 8])[0]
        out.append((t, b[p + 8:p + 8 + n]))
        p += 8 + n + (n & 1)
    return out
def ch(t, d):
    return t + struct.pack("<I", len(d)) + d + (b"\0" if len(d) & 1 else b"")
icc = open("custom.icc", "rb").read()
exif = open("exif.bin", "rb").read()
xmp = open("packet.xmp", "rb").read()
for name in ("webp_lossy", "webp_lossless"):
    image = [c for c in riff_chunks(open(name + "_clean.webp", "rb").read()) if c[0] in (b"VP8 ", b"VP8L")]
    w, h = 64, 48
    vp8x = bytes([0x20 | 0x08 | 0x04, 0, 0, 0]) + (w - 1).to_bytes(3, "little") + (h - 1).to_bytes(3, "little")
    body = b"WEBP" + ch(b"VP8X", vp8x) + ch(b"ICCP", icc) + b"".join(ch(t, d) for t, d in image)
    body += ch(b"EXIF", exif) + ch(b"XMP ", xmp)
    open(name + ".webp", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
row webp_lossy.webp "found gps make model lens serial software taken offset owner copyright xmp thumb icc"
row webp_lossless.webp "found gps make model lens serial software taken offset owner copyright xmp thumb icc"
row webp_lossy_clean.webp nothing
row webp_lossless_clean.webp nothing

# ---- An animated GIF with its loop extension, a comment and XMP
convert -delay 10 -loop 0 -size 16x16 xc:red xc:blue -strip gif_clean.gif
cp gif_clean.gif gif_full.gif
et -Comment="A gif comment" -XMP-dc:Title="A gif title" -XMP-tiff:Make="Gif Maker" gif_full.gif
row gif_full.gif "found comment xmp make"
row gif_clean.gif nothing

rm -f thumb.jpg tail.mp4 exif.bin packet.xmp
