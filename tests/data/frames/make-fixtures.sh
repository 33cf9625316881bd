#!/usr/bin/env bash
# Makes the GIF and animated PNG fixtures of the frame tests: small pictures with transparent
# pixels, each GIF animation's second frame disposed of in one of the ways GIF knows, a
# two-frame GIF whose second frame is a small, partly transparent patch, as gifsicle's
# optimiser writes it, and animated PNG files with each blend and dispose operation. The tests
# compare every GIF page with ImageMagick's coalesced frames and every animated PNG page with
# Pillow's frames (apng-frames.py). Needs
# ImageMagick, gifsicle, apngasm and Pillow (python3-pil). Run from anywhere.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A red and a blue block on a transparent ground: the transparent corner must show the page's
# background.
convert -size 16x12 xc:none -fill red -draw 'rectangle 0,0 7,11' \
    -fill blue -draw 'rectangle 8,6 15,11' "$here/still-transparent.gif"

# Three frames on a 24 x 16 screen that starts transparent: a red corner, a blue patch with a
# transparent hole at +6+4 disposed of as named, and a green block whose transparent rest
# shows what the disposal left.
convert -size 24x16 xc:none -fill red -draw 'rectangle 0,0 11,7' f1.png
convert -size 12x8 xc:blue -fill none -draw 'color 5,3 point' \
    -draw 'rectangle 2,2 4,5' f2.png
convert -size 24x16 xc:none -fill green -draw 'rectangle 10,6 20,14' f3.png
for disposal in none background previous; do
    convert -dispose none -page 24x16+0+0 f1.png -dispose "$disposal" -page 24x16+6+4 f2.png \
        -dispose none -page 24x16+0+0 f3.png -loop 0 "$here/anim-$disposal.gif"
done

# A full red frame and a blue half whose other half is transparent, optimised so that the
# second frame is a patch of its own size.
convert -size 16x12 xc:red r.gif
convert -size 16x12 xc:none -fill blue -draw 'rectangle 0,0 7,11' b.png
convert -dispose none r.gif b.png -loop 0 two.gif
gifsicle -O2 two.gif > "$here/two-frames.gif"

# Animated PNG files. Four RGBA frames written by Pillow with the operations named: the first
# replaces the empty canvas (a half-transparent blue block), the second is blended over it and
# then put back as it was, the third is blended over and then cleared to transparent, the
# fourth is blended over what is left. Frames blended over have opaque or transparent pixels
# only: Pillow, which the tests read the files with, blends partial alpha over its alpha wrongly.
python3 "$here/apng-frames.py" --make-ops "$here/apng-ops.png"
# apngasm's own choice of operations on a palette with tRNS, its first picture kept out of the
# animation (-f): the default image only a viewer without animation shows.
convert -size 20x14 xc:none -fill '#3060c0' -draw 'rectangle 0,0 19,13' -fill none \
    -draw 'color 0,0 point' d0.png
convert -size 20x14 xc:none -fill orange -draw 'rectangle 2,2 9,9' d1.png
convert -size 20x14 xc:none -fill orange -draw 'rectangle 2,2 9,9' -fill teal \
    -draw 'rectangle 8,6 17,12' d2.png
convert -size 20x14 xc:none -fill teal -draw 'rectangle 8,6 17,12' d3.png
apngasm "$here/apng-skip.png" d0.png d1.png d2.png d3.png -f > /dev/null
# Pillow's RGBA animation of two opaque blocks whose own image, a half-transparent block, is no
# frame of it: read as a still file's, that image keeps its alpha.
python3 "$here/apng-frames.py" --make-own "$here/apng-own.png"
