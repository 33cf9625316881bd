#!/usr/bin/env bash
# Installs the Debian packages Pagewell needs to build, run and test.
# Only missing packages are installed; the package lists are refreshed once.
set -euo pipefail

packages=(
    build-essential cmake make pkg-config clang
    # libFuzzer's runtime for clang, used by the fuzz targets
    libclang-rt-14-dev
    libgtest-dev libgmock-dev
    qt6-base-dev libcurl4-openssl-dev locales
    # JPEG 2000 headers and pictures in the image reader; the tests compare with opj_decompress
    libopenjp2-7-dev libopenjp2-tools
    libfreeimage-dev libseccomp-dev libwebp-dev libheif-dev libgif-dev libtiff-dev libpugixml-dev zlib1g-dev libisal-dev libdeflate-dev uuid-dev nettle-dev libexpat1-dev liblcms2-dev
    # the tests load the engine's own font program with FreeType
    libfreetype-dev
    # text recognition on pages, and the language data its tests read (English, and German for two at once)
    libtesseract-dev tesseract-ocr-eng tesseract-ocr-deu
    # jq reads the outline from qpdf's JSON in the bookmarks tests
    qpdf jq poppler-utils mupdf-tools xvfb xauth
    imagemagick libtiff-tools libjpeg-turbo-progs
    # Pillow composes the animated PNG frames the frame tests compare pages with
    python3 python3-pil
    # exiftool takes a multi-picture JPEG's second picture out for the window's test of every kind
    libimage-exiftool-perl
    # a CMYK profile for the archival tests' profiled CMYK JPEG
    libgs-common
    # the icon's bitmaps; checking and packaging the installed files
    librsvg2-bin desktop-file-utils appstream groff-base man-db dpkg-dev lintian file
)

if [[ "${1:-}" == "--bench" ]]; then
    packages+=(img2pdf imagemagick hyperfine time python3 python3-numpy python3-pil)
    # text recognition beside the pipeline and the command it is timed against, on pages
    # printed in DejaVu fonts
    packages+=(ocrmypdf tesseract-ocr fonts-dejavu-core)
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi

# The update check's tests read version numbers under a German locale (decimal comma) too.
ensure_test_locale() {
    if command -v localedef >/dev/null && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
    fi
}

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    ensure_test_locale
    exit 0
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_test_locale
