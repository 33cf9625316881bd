#!/usr/bin/env bash
# Starts Pagewell's window from the build tree; files and folders given are added to its list.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/bin/pagewell "$@"
