#!/usr/bin/env bash
# Makes the WebP, HEIF and AVIF fixtures of the decoded-picture tests, and beside each the
# picture its own decoder gives (NAME.expected.png, 8 bits a sample, alpha kept; one for each
# frame of the animation: NAME.N.expected.png), which the tests compare the pages with.
# Needs ImageMagick, heif-enc and heif-convert (libheif-examples), cwebp, dwebp and webpmux
# (webp), exiftool, and the sRGB profile of icc-profiles-free or colord. Run from anywhere.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
profile=/usr/share/color/icc/ghostscript/srgb.icc

# Smooth noise, so that every block and every transform matters, and a ramp of alpha.
convert -size 48x32 xc: -seed 3 +noise Random -blur 0x2 -depth 8 src.png
convert -size 32x48 gradient:white-black -rotate 90 alpha.png
convert src.png alpha.png -alpha off -compose CopyOpacity -composite -depth 8 PNG32:rgba.png
convert -size 48x32 gradient:'#102030'-'#f0c080' -depth 16 deep.png

heif-enc -q 90 -o heic-alpha.heic rgba.png
heif-enc -q 90 -b 10 -o heic-10bit.heic deep.png
heif-enc -q 90 -o upright.heic src.png
# A quarter turn anticlockwise: the picture is stored lying and shown 32 wide, 48 high.
"$here/add-irot.py" upright.heic heic-turned.heic 1
convert src.png -profile "$profile" profiled.png
heif-enc -A -q 90 -o avif-profiled.avif profiled.png

cwebp -quiet -lossless src.png -o webp-lossless.webp
cwebp -quiet -q 80 src.png -o lossy.webp
webpmux -set icc "$profile" lossy.webp -o webp-lossy-profiled.webp >/dev/null
cwebp -quiet -q 80 rgba.png -o webp-alpha.webp

# Three frames on a 48 x 32 canvas: the picture; a half-transparent red block blended over it
# and then disposed of (its area cleared to transparent); an opaque blue block put in place.
cwebp -quiet -lossless src.png -o f1.webp
convert -size 16x12 'xc:rgba(255,0,0,0.5)' PNG32:f2.png
cwebp -quiet -lossless -exact f2.png -o f2.webp
convert -size 12x10 xc:blue PNG32:f3.png
cwebp -quiet -lossless f3.png -o f3.webp
webpmux -frame f1.webp +100+0+0+0-b -frame f2.webp +100+10+8+1+b -frame f3.webp +100+30+16+0-b \
    -loop 0 -o webp-animated.webp >/dev/null

for file in heic-alpha.heic heic-10bit.heic heic-turned.heic avif-profiled.avif; do
    heif-convert "$file" decoded.png >/dev/null
    convert decoded.png -depth 8 "PNG32:${file%.*}.expected.png"
done
for file in webp-lossless.webp webp-lossy-profiled.webp webp-alpha.webp; do
    dwebp -quiet "$file" -pam -o decoded.pam
    convert decoded.pam -depth 8 "PNG32:${file%.*}.expected.png"
done
convert src.png PNG32:webp-animated.1.expected.png
convert src.png f2.png -geometry +10+8 -compose Over -composite PNG32:frame2.png
cp frame2.png webp-animated.2.expected.png
convert frame2.png \( -size 16x12 xc:none \) -geometry +10+8 -compose Copy -composite \
    f3.png -geometry +30+16 -compose Copy -composite PNG32:webp-animated.3.expected.png

# Files a browser shows turned by their Exif orientation, which the decoders do not apply: a WebP
# file with an EXIF chunk (8: a quarter turn anticlockwise) and a PNG file with an eXIf chunk
# (6: a quarter turn clockwise), both of the lossless picture.
cp webp-lossless.webp webp-turned.webp
exiftool -q -overwrite_original -Orientation#=8 -n webp-turned.webp
convert src.png -strip PNG24:png-turned.png
exiftool -q -overwrite_original -Orientation#=6 -n png-turned.png
# The turned HEIF file with an Exif orientation as well, which its irot property already
# applies: it must not turn the picture a second time.
cp heic-turned.heic heic-turned-exif.heic
exiftool -q -overwrite_original -Orientation#=6 -n heic-turned-exif.heic
convert webp-lossless.expected.png -rotate 270 PNG32:webp-turned.expected.png
convert png-turned.png -rotate 90 PNG32:png-turned.expected.png

# Damaged copies: each cut off in the middle of its picture data.
for file in heic-alpha.heic avif-profiled.avif webp-lossless.webp; do
    size=$(stat -c %s "$file")
    head -c $((size * 2 / 3)) "$file" > "damaged-${file}"
done

cp heic-alpha.heic heic-10bit.heic heic-turned.heic avif-profiled.avif webp-lossless.webp \
    webp-lossy-profiled.webp webp-alpha.webp webp-animated.webp webp-turned.webp png-turned.png \
    heic-turned-exif.heic damaged-* *.expected.png "$here/"
