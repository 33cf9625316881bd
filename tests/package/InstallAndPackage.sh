#!/usr/bin/env bash
# Installs a finished build into a temporary prefix and checks every installed file, then
# builds the Debian package, runs lintian on it, and converts a PNG with the programs
# unpacked from it. Usage: InstallAndPackage.sh BUILD-FOLDER
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$(dirname "$0")/../..")
sample=$source/tests/data/pngsuite/basn2c08.png
textPage=$source/tests/data/ocr/page-bilevel.png
textPageWord=searchable

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The program converts one PNG into a PDF that qpdf finds sound, a BMP file, whose pixels its
# image reader decodes in the helper process installed with it, and a page of text, which it
# recognises with the module installed with it.
converts() {
    local program=$1 output=$scratch/$2.pdf bitmap=$scratch/sample.bmp
    if ! "$program" --quiet -o "$output" "$sample" || ! qpdf --check "$output" >/dev/null; then
        fail "$program does not convert $sample"
    fi
    [[ -f $bitmap ]] || convert "$sample" "BMP3:$bitmap"
    if ! "$program" --quiet -o "$output" "$bitmap" || ! qpdf --check "$output" >/dev/null; then
        fail "$program does not convert a BMP file: its image reader is missing or broken"
    fi
    if ! "$program" --quiet --ocr eng -o "$output" "$textPage" ||
        ! pdftotext "$output" - | grep -qw "$textPageWord"; then
        fail "$program does not recognise text: its recognition module is missing or broken"
    fi
}

check_manual_page() {
    local page=$1 warnings
    warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
    [[ -z $warnings ]] || fail "$page: groff warns: $warnings"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
        2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page: man warns: $warnings"
}

check_desktop_entry() {
    local entry=$1 prefix=$2 icon
    desktop-file-validate "$entry" || fail "$entry: desktop-file-validate"
    grep -qx 'Exec=pagewell %F' "$entry" || fail "$entry: Exec is not 'pagewell %F'"
    grep -qx 'MimeType=image/png;image/jpeg;image/jp2;image/x-jp2-codestream;image/tiff;image/gif;image/bmp;image/webp;image/heic;image/heif;image/avif;' "$entry" ||
        fail "$entry: MimeType"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [[ -f $prefix/share/icons/hicolor/scalable/apps/$icon.svg ]] ||
        fail "$entry: no installed icon '$icon'"
}

check_metainfo() {
    local metainfo=$1 prefix=$2 version launchable
    appstreamcli validate --no-net "$metainfo" >/dev/null || {
        appstreamcli validate --no-net "$metainfo" >&2 || true
        fail "$metainfo: appstreamcli validate"
    }
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
    [[ -f $prefix/share/applications/$launchable ]] || fail "$metainfo: launchable '$launchable'"
    version=$(sed -n 's/^Version=//p' "$build/etc/xdg/Corvanta/Pagewell.ini")
    grep -q "<release version=\"$version\"" "$metainfo" || fail "$metainfo: no release $version"
}

# What the completion offers for the words after the installed program's name; the last word
# is the one being completed. It runs in a folder that holds album.pdf.
completions() {
    local script=$1 prefix=$2
    shift 2
    mkdir -p "$scratch/completion" && touch "$scratch/completion/album.pdf"
    (cd "$scratch/completion" && bash -c 'source "$1"; shift; COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1)); _pagewell_cli; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$script" "$prefix/bin/pagewell-cli" "$@")
}

check_completion() {
    local script=$1 prefix=$2 row words expected offered
    bash -n "$script" || fail "$script: syntax"
    # words to complete | what is offered
    local rows=("--out|--output" "-o al|album.pdf" "--quiet al|album.pdf" "--background |")
    for row in "${rows[@]}"; do
        read -ra words <<<"${row%|*} "
        [[ $row == *" |"* ]] && words+=("")
        expected=${row#*|}
        offered=$(completions "$script" "$prefix" "${words[@]}")
        [[ $offered == "$expected" ]] ||
            fail "$script: completing '${row%|*}' offered '$offered', not '$expected'"
    done
}

check_installed_file() {
    local file=$1 prefix=$2 relative=${1#"$2"/} size
    case $relative in
        bin/pagewell-cli) converts "$file" installed ;;
        bin/pagewell)
            [[ -x $file ]] || fail "$file is not executable"
            if ldd "$file" | grep -q 'not found'; then fail "$file: missing libraries"; fi
            ;;
        libexec/pagewell/pagewell-decode)
            [[ -x $file ]] || fail "$file is not executable"
            if ldd "$file" | grep -q 'not found'; then fail "$file: missing libraries"; fi
            ;;
        libexec/pagewell/pagewell-ocr.so)
            file -b "$file" | grep -q 'shared object' || fail "$file is not a shared object"
            if ldd "$file" | grep -q 'not found'; then fail "$file: missing libraries"; fi
            ;;
        etc/xdg/Corvanta/Pagewell.ini)
            cmp -s "$file" "$build/etc/xdg/Corvanta/Pagewell.ini" || fail "$file differs"
            ;;
        share/applications/*.desktop) check_desktop_entry "$file" "$prefix" ;;
        share/metainfo/*.metainfo.xml) check_metainfo "$file" "$prefix" ;;
        share/man/man1/*.1.gz) check_manual_page "$file" ;;
        share/icons/hicolor/scalable/apps/*.svg)
            rsvg-convert "$file" >/dev/null || fail "$file does not render"
            ;;
        share/icons/hicolor/*/apps/*.png)
            size=${relative#share/icons/hicolor/}
            size=${size%%x*}
            file -b "$file" | grep -q "^PNG image data, $size x $size," ||
                fail "$file is not a $size pixel PNG"
            ;;
        share/bash-completion/completions/pagewell-cli) check_completion "$file" "$prefix" ;;
        share/doc/pagewell/copyright)
            head -1 "$file" | grep -q '^Format: ' || fail "$file is not a copyright file"
            ;;
        share/doc/pagewell/changelog.gz)
            zcat "$file" | head -1 | grep -q '^pagewell (' || fail "$file is not a changelog"
            ;;
        *) fail "no check for the installed file $relative" ;;
    esac
}

echo "== Installing into a temporary prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
installed=0
while IFS= read -r -d '' file; do
    check_installed_file "$file" "$prefix"
    installed=$((installed + 1))
done < <(find "$prefix" -type f -print0)
echo "$installed installed files checked"
# Everything stayed inside the prefix.
while IFS= read -r file; do
    [[ $file == "$prefix"/* ]] || fail "installed outside the prefix: $file"
done <"$build/install_manifest.txt"

echo "== Building the Debian package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb=$(echo "$scratch"/package/pagewell_*.deb)
[[ -f $deb ]] || { fail "no package built"; exit 1; }
dpkg-deb --info "$deb"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/xdg/Corvanta/Pagewell.ini ||
    fail "the settings file is no conffile"
[[ -n $(dpkg-deb --field "$deb" Depends) ]] || fail "the package names no dependencies"

echo "== lintian"
# Errors fail the test; the remaining tags are printed for the record.
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

echo "== The unpacked package"
dpkg-deb -x "$deb" "$scratch/unpacked"
converts "$scratch/unpacked/usr/bin/pagewell-cli" unpacked
[[ -x $scratch/unpacked/usr/libexec/pagewell/pagewell-decode ]] ||
    fail "the package has no image reader helper"
[[ -f $scratch/unpacked/usr/libexec/pagewell/pagewell-ocr.so ]] ||
    fail "the package has no text recognition module"
dpkg-deb --field "$deb" Depends | grep -q libtesseract ||
    fail "the package does not depend on the text recognition library"
dpkg-deb --field "$deb" Depends | grep -q libopenjp2 ||
    fail "the package does not depend on the JPEG 2000 library"
[[ -f $scratch/unpacked/etc/xdg/Corvanta/Pagewell.ini ]] || fail "the package has no settings file"

if ((failures > 0)); then
    echo "$failures checks failed" >&2
    exit 1
fi
echo "The install and the package are sound."
