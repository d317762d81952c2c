#!/usr/bin/env bash
# Makes the HEIF fixture files into a folder and writes its table:
#   make_heif_fixtures.sh <folder>
# Each row of <folder>/heif.tsv names a file and the findings it must show.
# The tools are heif-enc, ImageMagick, exiftool, ffmpeg and python3
# (scripts/setup.sh installs them). AVIF rows are left out when heif-enc has
# no working AV1 encoder.
set -euo pipefail
out=${1:?folder}
mkdir -p "$out"
cd "$out"
rm -f ./*.heic ./*.avif ./*.png ./*.icc ./*.mp4 heif.tsv

for tool in heif-enc convert exiftool ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "make_heif_fixtures: $tool is missing" >&2; exit 3; }
done

row() { printf '%s\t%s\n' "$1" "$2" >>heif.tsv; }
et() { exiftool -q -q -overwrite_original "$@"; }

# A custom profile whose description names a device.
python3 - <<'PY'
import struct
def desc(s):
    a = s.encode() + b"\0"
    return b"desc" + b"\0" * 4 + struct.pack(">I", len(a)) + a + b"\0" * 78
def xyz(x, y, z):
    f = lambda v: struct.pack(">i", int(v * 65536))
    return b"XYZ " + b"\0" * 4 + f(x) + f(y) + f(z)
tags = [(b"desc", desc("Velmo Test Cam 7 calibrated")), (b"wtpt", xyz(0.9642, 1.0, 0.8249))]
start = 128 + 4 + 12 * len(tags)
table, data = b"", b""
for sig, body in tags:
    while len(data) % 4: data += b"\0"
    table += sig + struct.pack(">II", start + len(data), len(body))
    data += body
head = struct.pack(">I", start + len(data)) + b"VLMO" + struct.pack(">I", 0x02100000) + b"mntr" + b"RGB " + b"XYZ "
head += struct.pack(">6H", 2024, 5, 6, 7, 8, 9) + b"acspAPPL" + b"\0" * 4 + b"VLMOT100" + b"\0" * 12
head += struct.pack(">3i", 63190, 65536, 54061) + b"VLMO" + bytes(range(1, 17))
head += b"\0" * (128 - len(head))
open("custom.icc", "wb").write(head + struct.pack(">I", len(tags)) + table + data)
PY

convert -size 64x48 gradient:red-blue -alpha set -channel A -evaluate set 60% +channel source.png
tags=(-Make="Velmo Optics" -Model="VX 100" -DateTimeOriginal="2024:05:06 07:08:09" -GPSLatitude=48.858093
  -GPSLatitudeRef=N -GPSLongitude=2.294694 -GPSLongitudeRef=E -XMP-dc:Title="A title")
# The profile goes in through the PNG: the encoder carries it into a "colr" property.
convert source.png -profile custom.icc source_icc.png

heif-enc -q 90 -t 16 -o heic_plain.heic source.png >/dev/null
row heic_plain.heic "found thumb"
heif-enc -q 90 -t 16 -o heic_full.heic source_icc.png >/dev/null
et "${tags[@]}" heic_full.heic
row heic_full.heic "found thumb gps make model taken xmp icc"
ffmpeg -v error -y -f lavfi -i color=c=red:s=32x32:d=0.2 -c:v mpeg4 -t 0.2 tail.mp4
cat heic_plain.heic tail.mp4 >heic_motion.heic
row heic_motion.heic "found thumb motion"
if heif-enc -A -o avif_plain.avif source.png >/dev/null 2>&1; then
  row avif_plain.avif "nothing"
  heif-enc -A -o avif_full.avif source_icc.png >/dev/null
  et "${tags[@]}" avif_full.avif
  row avif_full.avif "found gps make model taken xmp icc"
fi
rm -f tail.mp4
