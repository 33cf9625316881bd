#!/usr/bin/env bash
# Makes the GIF fixtures of the frame tests: small pictures with transparent pixels, each
# animation's second frame disposed of in one of the ways GIF knows, and a two-frame file
# whose second frame is a small, partly transparent patch, as gifsicle's optimiser writes it.
# The tests compare every page with what ImageMagick's coalescing (and Pillow's) show. Needs
# ImageMagick and gifsicle. Run from anywhere.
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
