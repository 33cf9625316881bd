#!/usr/bin/env bash
# Makes the JPEG files whose resolution is written in their Exif block (IFD0 XResolution,
# YResolution and ResolutionUnit), as cameras write it, beside or instead of a JFIF density.
# Needs ImageMagick and exiftool. Run from anywhere.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

convert -size 30x20 gradient:red-blue -quality 90 base.jpg
exif() { # name, then exiftool's arguments
    local name=$1
    shift
    cp base.jpg "$name"
    exiftool -q -overwrite_original "$@" "$name"
}
# No JFIF segment: the Exif block alone names 300 dpi, or 50 dots per centimetre (127 dpi).
exif exif-300dpi.jpg -JFIF:all= -XResolution=300 -YResolution=300 -ResolutionUnit=inches
exif exif-50dpcm.jpg -JFIF:all= -XResolution=50 -YResolution=50 -ResolutionUnit=cm
# A JFIF density of 200 dpi beside the Exif block's 300: the JFIF one wins.
exif jfif-200dpi-exif-300dpi.jpg -JFIF:ResolutionUnit=inches -JFIF:XResolution=200 \
    -JFIF:YResolution=200 -IFD0:XResolution=300 -IFD0:YResolution=300 -IFD0:ResolutionUnit=inches
# A JFIF segment without a unit (an aspect ratio only): the Exif block's 300 dpi counts.
exif jfif-ratio-only-exif-300dpi.jpg -JFIF:ResolutionUnit=None -JFIF:XResolution=1 \
    -JFIF:YResolution=1 -IFD0:XResolution=300 -IFD0:YResolution=300 -IFD0:ResolutionUnit=inches
cp exif-*.jpg jfif-*.jpg "$here/"
