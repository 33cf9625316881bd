#!/usr/bin/env bash
# The manual page has an entry for every option the program's --help names, and no other.
# Usage: CompareOptions.sh PROGRAM MANUAL-PAGE-SOURCE
set -euo pipefail
program=$1
page=$2

# --help: an option line starts with two to six spaces and the option's names ("  -o, --output
# FILE", "      --title TEXT"); descriptions continue further in.
helpOptions=$("$program" --help |
    grep -oE '^ {2,6}(-[[:alnum:]], )?--?[[:alnum:]][[:alnum:]-]*' |
    grep -oE -- '--?[[:alnum:]][[:alnum:]-]*' | sort -u)

# The page: the tag line after each .TP of the OPTIONS section, its roff escapes removed.
pageOptions=$(awk '/^\.SH/ { options = ($0 ~ /^\.SH +"?OPTIONS/) }
                   options && previous == ".TP" { print }
                   { previous = $0 }' "$page" |
    sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/\\%//g; s/"/ /g' |
    grep -oE -- '(^| )--?[[:alnum:]][[:alnum:]-]*' | tr -d ' ' | sort -u)

if [[ -z $helpOptions ]]; then
    echo "no options found in the --help of $program" >&2
    exit 1
fi
if [[ $helpOptions != "$pageOptions" ]]; then
    echo "The options of $program --help and of $page differ (< --help only, > page only):" >&2
    diff <(echo "$helpOptions") <(echo "$pageOptions") | grep '^[<>]' >&2
    exit 1
fi
echo "$(wc -l <<<"$helpOptions") options, the same in --help and $(basename "$page")"
