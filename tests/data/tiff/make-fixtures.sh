#!/usr/bin/env bash
# Makes the TIFF fixtures of the libtiff-read tests (16 x 8 pixels, 72 dpi), each with beside it
# the picture ImageMagick decodes from it over white (NAME.expected.png), which the tests
# compare the rendered pages with. Needs ImageMagick, libtiff-tools and python3. Run from
# anywhere.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
dpi="-density 72 -units PixelsPerInch"

# Writes a little-endian TIFF file of one page: the page's data at byte 8, then its directory of
# (tag, type, values) fields, SHORT (3), LONG (4) or RATIONAL (5, as numerator, denominator).
cat > tiffwrite.py <<'PY'
import struct

def write_tiff(name, data, fields):
    directory = 8 + len(data)
    extra_at = directory + 2 + 12 * len(fields) + 4
    entries, extra = b'', b''
    for tag, kind, values in fields:
        raw = b''.join(struct.pack('<H' if kind == 3 else '<I', v) for v in values)
        value = raw.ljust(4, b'\0') if len(raw) <= 4 else struct.pack('<I', extra_at + len(extra))
        if len(raw) > 4:
            extra += raw
        count = len(values) // 2 if kind == 5 else len(values)
        entries += struct.pack('<HHI', tag, kind, count) + value
    out = b'II*\0' + struct.pack('<I', directory) + data
    open(name, 'wb').write(out + struct.pack('<H', len(fields)) + entries + b'\0' * 4 + extra)
PY

convert -size 16x8 xc: -seed 3 -channel RGB +noise Random -blur 0x1 -depth 8 -type TrueColor $dpi src.png
convert -size 16x8 gradient:'#102030'-'#f0c080' -depth 16 $dpi deep.png
convert -size 8x16 gradient:white-black -rotate 90 alpha.png
convert src.png alpha.png -alpha off -compose CopyOpacity -composite -depth 8 $dpi PNG32:rgba.png
convert src.png -depth 8 -type TrueColor -compress none $dpi rgb8.tif
convert deep.png -depth 16 -type TrueColor -compress none $dpi rgb16.tif

tiffcp -t -w 16 -l 16 -c lzw rgb8.tif tiled.tif
tiffcp -p separate -c zip rgb8.tif planar.tif
tiffcp -c lzma rgb8.tif lzma.tif
tiffcp -c zstd rgb16.tif zstd16.tif
# Fill order 2: libtiff turns the bits of every stored byte round, 16-bit samples' too.
tiffcp -f lsb2msb rgb16.tif fill2-16.tif
tiffcp -f lsb2msb -c lzw rgb16.tif fill2-16-lzw.tif
tiffcp -f lsb2msb -c packbits rgb8.tif packbits-fill2.tif
convert rgba.png -type TrueColorAlpha -compress lzw $dpi rgba.tif
convert rgba.png -colorspace gray -type GrayscaleAlpha -compress lzw $dpi graya.tif
convert deep.png -type TrueColor -depth 12 $dpi rgb12.tif
# Deep samples in tiles, which --verify reads again band by band.
tiffcp -t -w 16 -l 16 rgb12.tif rgb12-tiled.tif
convert deep.png -type TrueColor -depth 32 $dpi int32.tif
convert deep.png -type TrueColor -depth 32 -define quantum:format=floating-point $dpi float32.tif
# Uncompressed half-precision samples, which a PDF would read as integers. ImageMagick complains
# of the predictor tag it has no codec for.
convert deep.png -type TrueColor -depth 16 -define quantum:format=floating-point -compress none \
    $dpi half16.tif 2>/dev/null || test -s half16.tif
convert src.png -colorspace Lab -compress lzw $dpi lab.tif
convert src.png -colorspace Lab -depth 16 -compress lzw $dpi lab16.tif
convert src.png -colorspace CMYK -compress jpeg $dpi cmyk-jpeg.tif
convert deep.png -colorspace CMYK -depth 16 $dpi cmyk16.tif
convert deep.png -colorspace CMYK -depth 12 $dpi cmyk12.tif
convert src.png -colorspace gray -depth 2 $dpi gray2.tif
convert src.png -colors 4 -type palette -depth 2 $dpi pal2.tif
convert src.png -monochrome -compress group4 $dpi g4.tif
# A Group 4 page without the tags whose TIFF default is 1 (bits per sample, samples per pixel,
# fill order), nor rows per strip or a resolution.
python3 - <<'PY'
import re, struct, subprocess
data = open('g4.tif', 'rb').read()
dump = subprocess.run(['tiffdump', 'g4.tif'], capture_output=True, text=True).stdout
offset = int(re.search(r'StripOffsets \(273\) \w+ \(\d\) 1<(\d+)>', dump).group(1))
count = int(re.search(r'StripByteCounts \(279\) \w+ \(\d\) 1<(\d+)>', dump).group(1))
strip = data[offset:offset + count] + b'\0' * (count & 1)
entries = [(256, 3, 16), (257, 3, 8), (259, 3, 4), (262, 3, 0), (273, 4, 8), (279, 4, count)]
out = b'II*\0' + struct.pack('<I', 8 + len(strip)) + strip + struct.pack('<H', len(entries))
for tag, kind, value in entries:
    out += struct.pack('<HHI', tag, kind, 1)
    out += struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
open('g4-bare.tif', 'wb').write(out + struct.pack('<I', 0))
PY
# White-is-zero grey in tiles, which the reader turns round itself.
convert src.png -colorspace gray -depth 8 -define quantum:polarity=min-is-white $dpi white.tif
tiffcp -t -w 16 -l 16 white.tif gray-white-tiled.tif
# RGB with associated (premultiplied) alpha, uncompressed, 72 dpi.
convert rgba.png -depth 8 rgba:rgba.raw
python3 - <<'PY'
from tiffwrite import write_tiff
raw = open('rgba.raw', 'rb').read()
pixels = b''
for i in range(0, len(raw), 4):
    r, g, b, a = raw[i:i + 4]
    pixels += bytes([(r * a + 127) // 255, (g * a + 127) // 255, (b * a + 127) // 255, a])
write_tiff('rgba-associated.tif', pixels,
           [(256, 3, [16]), (257, 3, [8]), (258, 3, [8, 8, 8, 8]), (259, 3, [1]), (262, 3, [2]),
            (273, 4, [8]), (277, 3, [4]), (278, 3, [8]), (279, 4, [len(pixels)]),
            (282, 5, [72, 1]), (283, 5, [72, 1]), (296, 3, [2]), (338, 3, [1])])
PY

# Old-style JPEG: a whole baseline JPEG file as the one strip, which the interchange format
# fields point at too, as scanners of the time wrote it.
convert src.png -quality 92 -sampling-factor 1x1 src.jpg
python3 - <<'PY'
from tiffwrite import write_tiff
jpeg = open('src.jpg', 'rb').read()
write_tiff('ojpeg.tif', jpeg + b'\0' * (len(jpeg) & 1),
           [(256, 3, [16]), (257, 3, [8]), (258, 3, [8, 8, 8]), (259, 3, [6]), (262, 3, [6]),
            (273, 4, [8]), (277, 3, [3]), (278, 3, [8]), (279, 4, [len(jpeg)]), (513, 4, [8]),
            (514, 4, [len(jpeg)])])
PY

# Uncompressed YCbCr, its colour samples shared by each 2 x 2 block of pixels, which libtiff's
# RGBA interface turns into RGB.
/usr/bin/python3 - <<'PY'
from PIL import Image
from tiffwrite import write_tiff
picture = Image.open('src.png').convert('YCbCr')
width, height = picture.size
pixels = picture.load()
data = b''
for top in range(0, height, 2):
    for left in range(0, width, 2):
        block = [pixels[left + dx, top + dy] for dy in (0, 1) for dx in (0, 1)]
        data += bytes([p[0] for p in block] + [sum(p[1] for p in block) // 4,
                                               sum(p[2] for p in block) // 4])
write_tiff('ycbcr.tif', data,
           [(256, 3, [width]), (257, 3, [height]), (258, 3, [8, 8, 8]), (259, 3, [1]),
            (262, 3, [6]), (273, 4, [8]), (277, 3, [3]), (278, 3, [height]),
            (279, 4, [len(data)]), (530, 3, [2, 2])])
PY

# Two 12-bit grey pixels, each in a tile one pixel wide whose row is padded to two bytes: a
# layout --verify's own reading of the rows does not take.
python3 - <<'PY'
from tiffwrite import write_tiff
write_tiff('gray12-narrow-tiles.tif', bytes([0x12, 0x30, 0xAB, 0xC0]),
           [(256, 3, [2]), (257, 3, [1]), (258, 3, [12]), (259, 3, [1]), (262, 3, [1]),
            (277, 3, [1]), (322, 3, [1]), (323, 3, [1]), (324, 4, [8, 10]), (325, 4, [2, 2])])
PY
cp gray12-narrow-tiles.tif "$here/"

for f in tiled planar lzma zstd16 fill2-16 fill2-16-lzw packbits-fill2 rgba graya \
         rgba-associated gray-white-tiled rgb12 rgb12-tiled int32 float32 half16 lab \
         cmyk-jpeg cmyk16 cmyk12 gray2 pal2 g4-bare; do
    cp "$f.tif" "$here/"
    convert "$f.tif" -background white -flatten -colorspace sRGB -depth 8 -type TrueColor \
        "PNG24:$here/$f.expected.png"
done
# TIFF's CIELab is measured against D50; Little CMS (through Pillow) adapts it to sRGB's white
# as a colour manager does, where ImageMagick's own conversion strays by up to 9 levels.
/usr/bin/python3 - "$here" <<'PY'
import sys
from PIL import Image, ImageCms
lab = Image.open('lab.tif')
to_srgb = ImageCms.buildTransform(ImageCms.createProfile('LAB'), ImageCms.createProfile('sRGB'),
                                  'LAB', 'RGB', renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)
ImageCms.applyTransform(lab, to_srgb).save(sys.argv[1] + '/lab.expected.png')
PY
cp lab16.tif "$here/"
tiffcp -c none -r 8 lab16.tif lab16-plain.tif
/usr/bin/python3 - "$here" <<'PY'
import struct, sys
from PIL import Image, ImageCms
# 16-bit CIELab from the uncompressed copy's one strip (at byte 8), rounded to the 8-bit file
# layout Pillow reads (a* and b* two's complement), then turned into sRGB as for the 8-bit page.
raw = open('lab16-plain.tif', 'rb').read()[8:8 + 16 * 8 * 6]
samples = struct.unpack('<%dH' % (16 * 8 * 3), raw)
def axis(v):
    signed = v - 65536 if v >= 32768 else v
    return max(-128, min(127, round(signed / 256))) & 0xFF
lab = bytes(b for i in range(0, len(samples), 3)
            for b in (round(samples[i] * 255 / 65535), axis(samples[i + 1]), axis(samples[i + 2])))
picture = Image.frombytes('LAB', (16, 8), lab)
to_srgb = ImageCms.buildTransform(ImageCms.createProfile('LAB'), ImageCms.createProfile('sRGB'),
                                  'LAB', 'RGB', renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)
ImageCms.applyTransform(picture, to_srgb).save(sys.argv[1] + '/lab16.expected.png')
PY
# ImageMagick takes the old-style JPEG page's YCbCr for RGB, and misplaces the samples of the
# subsampled YCbCr page; libtiff's own RGBA reading does neither.
for f in ojpeg ycbcr; do
    cp "$f.tif" "$here/"
    tiff2rgba "$f.tif" "$f-rgba.tif" 2>/dev/null
    convert "$f-rgba.tif" -background white -flatten -depth 8 -type TrueColor \
        "PNG24:$here/$f.expected.png"
done
