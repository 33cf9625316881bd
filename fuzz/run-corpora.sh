#!/usr/bin/env bash
# `make test-fuzz`: each libFuzzer target over its committed corpus and kept findings, then a
# few thousand fresh inputs of its own: about a minute in all. Any crash, leak, overflow,
# timeout or out-of-memory fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build-fuzz/bin
status=0
for source in fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    target=${name#fuzz_}
    work=$(mktemp -d)
    folders=("$work")
    for folder in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
        [[ -d $folder ]] && folders+=("$folder")
    done
    # New inputs go to the scratch folder first, so the committed corpus is never changed.
    if "$bin/$name" -runs=20000 -max_total_time=6 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/" "${folders[@]}" >"$work/log" 2>&1; then
        echo "$name: $(grep -E '^(Done|#[0-9]+ +DONE)' "$work/log" | tail -1)"
    else
        echo "$name: FAILED" >&2
        tail -40 "$work/log" >&2
        status=1
    fi
    rm -rf "$work"
done
exit $status
