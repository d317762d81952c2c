#!/usr/bin/env bash
# Makes the video fixture files into a folder and writes its table:
#   make_video_fixtures.sh <folder>
# Each row of <folder>/videos.tsv names a file and the findings it must show.
# The tools are ffmpeg (ffprobe), exiftool and python3 (scripts/setup.sh
# installs them).
set -euo pipefail
out=${1:?folder}
mkdir -p "$out"
cd "$out"
rm -f ./*.mp4 ./*.mov ./*.3gp ./*.m4v videos.tsv

for tool in ffmpeg ffprobe exiftool python3; do
  command -v "$tool" >/dev/null || { echo "make_video_fixtures: $tool is missing" >&2; exit 3; }
done

row() { printf '%s\t%s\n' "$1" "$2" >>videos.tsv; }
et() { exiftool -q -q -overwrite_original "$@"; }
ff() { ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:d=1:r=10 -f lavfi -i sine=f=440:d=1:r=8000 "$@"; }
when=(-metadata creation_time=2024-05-06T07:08:09Z)

# ---- MP4 with picture and sound, a creation time and the encoder's names
ff -c:v libx264 -preset ultrafast -c:a aac -ac 1 "${when[@]}" mp4_plain.mp4
row mp4_plain.mp4 "found created"
# ---- MOV with a timecode track
ff -c:v mpeg4 -c:a pcm_s16le -timecode 01:00:00:00 "${when[@]}" mov_timecode.mov
row mov_timecode.mov "found created timecode software"
# ---- A fragmented MP4
ff -c:v libx264 -preset ultrafast -c:a aac -ac 1 -movflags frag_keyframe+empty_moov "${when[@]}" mp4_fragments.mp4
row mp4_fragments.mp4 "found created"
# ---- 3GP
ff -c:v h263 -s 176x144 -c:a aac -ar 8000 -ac 1 "${when[@]}" clip.3gp
row clip.3gp "found created"

# ---- Places, make and model written by exiftool, as user data and as QuickTime keys
cp mp4_plain.mp4 mp4_userdata.mp4
et -UserData:GPSCoordinates="48.8582, 2.2945, 35" -UserData:Make="Velmo Optics" -UserData:Model="VX 100" \
  -UserData:SoftwareVersion="Velmo Studio 3" mp4_userdata.mp4
row mp4_userdata.mp4 "found created gps make model software"
cp mov_timecode.mov mov_keys.mov
et -Keys:GPSCoordinates="-33.8568, 151.2153, 12" -Keys:Make="Pear" -Keys:Model="Pear Phone 15" \
  -Keys:CreationDate="2024:05:06 07:08:09+10:00" mov_keys.mov
row mov_keys.mov "found created timecode gps make model taken software"

# ---- An unknown box and a trailer of named entries appended
python3 - <<'PY'
import struct
b = open("mp4_plain.mp4", "rb").read()
b += struct.pack(">I", 8 + 12) + b"zzzz" + b"private data"
data = b"\0\0\x01\0" + struct.pack("<I", 8) + b"MCC_Data" + b"262"
h = len(b) + len(data)
head = b"SEFH" + struct.pack("<III", 106, 1, 0) + struct.pack("<II", len(data), len(data))
open("mp4_trailer.mp4", "wb").write(b + data + head + struct.pack("<I", len(head)) + b"SEFT")
PY
row mp4_trailer.mp4 "found created box trailer"
