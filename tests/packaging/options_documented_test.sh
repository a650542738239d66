#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every option that --help lists is in the manual page and the bash completion, and they name no option
# the program does not have; every option that takes a value has its own case in the completion.
# usage: options_documented_test.sh WARPTRAIL MAN_PAGE_SOURCE BASH_COMPLETION
set -uo pipefail
program=$1 man_page=$2 completion=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

help=$("$program" --help) || fail "--help failed"
program_options=$(sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$help" | sort -u)
valued_options=$(sed -n 's/^  \(--[a-z-]*\) [A-Z].*/\1/p' <<<"$help" | sort -u)
[[ $(wc -l <<<"$program_options") -ge 2 ]] || fail "no options read from --help"

man_options=$(grep -o '\\-\\-[a-z][a-z\\-]*' "$man_page" | sed 's/\\-/-/g' | sort -u)
completion_options=$(sed -n '/local options="/,/"/p' "$completion" | grep -o -- '--[a-z][a-z-]*' | sort -u)

compare() {  # WHAT LIST: the list must name exactly the program's options
    local what=$1 list=$2
    local missing extra
    missing=$(comm -23 <(echo "$program_options") <(echo "$list") | tr '\n' ' ')
    extra=$(comm -13 <(echo "$program_options") <(echo "$list") | tr '\n' ' ')
    [[ -z $missing ]] || fail "$what lacks: $missing"
    [[ -z $extra ]] || fail "$what names options the program does not have: $extra"
}
compare "the manual page" "$man_options"
compare "the bash completion" "$completion_options"

for option in $valued_options; do
    grep -Eq "^ *([a-z|-]+ \| )*${option}( \| [a-z|-]+)*\)" "$completion" ||
        fail "the bash completion has no case for the value of $option"
done
[[ $failures -eq 0 ]] && echo "options documented: all checks passed"
exit $((failures > 0))
