#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A game played in a real window (Xvfb) with --submit to a real warptrail-server on a loopback port: keys
# typed with xdotool (XTEST), each once the game has taken the one before (the live trace says so), then the
# place printed once the window is closed and the claim token kept. HOME and the XDG folders are the test's.
#
# Usage: window_submit_test.sh WARPTRAIL   (warptrail-server and warptrail-verify beside it)
set -euo pipefail
bin=$(realpath "$1")
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in game.out game.err server.log; do echo "--- $f" >&2; cat "$work/$f" >&2 2>/dev/null || true; done
  exit 1
}
# Every wait is for something to happen, looked at every 50 ms, within a limit only a wait that would never
# end reaches.
within() {
  local end=$((SECONDS + 60))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
has_display() { [ -s "$work/display" ]; }
within has_display || fail "no X display"
export DISPLAY=":$(head -n1 "$work/display")"

"$(dirname "$bin")/warptrail-server" --listen 127.0.0.1:0 --db "$work/scores.db" --allow-root \
  >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
listening() { grep -q 'http://127.0.0.1:[0-9]*/' "$work/server.out" 2>/dev/null; }
within listening || fail "the server did not start"
board=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/server.out" | head -n1)

env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$work/home" SDL_AUDIODRIVER=dummy \
  "$bin" --window --mute --trace "$work/trace.txt" --submit "$board" --name Xvfb \
  </dev/null >"$work/game.out" 2>"$work/game.err" &
game=$!
pids+=($game)
window_up() { xdotool search --name '^warptrail$' >/dev/null 2>&1; }
within window_up || fail "no window"
window=$(xdotool search --name '^warptrail$' | head -n1)
xdotool windowfocus "$window"

keys_taken() { grep -c ' key ' "$work/trace.txt" 2>/dev/null || true; }
taken_past() { [ "$(keys_taken)" -gt "$1" ]; }
# Types a key and waits until the game took it.
type_key() {
  local before
  before=$(keys_taken)
  xdotool key --clearmodifiers "$1"
  within taken_past "$before" || fail "the game did not take $1"
}
type_key space                              # the title
for key in 3 Return 0 Return 1 Return Up; do  # skill, background, palette, then straight up into the wall
  type_key "$key"
done
# The crash, the new best's initials (keys during the crash's pause are dropped), "play again?": n.
running() { kill -0 "$game" 2>/dev/null; }
end=$((SECONDS + 90))
while running && ((SECONDS < end)); do
  xdotool key n
  sleep 0.2
  xdotool key Return
  sleep 0.2
done
running && fail "the game did not end"
status=0
wait "$game" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
grep -qE "^verified: [0-9]+ points · place 1 of 1 today, 1 of 1 this week, 1 of 1 of all time · the board: $board/\\?period=day#game-1\$" "$work/game.out" ||
  fail "no place printed"
grep -qF "the name Xvfb is yours on this board: its claim token is kept in '$work/home/.config/warptrail/names'" "$work/game.out" ||
  fail "the token's place not told"
[ "$(stat -c %a "$work/home/.config/warptrail/names")" = 600 ] || fail "the names file is not 0600"
[ -z "$(ls -A "$work/home/.local/share/warptrail/unsent")" ] || fail "the recording sent is left in unsent/"
cat "$work/game.out"
