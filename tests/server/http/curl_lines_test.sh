#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's and the server's manual page's curl lines, run as written (the address aside) against a real
# server on a loopback port with a fresh board each: the example recording they post is verified and stored
# (201), and the board they read then lists it.
# usage: curl_lines_test.sh SERVER VERIFIER SOURCE_DIR
set -uo pipefail
server=$1 verifier=$2 repo=$3
command -v curl >/dev/null || { echo "skipped: no curl"; exit 77; }
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# The lines of a text that start with "curl ", in order.
readme_lines() { sed -n '/^```sh$/,/^```$/p' "$repo/README.md" | grep '^curl '; }
# The manual page's: roff's \- is -, each line a .B "..." of the EXAMPLES section, the documents' folder the
# source tree's docs.
manual_lines() {
  sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$repo/packaging/warptrail-server.8.in" | grep '^\.B "curl ' |
    sed -e 's/^\.B "//' -e 's/"$//' -e 's/\\-/-/g' -e "s|@WARPTRAIL_DOC_DIR_ROFF@|$repo/docs|g"
}

# Runs each line against a fresh server; the first must store the game (201), the last list it.
check() {
  local what=$1 lines=$2
  [ -n "$lines" ] || { echo "FAIL: no curl lines in $what"; return 1; }
  rm -rf "$work/board" && mkdir -p "$work/board"
  local args=(--listen 127.0.0.1:0 --db "$work/board/scores.db" --verifier "$verifier" --data "$work/board")
  [ "$(id -u)" = 0 ] && args+=(--allow-root)
  "$server" "${args[@]}" >"$work/out" 2>"$work/err" &
  pid=$!
  local url=
  for _ in $(seq 1 100); do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/out" | head -n 1)
    [ -n "$url" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "FAIL: the server did not start"; cat "$work/err"; return 1; }
  local n=0 status=0
  while IFS= read -r line; do
    n=$((n + 1))
    # As written, but to this server and with the status written after the answer.
    local run=${line//http:\/\/127.0.0.1:8080/$url}
    (cd "$repo" && eval "$run -sS -w '\n%{http_code}'") >"$work/answer.$n" || { echo "FAIL: $what line $n: $line"; status=1; }
  done <<<"$lines"
  if [ "$(tail -n 1 "$work/answer.1")" != 201 ]; then
    echo "FAIL: $what's first curl line did not store the game:"; cat "$work/answer.1"; status=1
  fi
  if ! grep -q '"score":140' "$work/answer.$n"; then
    echo "FAIL: $what's last curl line does not list the game:"; cat "$work/answer.$n"; status=1
  fi
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
  [ "$status" = 0 ] && echo "$what: $n curl lines as written, the example stored and listed"
  return "$status"
}

check README "$(readme_lines)" && check "the manual page" "$(manual_lines)"
