#!/usr/bin/env bash
# The bash completion of tamsel-cli, sourced after bash-completion itself as
# an interactive shell would, and asked to complete a table of command lines
# in a folder of known files.
#
# Usage: completion_test.sh TAMSEL_CLI COMPLETION_FILE
set -uo pipefail

cli_dir=$(dirname "$(realpath "$1")")
completion=$(realpath "$2")
framework=/usr/share/bash-completion/bash_completion
[ -f "$framework" ] || { echo "FAIL: bash-completion is not installed ($framework)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch -- a.txt b.log -notes.txt
mkdir sub

PATH=$cli_dir:$PATH
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"

# Outside a real completion compopt refuses to run; note what it was asked.
compopt() { compopt_args+="$* "; }

failures=0
# check LINE EXPECTED: completes LINE (the cursor at its end) and compares
# the sorted candidates, joined by spaces, with EXPECTED. "+nospace" at the
# end of EXPECTED means no space is to follow the candidate.
check() {
    local line=$1 expected=$2
    local -a COMP_WORDS COMPREPLY=()
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    local COMP_LINE=$line COMP_POINT=${#line} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    compopt_args=""
    _tamsel_cli tamsel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
    [[ $compopt_args == *nospace* ]] && got+=" +nospace"
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line' completes to '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}

check "tamsel-cli --" "--append --check-chars= --count --dry-run --eol= --help --ignore-case --keep-empty --keep= --memory= --quiet --removed= --repeated --skip-chars= --skip-fields= --temporary-directory= --trim --unique --version --zero-terminated"
check "tamsel-cli --q" "--quiet"
check "tamsel-cli --e" "--eol= +nospace"
check "tamsel-cli --eol " "any auto crlf lf"
check "tamsel-cli --keep " "first last"
check "tamsel-cli --keep=l" "last"
check "tamsel-cli --removed " "-notes.txt a.txt b.log sub"
check "tamsel-cli -f " ""
check "tamsel-cli --eol c" "crlf"
check "tamsel-cli --eol=l" "lf"
check "tamsel-cli " "-notes.txt a.txt b.log sub"
check "tamsel-cli -q a" "a.txt"
check "tamsel-cli a.txt s" "sub"
check "tamsel-cli -- -" "-notes.txt"
check "tamsel-cli --version " ""
check "tamsel-cli --temporary-directory " "sub"
check "tamsel-cli --memory " ""

[ "$failures" -eq 0 ] && echo "completion checked"
exit "$((failures > 0))"
