#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion, as bash calls it after Tab: options, and the values of the options that take one.
# usage: completion_test.sh BASH_COMPLETION
set -uo pipefail
completion=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/dir"
touch "$work/a.png" "$work/b.txt" "$work/c.pgm" "$work/d.gif" "$work/e.json" "$work/script.txt" "$work/my game.txt"
cd "$work" || exit 1
# shellcheck source=/dev/null
source "$completion"
[[ $(complete -p warptrail) == "complete -F _warptrail warptrail" ]] || { echo "FAIL: not registered"; exit 1; }

failures=0
# The command line up to the cursor, split into words as bash does ("=" is a word of its own, and the word
# being completed when the cursor is just after it); then the replies expected, sorted, joined by "|".
cases=(
    "--h"                      "--headless|--help"
    "--ver"                    "--verbose|--version"
    "--mute --f"               "--fullscreen"
    "--scale 1"                "1|10|11|12|13|14|15|16"
    "--scale = 9"              "9"
    "--screenshot ''"          "a.png|dir"
    "--screenshot ="           "a.png|dir"
    "--headless --screenshot=a" "a.png"
    "--pixels ''"              "c.pgm|dir"
    "--animation ''"           "d.gif|dir"
    "--an"                     "--animation"
    "--results ''"             "dir|e.json"
    "--trace ''"               "b.txt|dir|my game.txt|script.txt"
    "--script s"               "script.txt"
    "--script 'my '"           "my game.txt"
    "--clock ''"               ""
    "--count-us 1"             ""
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    line=${cases[i]} expected=${cases[i + 1]}
    eval "words=(warptrail ${line//=/ = })"
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    _warptrail
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd'|')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: warptrail $line<Tab>: got '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
done

# An empty word offers every option, and only options.
COMP_WORDS=(warptrail "")
COMP_CWORD=1
_warptrail
[[ ${#COMPREPLY[@]} -ge 10 && $(printf '%s\n' "${COMPREPLY[@]}" | grep -vc '^--') -eq 0 ]] ||
    { echo "FAIL: empty word: ${COMPREPLY[*]}"; failures=$((failures + 1)); }

[[ $failures -eq 0 ]] && echo "completion: all $((${#cases[@]} / 2 + 1)) cases passed"
exit $((failures > 0))
