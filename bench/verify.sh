#!/usr/bin/env bash
# What --verify costs: pagewell-cli on the benchmark's rgb set with and without it, median
# wall time and peak memory of a few runs each, and the check's own time as it reports it.
#
#   bash bench/verify.sh [--runs N]
#
# The rgb set is the one bench/run.sh has made in bench/out/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
while (($#)); do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    *) echo "verify.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done

out=bench/out
cli=build/bin/pagewell-cli
[[ -x $cli ]] || { echo "verify.sh: build $cli first (make build)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "verify.sh: GNU time is missing" >&2; exit 2; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

set_dir=$out/corpus/rgb
[[ -d $set_dir ]] || { echo "verify.sh: no rgb set in $out/corpus (run bench/run.sh)" >&2; exit 2; }
echo "== --verify on the rgb set: $(ls "$set_dir"/*.png | wc -l) images, $(du -sh "$set_dir" | cut -f1) of PNG, $runs runs each"
for mode in plain verify; do
    times=()
    memories=()
    checks=()
    for ((i = 0; i < runs; i++)); do
        options=(--quiet -o "$out/verify-$mode.pdf")
        [[ $mode == verify ]] && options+=(--verify)
        report=$(/usr/bin/time -f "%e %M" -o "$out/verify-time.txt" "$cli" "${options[@]}" "$set_dir")
        read -r seconds kilobytes <"$out/verify-time.txt"
        times+=("$seconds")
        memories+=("$kilobytes")
        if [[ $mode == verify ]]; then
            checks+=("$(sed -n 's/^verified .* in \([0-9.]*\) s: all identical$/\1/p' <<<"$report")")
        fi
    done
    line="$mode: median $(printf '%s\n' "${times[@]}" | median) s, peak $(($(printf '%s\n' "${memories[@]}" | median) / 1024)) MiB"
    if [[ $mode == verify ]]; then
        line+=", the check itself $(printf '%s\n' "${checks[@]}" | median) s"
    fi
    echo "$line"
done
rm -f "$out/verify-time.txt"
