#!/usr/bin/env bash
# `make bench`: the comparison with other converters, the cost of --verify, then the engine's
# document benchmark when it has been built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash bench/compare.sh "$@"
echo
bash bench/verify.sh "$@"
if [[ -x build/bin/DocumentBench ]]; then
    echo
    echo "== DocumentBench"
    build/bin/DocumentBench
fi
if [[ -x build/bin/ListBench ]]; then
    echo
    echo "== ListBench"
    QT_QPA_PLATFORM=offscreen build/bin/ListBench
fi
