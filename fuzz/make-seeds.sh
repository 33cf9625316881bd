#!/usr/bin/env bash
# Writes starting inputs for the fuzz targets into SEEDS/<target>/, from the project's fixtures:
# the PngSuite files, the golden PDF (whole, and its objects and metadata packet), the LZW
# fixture, and copies of PngSuite pictures that ImageMagick writes as JPEG, TIFF (several
# compressions), GIF and BMP, and JPEG and TIFF files with lying Exif blocks for the image
# reader.
# The committed corpora are these seeds merged down to the ones that add coverage.
#   bash fuzz/make-seeds.sh SEEDS
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=${1:?usage: make-seeds.sh SEEDS}
data=tests/data
convert=/usr/bin/convert
[[ -x $convert ]] || convert=$(command -v convert)
for target in png parse filters xmp jpeg jpx tiff gif load reader decode; do
    mkdir -p "$seeds/$target"
done

cp "$data"/pngsuite/*.png "$seeds/png/"
cp "$data"/jpeg2000/*.j2k "$data"/jpeg2000/*.jp2 "$seeds/jpx/"
# Whole written files for the reader.
cp "$data"/golden/new-document.pdf "$seeds/reader/"

# The golden document's objects, each as its text, a NUL and its stream data; its metadata
# packet for the XMP loader.
python3 - "$data/golden/new-document.pdf" "$seeds" <<'PY'
import re, sys
pdf = open(sys.argv[1], 'rb').read()
seeds = sys.argv[2]
for n, m in enumerate(re.finditer(rb'\d+ \d+ obj\n(.*?)endobj', pdf, re.S)):
    body = m.group(1)
    if b'stream\n' in body:
        text, data = body.split(b'stream\n', 1)
        data = data.rsplit(b'endstream', 1)[0]
        open(f'{seeds}/parse/object-{n}', 'wb').write(text + b'\0' + data)
        if b'<x:xmpmeta' in data or b'<?xpacket' in data:
            open(f'{seeds}/xmp/packet-{n}', 'wb').write(data)
    else:
        open(f'{seeds}/parse/object-{n}', 'wb').write(body)
PY

# Filter inputs: a choice byte (filter in the low two bits), a shape byte, a column count, data.
python3 - "$data/filters/lcg-letters.lzw" "$seeds/filters" <<'PY'
import base64, sys, zlib
lzw = open(sys.argv[1], 'rb').read()
out = sys.argv[2]
text = b'q 1 0 0 1 0 0 cm Q\n' * 40
rows = b''.join(bytes([2]) + bytes(range(i, i + 12)) for i in range(8))
samples = {
    'flate': b'\x00\x08\x01' + zlib.compress(text),
    'flate-png-predictor': b'\x1c\x0b\x04' + zlib.compress(rows),
    'ascii85': b'\x01\x08\x01' + base64.a85encode(text, adobe=True)[2:],
    'asciihex': b'\x02\x08\x01' + text.hex().encode() + b'>',
    'lzw': b'\x23\x08\x01' + lzw,
}
for name, data in samples.items():
    open(f'{out}/{name}', 'wb').write(data)
PY

# Other formats made from PngSuite pictures.
i=0
for name in basn2c08 basn0g08 basn0g01 basn3p04 basn6a08 basi0g04; do
    png=$data/pngsuite/$name.png
    $convert "$png" -quality 80 "$seeds/jpeg/$name.jpg"
    $convert "$png" -quality 80 -interlace JPEG "$seeds/jpeg/$name-progressive.jpg"
    $convert "$png" "$seeds/gif/$name.gif"
    $convert "$png" -interlace GIF "$seeds/gif/$name-interlaced.gif"
    $convert "$png" "BMP3:$seeds/load/$name.bmp"
    for compression in None LZW RLE Zip JPEG; do
        $convert "$png" -compress $compression "$seeds/tiff/$name-$compression.tif" 2>/dev/null || true
    done
    $convert "$png" -monochrome -compress Group4 "$seeds/tiff/$name-g4.tif"
    $convert "$png" -monochrome -compress Fax "$seeds/tiff/$name-g3.tif"
    $convert "$png" -define tiff:rows-per-strip=4 -compress LZW "$seeds/tiff/$name-strips.tif"
    i=$((i + 1))
done
# 16 bits per sample, in both byte orders, with and without the predictor.
for name in basn2c16 basn0g16; do
    png=$data/pngsuite/$name.png
    $convert "$png" -depth 16 -compress None -endian LSB "$seeds/tiff/$name-none.tif"
    $convert "$png" -depth 16 -compress LZW -define tiff:predictor=2 "$seeds/tiff/$name-lzw.tif"
    $convert "$png" -depth 16 -compress Zip -define tiff:predictor=2 -endian MSB \
        -define tiff:rows-per-strip=8 "$seeds/tiff/$name-zip.tif"
    $convert "$png" -depth 16 -compress RLE "$seeds/tiff/$name-rle.tif"
done
# The whole import sees every format; a trailing byte is its load option.
for file in "$seeds"/png/bas*.png "$seeds"/jpeg/* "$seeds"/gif/* "$seeds"/tiff/*; do
    { cat "$file"; printf '\x07'; } >"$seeds/load/$(basename "$file")"
done
for file in "$seeds"/load/*.bmp; do
    printf '\x07' >>"$file"
done
# The TIFF target reads a page choice from its first byte.
for file in "$seeds"/tiff/*; do
    { printf '\x01'; cat "$file"; } >"$file.seed" && mv "$file.seed" "$file"
done
# The image reader's helper: JPEG and TIFF files whose Exif blocks lie in every field.
python3 tests/data/hostile/make-hostile-jpegs.py --seeds "$seeds/decode"
