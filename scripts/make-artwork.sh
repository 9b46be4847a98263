#!/usr/bin/env bash
# Makes the launcher's artwork from nothing but ImageMagick and Python 3:
#   launcher/logo.jpg     300x80 baseline JPEG, JFIF 1.01, 72 dpi: the KORVAN wordmark
#   launcher/mainicon.ico 32x32 and 16x16 in 16 colours, 48x48 in 256 colours
# and writes the logo into launcher/Unit1.dfm's Picture.Data (rewritten in place). The outputs are
# committed; run this only to remake them.
set -euo pipefail
cd "$(dirname "$0")/.."
convert=/usr/bin/convert   # the real ImageMagick, not a stand-in elsewhere on PATH
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Logo: white ground, a navy bar with a teal stripe on the left, the wordmark in navy.
"$convert" -size 300x80 xc:white \
    -fill '#1b2a4a' -draw 'rectangle 12,14 22,66' \
    -fill '#2aa198' -draw 'rectangle 26,14 30,66' \
    -font "$font" -pointsize 44 -fill '#1b2a4a' -annotate +44+58 'KORVAN' \
    -font "$font" -pointsize 9 -fill '#6b7280' -annotate +218+72 'desktop suite' \
    -strip -colorspace sRGB -type TrueColor -sampling-factor 2x2 -interlace none \
    -density 72 -units PixelsPerInch -quality 85 "JPEG:$tmp/logo.jpg"
# ImageMagick writes JFIF 1.01 with the density above; check before committing.
python3 - "$tmp/logo.jpg" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
assert d[:4] == b'\xff\xd8\xff\xe0' and d[6:11] == b'JFIF\0', 'no JFIF header'
assert d[11:13] == b'\x01\x01', 'JFIF version is not 1.01'
assert d[13] == 1 and d[14:18] == b'\x00\x48\x00\x48', 'density is not 72 dpi'
assert b'\xff\xc0' in d and b'\xff\xc2' not in d, 'not a baseline JPEG'
PY
cp "$tmp/logo.jpg" launcher/logo.jpg

# Icon art at each size, as raw RGB: a navy rounded square with a white K and a teal bar.
for s in 48 32 16; do
    r=$((s / 6)); m=$((s / 16))
    "$convert" -size ${s}x${s} xc:'#ff00ff' \
        -fill '#1b2a4a' -draw "roundrectangle $m,$m $((s - 1 - m)),$((s - 1 - m)) $r,$r" \
        -fill '#2aa198' -draw "rectangle $((s * 3 / 16)),$((s * 3 / 16)) $((s * 5 / 16)),$((s * 13 / 16))" \
        -font "$font" -pointsize $((s * 3 / 4)) -fill white -gravity center -annotate +$((s / 12))+0 'K' \
        -depth 8 "rgb:$tmp/icon$s.rgb"
done

# ICO writer: ImageMagick cannot be told to write 4-bit icon images, so pack the DIBs here.
# Magenta is the transparent ground (AND mask); 16 colours use the standard VGA palette,
# 48x48 uses the first 256 distinct colours met (nearest match after that).
python3 - "$tmp" launcher/mainicon.ico <<'PY'
import struct, sys
tmp, out = sys.argv[1], sys.argv[2]
VGA = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(192,192,192),
       (128,128,128),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
def near(p, pal):
    return min(range(len(pal)), key=lambda i: sum((a - b) ** 2 for a, b in zip(p, pal[i])))
def image(size, bpp):
    raw = open(f'{tmp}/icon{size}.rgb', 'rb').read()
    px = [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]
    clear = [abs(p[0] - 255) + p[1] + abs(p[2] - 255) < 60 for p in px]
    if bpp == 4:
        pal = VGA
    else:
        pal = []
        for p in px:
            if p not in pal and len(pal) < 256:
                pal.append(p)
        pal += [(0, 0, 0)] * (256 - len(pal))
    cache = {}
    idx = [0 if c else cache.setdefault(p, near(p, pal)) for p, c in zip(px, clear)]
    rows = []
    for y in reversed(range(size)):  # DIB rows run bottom-up
        row = idx[y * size:(y + 1) * size]
        if bpp == 4:
            b = bytes((row[i] << 4) | row[i + 1] for i in range(0, size, 2))
        else:
            b = bytes(row)
        rows.append(b + b'\0' * (-len(b) % 4))
    mask = []
    for y in reversed(range(size)):
        bits = 0
        b = bytearray()
        for x in range(size):
            bits = (bits << 1) | clear[y * size + x]
            if x % 8 == 7:
                b.append(bits); bits = 0
        mask.append(bytes(b) + b'\0' * (-len(b) % 4))
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0, 0, 0, 0, len(pal), 0)
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in pal)
    return header + palette + b''.join(rows) + b''.join(mask), len(pal)
images = [(32, 4), (16, 4), (48, 8)]
blobs = [image(s, b) for s, b in images]
head = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
entries = b''
for (size, bpp), (blob, ncol) in zip(images, blobs):
    entries += struct.pack('<BBBBHHII', size, size, 16 if bpp == 4 else 0, 0, 1, bpp, len(blob), offset)
    offset += len(blob)
open(out, 'wb').write(head + entries + b''.join(b for b, _ in blobs))
PY
# Picture.Data framing: one byte holding the length of the graphic's class name, the class name
# ("TJPEGImage"), the JPEG's size as 4 bytes little-endian, then the JPEG bytes.
python3 - launcher/logo.jpg launcher/Unit1.dfm <<'PY'
import re, struct, sys
jpeg = open(sys.argv[1], 'rb').read()
data = bytes([10]) + b'TJPEGImage' + struct.pack('<I', len(jpeg)) + jpeg
hexes = data.hex().upper()
lines = [hexes[i:i + 64] for i in range(0, len(hexes), 64)]
dfm = open(sys.argv[2], newline='').read()
block = 'Picture.Data = {\r\n' + '\r\n'.join('      ' + l for l in lines) + '}'
dfm, n = re.subn(r'Picture\.Data = \{[^}]*\}', lambda m: block, dfm)
assert n == 1, 'launcher/Unit1.dfm has no single Picture.Data block'
open(sys.argv[2], 'w', newline='').write(dfm)
PY
# The decoder tests compare our decode of the logo with ImageMagick's.
convert -define jpeg:fancy-upsampling=off launcher/logo.jpg rgb:tests/vcl/jpeg/logo.rgb
echo "made launcher/logo.jpg ($(stat -c %s launcher/logo.jpg) bytes) and launcher/mainicon.ico"
