#!/usr/bin/env bash
# `make bench`: pagewell-cli side by side with img2pdf, ImageMagick's convert, the cat floor and
# the zlib floor on the corpus of bench/make_corpus.py, the rows that show how time and memory
# scale, the window's list of 1,000 photos, and the window converting the rgb set with previews
# on and off beside pagewell-cli (bench/compare.py prints the table); then the engine's document
# benchmark, the preview of a 24-megapixel photo and the image list's own benchmark; last,
# pagewell-cli --ocr eng beside img2pdf | ocrmypdf and the tesseract command on scanned-looking
# text pages of bench/make_ocr_pages.py (bench/compare_ocr.py prints that table).
#
#   BENCH_ROUNDS=1 bash bench/run.sh        a quick look, one round per measurement
#   BENCH_SETS=rgb,window bash bench/run.sh  only some parts (rgb,rgba,big,mixed,bilevel,scaling,
#                                            window,previews,ocr)
#   BENCH_ON_DISK=1 bash bench/run.sh        corpus and outputs on the disk, not in RAM
#
# Debian's ImageMagick policy forbids writing PDF and caps memory and disk far below what a set
# needs. The script lifts those rules for its own run only: it re-runs itself in a private mount
# namespace and bind-mounts a copy of the policy without them over the system's file, which
# stays as it is for everyone else.
set -euo pipefail
cd "$(dirname "$0")/.."

out=bench/out
bin=build/bin
# Debian's interpreter, where python3-numpy and python3-pil are installed.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
policy=/etc/ImageMagick-6/policy.xml
sets=${BENCH_SETS:-rgb,rgba,big,mixed,bilevel,scaling,window,previews,ocr}
# The parts bench/compare.py measures; ocr is bench/compare_ocr.py's.
photo_sets=$(tr ',' '\n' <<<"$sets" | grep -v '^ocr$' | paste -sd, || true)

if [[ -z ${PAGEWELL_BENCH_PRIVATE_MOUNTS:-} ]]; then
    for tool in img2pdf /usr/bin/convert /usr/bin/time; do
        command -v "$tool" >/dev/null || {
            echo "run.sh: $tool is missing (bash scripts/install-deps.sh --bench)" >&2
            exit 2
        }
    done
    programs=(pagewell-cli)
    [[ -z $photo_sets ]] || programs+=(ZlibFloor)
    for program in "${programs[@]}"; do
        [[ -x $bin/$program ]] || { echo "run.sh: build $bin/$program first (make build)" >&2; exit 2; }
    done

    if [[ ,$sets, == *,ocr,* ]]; then
        for tool in tesseract ocrmypdf pdftotext; do
            command -v "$tool" >/dev/null || {
                echo "run.sh: $tool is missing (bash scripts/install-deps.sh --bench)" >&2
                exit 2
            }
        done
    fi

    # Each corpus is made again only when its generator changes.
    mkdir -p "$out"
    # The text pages of the bilevel set are typeset by bench/make_ocr_pages.py.
    stamp=$(cat bench/make_corpus.py bench/make_ocr_pages.py | sha256sum | cut -d' ' -f1)
    if [[ -n $photo_sets && (! -f $out/corpus/stamp || $(cat "$out/corpus/stamp") != "$stamp") ]]
    then
        echo "Making the corpus in $out/corpus (a few minutes, once) ..."
        rm -rf "$out/corpus" "$out/links"
        "$python" bench/make_corpus.py "$out/corpus" 2>/dev/null
        echo "$stamp" >"$out/corpus/stamp"
    fi
    stamp=$(sha256sum bench/make_ocr_pages.py | cut -d' ' -f1)
    if [[ ,$sets, == *,ocr,* &&
        (! -f $out/ocr-pages/stamp || $(cat "$out/ocr-pages/stamp") != "$stamp") ]]; then
        echo "Making the text pages in $out/ocr-pages ..."
        rm -rf "$out/ocr-pages"
        "$python" bench/make_ocr_pages.py "$out/ocr-pages"
        echo "$stamp" >"$out/ocr-pages/stamp"
    fi

    unshare_options=(--mount --propagation private)
    if [[ $(id -u) -ne 0 ]]; then
        # Without root, a user namespace gives the right to mount inside the private one.
        unshare_options+=(--map-root-user)
    fi
    PAGEWELL_BENCH_PRIVATE_MOUNTS=1 exec unshare "${unshare_options[@]}" bash "$0" "$@"
fi

# From here on in the private mount namespace.
if [[ -f $policy ]]; then
    grep -v -e 'domain="coder" rights="none" pattern="PDF"' \
        -e 'domain="resource" name="\(memory\|map\|area\|disk\)"' "$policy" >"$out/policy.xml"
    mount --bind "$out/policy.xml" "$policy"
fi

# Corpus and outputs go to a RAM file system when there is room, as the speed goals were
# measured: otherwise the disk's write-back of one tool's output slows the next tool down.
# BENCH_ON_DISK=1 keeps them on the disk. The swap file stays wherever TMPDIR says.
corpus=$out/corpus
pages=$out/ocr-pages
work=$out
scratch=/dev/shm/pagewell-bench
if [[ -z ${BENCH_ON_DISK:-} && -d /dev/shm ]] &&
    (($(df --output=avail -k /dev/shm | tail -1) > 6 * 1024 * 1024)); then
    rm -rf "$scratch"
    mkdir -p "$scratch"
    trap 'rm -rf "$scratch"' EXIT
    [[ ! -d $out/corpus ]] || cp -a "$out/corpus" "$scratch/corpus"
    [[ ! -d $out/ocr-pages ]] || cp -a "$out/ocr-pages" "$scratch/ocr-pages"
    corpus=$scratch/corpus
    pages=$scratch/ocr-pages
    work=$scratch
    echo "Corpus and outputs in $scratch (RAM)"
fi

if [[ -n $photo_sets ]]; then
    BENCH_SETS=$photo_sets "$python" bench/compare.py "$corpus" "$work" "$bin"
    [[ $work == "$out" ]] || cp "$work/results.md" "$out/results.md"
    echo
    echo "The table is also in $out/results.md."
fi

if [[ ,$sets, == *,rgb,* ]]; then
    echo
    bash bench/verify.sh --runs "${BENCH_ROUNDS:-3}"
fi

if [[ -x $bin/DocumentBench ]]; then
    echo
    echo "== DocumentBench"
    # Its own goal line says pass or FAIL; the list benchmark runs either way.
    "$bin/DocumentBench" || true
fi
if [[ -x $bin/PreviewBench ]]; then
    echo
    echo "== PreviewBench: the preview of a 24-megapixel photo"
    # Made once, beside the corpus.
    [[ -f $out/preview/photo24.jpg ]] || {
        mkdir -p "$out/preview"
        /usr/bin/convert -size 6000x4000 -seed 7 plasma:fractal -quality 90 "$out/preview/photo24.jpg"
        /usr/bin/convert "$out/preview/photo24.jpg" "$out/preview/photo24.png"
    }
    QT_QPA_PLATFORM=offscreen "$bin/PreviewBench" "$out/preview/photo24.jpg" "$out/preview/photo24.png"
fi
if [[ -x $bin/ListBench ]]; then
    echo
    echo "== ListBench"
    QT_QPA_PLATFORM=offscreen "$bin/ListBench"
fi
if [[ ,$sets, == *,ocr,* ]]; then
    echo
    echo "== Text recognition"
    "$python" bench/compare_ocr.py "$pages" "$work" "$bin"
    [[ $work == "$out" ]] || cp "$work/ocr-results.md" "$out/ocr-results.md"
    echo
    echo "The table is also in $out/ocr-results.md."
fi
