#!/usr/bin/env bash
# Makes the benchmark corpus in bench/out/corpus (rgb/ and rgba/ sets of COUNT images each),
# again only when its generator or its size changes.
#
#   bash bench/corpus.sh COUNT
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:?usage: bench/corpus.sh COUNT}
out=bench/out
# Debian's interpreter, where python3-numpy and python3-pil are installed.
python=/usr/bin/python3
[[ -x $python ]] || python=python3

mkdir -p "$out"
stamp="$(sha256sum bench/make_corpus.py | cut -d' ' -f1) count=$count"
if [[ ! -f $out/corpus/stamp || $(cat "$out/corpus/stamp") != "$stamp" ]]; then
    echo "Making the corpus in $out/corpus ..."
    rm -rf "$out/corpus"
    "$python" bench/make_corpus.py "$out/corpus" --count "$count" 2>/dev/null
    echo "$stamp" >"$out/corpus/stamp"
fi
