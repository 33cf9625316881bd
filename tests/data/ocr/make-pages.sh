#!/usr/bin/env bash
# Writes the text recognition fixtures: a 300 dpi page of four printed lines, as 8-bit gray and
# as 1-bit black and white. The PNG files are committed, so the tests need no fonts; run this
# again (ImageMagick and fonts-dejavu-core) only to change the page, and keep the tests' table of
# lines and baselines in step with the one below.
set -euo pipefail
cd "$(dirname "$0")"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
# Each line: its baseline's y in pixels, then its words. 12 pt at 300 dpi is 50 pixels an em.
lines=(
    "150|The quick brown fox jumps"
    "250|over the lazy dog"
    "350|Pages become searchable text"
    "450|Schöne Grüße aus Köln"
)

draw=()
for line in "${lines[@]}"; do
    draw+=(-annotate "+100+${line%%|*}" "${line#*|}")
done

convert -size 1400x560 xc:white -font "$font" -density 300 -pointsize 12 -fill black \
    "${draw[@]}" -colorspace Gray -units PixelsPerInch -density 300 \
    -define png:exclude-chunks=date,time page-gray.png
convert page-gray.png -threshold 50% -type Bilevel -units PixelsPerInch -density 300 \
    -define png:exclude-chunks=date,time page-bilevel.png
