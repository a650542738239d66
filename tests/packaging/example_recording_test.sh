#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed example recording is the game of the example script: both replay headless to the same
# results, a crashed round a leaderboard server ranks (the autopkgtest posts it). A change of the game's
# rules that moves either shows here; make the recording again as its comment says.
# usage: example_recording_test.sh PROGRAM EXAMPLES_DIR
set -uo pipefail
program=$1 examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --headless --script "$examples/short-game.txt" --results "$work/script.json" >/dev/null 2>&1 ||
  { echo "FAIL: the example script does not run"; exit 1; }
"$program" --headless --script "$examples/short-game.rec" --results "$work/recording.json" >/dev/null 2>&1 ||
  { echo "FAIL: the example recording does not run"; exit 1; }
cmp -s "$work/script.json" "$work/recording.json" ||
  { echo "FAIL: the recording's results differ from the script's:"; cat "$work/script.json" "$work/recording.json"; exit 1; }
head -n 1 "$examples/short-game.rec" | grep -q '^# warptrail recording: --format 2 ' ||
  { echo "FAIL: short-game.rec is not a format-2 recording"; exit 1; }
grep -q '"crash_ms":[0-9]' "$work/recording.json" || { echo "FAIL: no round of the recording crashed"; exit 1; }
echo "example recording: the same results as the script: $(cat "$work/recording.json")"
