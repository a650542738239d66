#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program in a real terminal: tmux runs it in a detached session of a fixed size, keys go in with
# send-keys, the screen comes back with capture-pane. Each way out must leave the terminal as it was found:
# tmux reports the alternate screen off and the cursor shown, and `stty -a` is what it was before.
#
# Usage: tmux_test.sh WARPTRAIL CASE
#   play-160x50, play-80x25, play-80x24
#                             the whole game: title, setup, a round, game over, "play again?" n, the end
#                             (at a quicker pace: the pace is not what they test)
#   quit                      Ctrl+Q in play ends the program at once, status 0; its recording and results
#                             end there with "quit", and the recording replays headless to the same trace
#   quit-title                Ctrl+Q while the game waits at the title for a key: recorded at the moment it
#                             came (not where the schedule stood), and replayed headless to the same trace
#   quit-hold                 Ctrl+Q at the "enlarge the terminal" message, which names it
#   break                     Ctrl+\ (the PC's Break) at a setup question: "*Break*" readable on the main
#                             screen afterwards (a fatal error's message takes the same way)
#   sigterm, sighup, sigint   the signal while the game plays
#   crash                     SIGSEGV while the game plays: the handler gives the terminal back, then dies
#   suspend                   Ctrl+Z at the title, checks in the shell, fg, and the picture back
#   suspend-kill, suspend-hup Ctrl+Z, then `kill %1` (`kill -HUP %1`) without fg: the program ends by the
#                             signal, the terminal untouched and as it was
#   term-vt100, term-linux    terminals without an alternate screen or colours: the game up, Ctrl+Q, and
#                             nothing of the picture, its hint row or a padding "$<..>" left on the screen
#   term-dumb                 TERM=dumb is refused with a clear message, status 2
#   resize                    a terminal made too small shows the message, made large again plays on
#   record, record-break      a game recorded with keys at random real moments (a pause on the way; the second
#                             ends by Ctrl+\ mid-round), then replayed headless: the same trace, the same
#                             screenshot at the end
#   replay                    a recording played as a film at twice the pace: the trace of its headless run;
#                             then once more, ended by Esc
#   kept                      a game played is kept (HOME is the test's folder): the hint row shows the best
#                             once the round crashed, --games lists it, the kept recording is the --record
#                             one byte for byte (0600 in a 0700 folder), --replay 1 plays it to the same trace
#                             showing that best; a run quit at the title, a --no-keep run and one after the
#                             settings' "keep-games = no" keep nothing; a folder that cannot be made is told
#                             once and the game and its --record file go on
#   submit                    a game played with --submit to a real warptrail-server on a loopback port (beside
#                             WARPTRAIL): its place printed on the shell's screen, the name's claim token kept
#                             (0600); with --no-keep, the recording made in unsent/ only to be sent gone again
#   submit-kept               the same game, kept, sent to a closed port: told once the terminal is given back,
#                             status 4, the kept file named (no copy in unsent/), then sent as --replay 1
#   submit-quit               Ctrl+Q at the title with --submit: nothing sent (no round ended), status 0
#   outputs                   a trace to the terminal itself is refused; a recording that stops fitting (a
#                             file size limit) is told on the bottom row at once, kept whole lines, status 3
set -euo pipefail
# The screen is read back as UTF-8 (half blocks, braille, the "×" of the size message).
export LC_ALL=C.UTF-8

bin=$(realpath "$1")
case_name=$2
work=$(mktemp -d)
sock="warptrail-test-$$"
fail() {
  echo "FAIL ($case_name): $*" >&2
  echo "--- screen ---" >&2
  tmux -L "$sock" capture-pane -p -t t >&2 || true
  echo "statuses: $(tr '\n' ' ' <"$work/statuses" 2>/dev/null)" >&2
  ps -o pid,ppid,pgid,tpgid,stat,wchan:20,cmd --ppid "$(tmux -L "$sock" display -p -t t '#{pane_pid}')" >&2 || true
  exit 1
}
server_pid=
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  # The shell may still be writing its history into $work as it goes.
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work"; }
}
trap cleanup EXIT

cols=160
rows=50
[ "$case_name" = play-80x25 ] && cols=80 && rows=25
[ "$case_name" = play-80x24 ] && cols=80 && rows=24
# Braille with a free row below it for the hint.
case "$case_name" in term-*) cols=100 rows=30 ;; esac
# A row free below the picture, for the messages told while the game goes on.
[ "$case_name" = outputs ] && rows=56
[ "$case_name" = kept ] && rows=56

T() { tmux -L "$sock" "$@"; }
screen_text() { T capture-pane -p -t t; }
# Every wait is for something to happen, looked at every 50 ms. Its limit is only there to fail a test that
# would never see it: real seconds, far more than it takes, since a loaded machine may hold the program, tmux
# and the shell up for seconds (CTest's TIMEOUT bounds the whole case).
kLimit=60
# Runs the command until it succeeds, at most $1 seconds of real time; false when the time is up.
within() {
  local limit=$1 end
  shift
  end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}
shows() { screen_text | grep -qF -- "$1"; }
# Waits until the screen shows the text (a fixed string).
wait_for() {
  within "${2:-$kLimit}" shows "$1" || fail "waited ${2:-$kLimit}s for: $1"
}
pane_state() { T display -p -t t '#{alternate_on} #{cursor_flag}'; }
# Resizes the window and waits until the pane has the size: tmux applies resizes later, and a quick second
# one can be lost behind the first, so it is asked again until it holds.
resize_to() {
  local i tty end=$((SECONDS + kLimit))
  tty=$(T display -p -t t '#{pane_tty}')
  for ((i = 0; SECONDS < end; i++)); do
    # The pane takes the size at once, but tmux hands it to the terminal device a little later (it gathers
    # quick resizes): both must have it.
    [ "$(T display -p -t t '#{pane_width}x#{pane_height}')" = "$1x$2" ] &&
      [ "$(stty -F "$tty" size 2>/dev/null)" = "$2 $1" ] && return 0
    ((i % 10 == 0)) && T resize-window -t t -x "$1" -y "$2"
    sleep 0.05
  done
  fail "the pane did not become $1x$2"
}
# The program is the job's only process, as when a player starts it: the shell's child.
game_pid() { ps -o pid= --ppid "$(T display -p -t t '#{pane_pid}')" | tr -d ' ' | head -n1; }

# The shell's prompt appends the status of each command to $work/statuses; `status_of N` waits for line N.
has_statuses() { [ "$(wc -l <"$work/statuses" 2>/dev/null || echo 0)" -ge "$1" ]; }
status_of() {
  within "$kLimit" has_statuses "$1" || fail "waited for the shell's prompt number $1"
  sed -n "${1}p" "$work/statuses"
}
next_status=0  # the line of the program's status

# The terminal as the shell sees it once the program is gone: main screen, cursor shown, same modes.
check_restored() {
  local expected_status=$1 status
  status=$(status_of "$next_status")
  [ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"
  [ "$(pane_state)" = "0 1" ] || fail "alternate screen and cursor flag are '$(pane_state)', expected '0 1'"
  T send-keys -t t "stty -a > $work/stty-after" Enter
  status_of $((next_status + 1)) >/dev/null
  grep -qE '(^| )echo( |$)' "$work/stty-after" || fail "echo is off"
  grep -qE '(^| )icanon( |$)' "$work/stty-after" || fail "icanon is off"
  diff "$work/stty-before" "$work/stty-after" >&2 || fail "stty -a differs"
}

# The shell notes the status of each command as its prompt comes back.
T -f /dev/null new-session -d -s t -x "$cols" -y "$rows" \
  "env -i PATH=$PATH HOME=$work TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' \
   PROMPT_COMMAND='echo \$? >> $work/statuses' bash --norc --noprofile"
T set -g status off
T set -g remain-on-exit on
T resize-window -t t -x "$cols" -y "$rows"
status_of 1 >/dev/null
T send-keys -t t "ulimit -c 0; stty -a > $work/stty-before" Enter
status_of 2 >/dev/null
next_status=3
args="--terminal --mute"
if [[ $case_name == submit* ]]; then
  "$(dirname "$bin")/warptrail-server" --listen 127.0.0.1:0 --db "$work/scores.db" --allow-root \
    >"$work/server.out" 2>"$work/server.log" &
  server_pid=$!
  listening() { grep -qo 'http://127.0.0.1:[0-9]*/' "$work/server.out" 2>/dev/null; }
  within "$kLimit" listening || fail "the server did not start: $(cat "$work/server.log")"
  board=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/server.out" | head -n1)
fi
case "$case_name" in
  # Not kept: the game is recorded in unsent/ only to be sent.
  submit) args+=" --submit $board --name Tmux --no-keep" ;;
  submit-quit) args+=" --submit $board --name Tmux" ;;
  submit-kept) args+=" --submit http://127.0.0.1:1" ;;  # a port nothing listens on
  play-*) args+=" --count-us 250" ;;
  quit | quit-title) args+=" --record $work/game.txt --trace $work/live.txt --results $work/live.json" ;;
  term-*) args+=" --verbose" ;;
  record | record-break)
    args+=" --record $work/game.txt --trace $work/live.txt --screenshot $work/live.png --results $work/live.json" ;;
  replay)
    # Setup answers, then steering every 150 ms, with a key only a recording writes this way.
    {
      echo "# warptrail recording: --clock 09:30:00.00 --count-us 1000"
      printf '%s\n' '400 "x"' '+300 "2" Enter' '+300 "1" Enter' '+300 "0" Enter' '+600 Up'
      for ((i = 0; i < 20; i++)); do printf '+150 %s\n' Left Down Right Up; done
      echo '+150 ext 59'
    } >"$work/film.txt"
    args+=" --replay $work/film.txt --speed 2 --trace $work/live.txt --screenshot $work/live.png"
    ;;
  outputs) args+=" --trace /dev/stdout" ;;
  kept) args+=" --count-us 250 --record $work/game.txt --trace $work/live.txt" ;;
esac
term=tmux-256color
case "$case_name" in term-*) term=${case_name#term-} ;; esac
T send-keys -t t "TERM=$term '$bin' $args" Enter
# A film may be past its title before anyone looks.
case "$case_name" in
  replay | outputs | term-dumb) ;;
  term-*) wait_for "hit any key" ;;
  *)
    wait_for "hit any key"
    [ "$(pane_state)" = "1 0" ] || fail "at the title: alternate screen and cursor flag are '$(pane_state)', expected '1 0'"
    ;;
esac

# Answers the setup questions; Ctrl+C first: the PC's key code 3, which at the title is just a key.
setup() {
  T send-keys -t t C-c
  wait_for "enter skill level"
  T send-keys -t t 3 Enter
  wait_for "BACKground"
  T send-keys -t t 0 Enter
  wait_for "pallette"
  T send-keys -t t 1 Enter
  wait_for "77 VOR"
}

case "$case_name" in
  play-160x50 | play-80x25 | play-80x24 | submit | submit-kept)
    setup
    # The playfield's frame is drawn in block characters; the status row reads as text.
    if [ "$cols" -ge 160 ]; then
      # A frame row in a cell with the background is a half block; in one with another frame, a coloured blank.
      screen_text | grep -qE '(▀{40}|▄{40})' || fail "no frame of half blocks"
    else
      screen_text | grep -qF '⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤' || fail "no frame of braille"
    fi
    T send-keys -t t Up
    # Steps score points: the score leaves 0. In 24 rows it stands in the bottom frame: "⣤63⣤⣤…77 VOR".
    scores() { screen_text | grep -qE '(^ *|[^0-9])[1-9][0-9]*[^0-9].*77 VOR'; }
    within "$kLimit" scores || fail "the score does not count"
    # Straight up into the wall: the crash, then perhaps the initials (typed once), then "play again?".
    initials_typed=0
    crashed_and_asked() {
      local text
      text=$(screen_text)
      if [ "$initials_typed" = 0 ] && grep -qF "initials" <<<"$text"; then
        T send-keys -t t A B Enter
        initials_typed=1
      fi
      grep -qF "play again?" <<<"$text"
    }
    within "$kLimit" crashed_and_asked || fail "no 'play again?'"
    T send-keys -t t n
    if [ "$case_name" = submit ]; then
      # The post comes once the terminal is given back: its places on the shell's screen.
      wait_for "verified: "
      screen_text | grep -qE "verified: [0-9]+ points · place 1 of 1 today, 1 of 1 this week, 1 of 1 of all time · the board: $board/\?period=day#game-1" ||
        fail "no place printed"
      wait_for "the name Tmux is yours on this board: its claim token is kept in '$work/.config/warptrail/names'"
      check_restored 0
      [ "$(stat -c %a "$work/.config/warptrail/names")" = 600 ] || fail "the names file is not 0600"
      [ -z "$(ls -A "$work/.local/share/warptrail/unsent")" ] || fail "the recording sent is left in unsent/"
    elif [ "$case_name" = submit-kept ]; then
      wait_for "warptrail: cannot reach the board at http://127.0.0.1:1: "
      check_restored 4
      # The game was kept, and it is the file sent: no copy in unsent/; sent again by its number.
      kept=("$work"/.local/share/warptrail/games/*.rec)
      [ "${#kept[@]}" = 1 ] && [ -s "${kept[0]}" ] || fail "the game is not kept in games/"
      [ -z "$(ls -A "$work/.local/share/warptrail/unsent" 2>/dev/null)" ] || fail "a kept game was copied to unsent/"
      screen_text | tr -d '\n' | grep -qF "the recording is kept in '${kept[0]}'" || fail "the message does not name ${kept[0]}"
      HOME=$work "$bin" --submit "$board" --replay 1 >"$work/sent.txt" 2>&1 || fail "the kept game is not taken: $(cat "$work/sent.txt")"
      grep -qE '^verified: [0-9]+ points · place 1 of 1 today' "$work/sent.txt" || fail "no place: $(cat "$work/sent.txt")"
    else
      wait_for "coming soon"
      check_restored 0
    fi
    ;;
  kept)
    games="$work/.local/share/warptrail/games"
    setup
    T send-keys -t t Up
    crashed_and_asked() {
      local text
      text=$(screen_text)
      grep -qF "initials" <<<"$text" && T send-keys -t t A B Enter && sleep 0.3
      grep -qF "play again?" <<<"$text"
    }
    within "$kLimit" crashed_and_asked || fail "no 'play again?'"
    # The round's score is the best of the kept games now, beside the keys' hint.
    wait_for "Ctrl+Z = suspend   best "
    best=$(screen_text | grep -oE 'suspend   best [0-9]+' | grep -oE '[0-9]+$')
    T send-keys -t t n
    wait_for "coming soon"
    check_restored 0
    [ "$(stat -c %a "$games")" = 700 ] || fail "the games' folder is $(stat -c %a "$games"), not 700"
    kept=("$games"/*.rec)
    [ "${#kept[@]}" = 1 ] || fail "kept ${#kept[@]} games, expected 1"
    [ "$(stat -c %a "${kept[0]}")" = 600 ] || fail "the kept game is $(stat -c %a "${kept[0]}"), not 600"
    cmp "$work/game.txt" "${kept[0]}" || fail "the kept recording differs from --record's"
    grep -qF '"end":"normal"' "${kept[0]%.rec}.json" || fail "no results beside the kept game"
    # The list: game 1, one round, its best.
    env -u XDG_DATA_HOME HOME="$work" "$bin" --games >"$work/games.txt" || fail "--games failed"
    cat "$work/games.txt"
    grep -qE "^   1  [0-9-]{10}  [0-9:]{8} +[0-9]+:[0-9]{2} +1 +$best\$" "$work/games.txt" || fail "--games does not list the game"
    # Replayed by its number, at four times the pace: the trace it was played with.
    next_status=$((next_status + 2))
    T send-keys -t t "'$bin' --terminal --mute --replay 1 --speed 4 --trace $work/film.txt" Enter
    wait_for "best $best"
    check_restored 0
    diff "$work/live.txt" "$work/film.txt" >&2 || fail "the replay of game 1 differs from the game played"
    # Quit at the title, and a game with --no-keep: nothing more is kept.
    next_status=$((next_status + 2))
    T send-keys -t t "'$bin' --terminal --mute" Enter
    wait_for "hit any key"
    T send-keys -t t C-q
    check_restored 0
    next_status=$((next_status + 2))
    T send-keys -t t "'$bin' --terminal --mute --no-keep" Enter
    wait_for "hit any key"
    setup
    T send-keys -t t 'C-\'
    check_restored 1
    # The settings' line stops it for good; a line it does not know is told before the game, naming the line.
    mkdir -p "$work/.config/warptrail"
    printf '# mine\nkeep-games = no\ncolour = red\n' >"$work/.config/warptrail/settings"
    next_status=$((next_status + 2))
    T send-keys -t t "'$bin' --terminal --mute" Enter
    wait_for "hit any key"
    setup
    T send-keys -t t 'C-\'
    check_restored 1
    wait_for "warptrail: $work/.config/warptrail/settings:3: unknown setting 'colour' (ignored)"
    kept=("$games"/*.rec)
    [ "${#kept[@]}" = 1 ] || fail "kept ${#kept[@]} games after a quit at the title, --no-keep and the setting, expected 1"
    # A folder that cannot be made (a file in its way): told once, on the bottom row as the round starts and
    # on stderr afterwards; the game plays on and the player's own recording is whole.
    rm "$work/.config/warptrail/settings"
    : >"$work/in-the-way"
    next_status=$((next_status + 2))
    T send-keys -t t "XDG_DATA_HOME=$work/in-the-way '$bin' --terminal --mute --record $work/own.txt" Enter
    wait_for "hit any key"
    setup
    wait_for "cannot keep this game"
    T send-keys -t t 'C-\'
    check_restored 1
    wait_for "warptrail: cannot keep this game in '$work/in-the-way/warptrail/games': a symbolic link or a file"
    [ "$(screen_text | grep -c 'cannot keep this game')" = 1 ] || fail "the failure to keep is not told once"
    tail -n1 "$work/own.txt" | grep -qE '^# warptrail end: [0-9.]+ break$' || fail "the player's recording is not whole"
    ;;
  quit)
    setup
    T send-keys -t t Up
    sleep 0.5
    T send-keys -t t Left
    sleep 0.3
    T send-keys -t t C-q
    check_restored 0
    tail -n1 "$work/game.txt" | grep -qE '^# warptrail end: [0-9.]+ quit$' || fail "the recording does not end with quit"
    grep -qF '"end":"quit"' "$work/live.json" || fail "the results do not end with quit"
    "$bin" --headless --script "$work/game.txt" --trace "$work/replayed.txt" || fail "the recording is refused"
    diff "$work/live.txt" "$work/replayed.txt" >&2 || fail "the headless replay's trace differs"
    ;;
  quit-title)
    # The title is up, so the program's clock has run past 0 while the game waits for a key.
    T send-keys -t t C-q
    check_restored 0
    end_line=$(tail -n1 "$work/game.txt")
    grep -qE '^# warptrail end: [0-9.]+ quit$' <<<"$end_line" || fail "the recording does not end with quit"
    [ "$end_line" != "# warptrail end: 0 quit" ] || fail "the quit is recorded where the schedule stood: $end_line"
    "$bin" --headless --script "$work/game.txt" --trace "$work/replayed.txt" || fail "the recording is refused"
    diff "$work/live.txt" "$work/replayed.txt" >&2 || fail "the headless replay's trace differs"
    tail -n1 "$work/replayed.txt" | grep -q " end quit$" || fail "the replay did not end with quit"
    ;;
  submit-quit)
    T send-keys -t t C-q
    wait_for "warptrail: the game is not sent: no round ended in a crash, and a board takes only finished rounds"
    check_restored 0
    [ -z "$(ls -A "$work/.local/share/warptrail/unsent")" ] || fail "a recording is left in unsent/"
    ;;
  quit-hold)
    resize_to 60 20
    wait_for "enlarge the terminal to at least 80×24 (Ctrl+Q quits)"
    T send-keys -t t C-q
    status_of "$next_status" >/dev/null
    resize_to "$cols" "$rows"
    check_restored 0
    ;;
  suspend-kill | suspend-hup)
    T send-keys -t t C-z
    wait_for "Stopped"
    [ "$(status_of 3)" = 148 ] || fail "stopped with status $(status_of 3), expected 148 (SIGTSTP)"
    pid=$(game_pid)
    next_status=4
    # bash sends SIGCONT after the signal to a stopped job, and tells how the job ended at its next prompt:
    # "Terminated" and "Hangup" are its words for the statuses 143 and 129.
    if [ "$case_name" = suspend-kill ]; then
      T send-keys -t t 'kill %1' Enter
      ended_by=Terminated
    else
      T send-keys -t t 'kill -HUP %1' Enter
      ended_by=Hangup
    fi
    check_restored 0
    screen_text | grep -qE "^\[1\][-+ ] +$ended_by +TERM=" || fail "the job did not end by the signal"
    ! kill -0 "$pid" 2>/dev/null || fail "the program is still there: $(ps -o stat=,wchan= -p "$pid")"
    ;;
  term-vt100 | term-linux)
    T send-keys -t t C-q
    check_restored 0
    wait_for "warptrail: terminal $term,"
    text=$(screen_text)
    grep -qF '$<' <<<"$text" && fail "padding written literally"
    grep -qF '= Break' <<<"$text" && fail "the hint row is left on the screen"
    grep -qE '^warptrail: terminal .* cells$' <<<"$text" || fail "the held-back message is not a line of its own"
    ;;
  term-dumb)
    check_restored 2
    wait_for "this terminal (TERM=dumb) cannot move its cursor"
    ;;
  break)
    T send-keys -t t x
    wait_for "enter skill level"
    T send-keys -t t 'C-\'
    check_restored 1
    wait_for "*Break*"
    ;;
  sigterm | sighup | sigint | crash)
    setup
    T send-keys -t t Up
    sleep 0.3
    pid=$(game_pid)
    [ -n "$pid" ] || fail "no game process"
    case "$case_name" in
      sigterm) kill -TERM "$pid"; expected=143 ;;
      sighup) kill -HUP "$pid"; expected=129 ;;
      sigint) kill -INT "$pid"; expected=130 ;;
      crash) kill -SEGV "$pid"; expected=139 ;;
    esac
    check_restored $expected
    ;;
  suspend)
    T send-keys -t t C-z
    wait_for "Stopped"
    [ "$(pane_state)" = "0 1" ] || fail "suspended: alternate screen and cursor flag are '$(pane_state)'"
    [ "$(status_of 3)" = 148 ] || fail "stopped with status $(status_of 3), expected 148 (SIGTSTP)"
    T send-keys -t t "stty -a > $work/stty-suspended" Enter
    status_of 4 >/dev/null
    diff "$work/stty-before" "$work/stty-suspended" >&2 || fail "stty -a differs while suspended"
    next_status=5
    T send-keys -t t fg Enter
    wait_for "hit any key"
    [ "$(pane_state)" = "1 0" ] || fail "after fg: alternate screen and cursor flag are '$(pane_state)'"
    # And it still plays.
    T send-keys -t t x
    wait_for "enter skill level"
    T send-keys -t t 'C-\'
    check_restored 1
    ;;
  resize)
    resize_to 60 20
    wait_for "enlarge the terminal to at least 80×24"
    resize_to 100 30
    wait_for "hit any key"
    resize_to "$cols" "$rows"
    T send-keys -t t x
    wait_for "enter skill level"
    T send-keys -t t 'C-\'
    check_restored 1
    ;;
  record)
    setup
    T send-keys -t t Up
    # Steering at random real moments, with a pause on the way.
    RANDOM=$$
    for ((i = 0; i < 400; i++)); do
      text=$(screen_text)
      if grep -qF "initials" <<<"$text"; then
        T send-keys -t t A B Enter
        sleep 0.3
      fi
      grep -qF "play again?" <<<"$text" && break
      [ "$i" -eq 8 ] && { T send-keys -t t C-s; sleep 0.4; T send-keys -t t x; }
      keys=(Left Right Up Down)
      T send-keys -t t "${keys[RANDOM % 4]}"
      sleep "0.0$((RANDOM % 10))"
    done
    grep -qF "play again?" <<<"$(screen_text)" || fail "no 'play again?'"
    T send-keys -t t n
    wait_for "coming soon"
    check_restored 0
    min_keys=12
    ;&
  record-break)
    if [ "$case_name" = record-break ]; then
      # Ctrl+\ (the PC's Break) at a typed answer, after a pause.
      T send-keys -t t x
      wait_for "enter skill level"
      T send-keys -t t 3 Enter
      wait_for "BACKground"
      T send-keys -t t C-s
      sleep 0.3
      T send-keys -t t y
      sleep 0.2
      T send-keys -t t 'C-\'
      check_restored 1
      min_keys=4
    fi
    grep -qF "Pause" "$work/game.txt" || fail "the pause is not in the recording"
    grep -qF "CtrlBreak" "$work/game.txt" || [ "$case_name" = record ] || fail "no CtrlBreak in the recording"
    keys_recorded=$(grep -cv '^#' "$work/game.txt")
    [ "$keys_recorded" -ge "$min_keys" ] || fail "only $keys_recorded keys recorded"
    "$bin" --headless --script "$work/game.txt" --trace "$work/replayed.txt" --screenshot "$work/replayed.png" \
      || [ "$case_name" = record-break ]
    diff "$work/live.txt" "$work/replayed.txt" >&2 || fail "the headless replay's trace differs"
    cmp "$work/live.png" "$work/replayed.png" || fail "the headless replay's last screen differs"
    # The recording submitted to the leaderboard server: what its verifier proves is what the game told as it
    # was played (a recording cut at a typed answer has no finished round and is refused).
    server="$(dirname "$bin")/warptrail-server"
    if [ -x "$server" ]; then
      root_flag=()
      [ "$(id -u)" -eq 0 ] && root_flag=(--allow-root)
      "$server" --listen 127.0.0.1:0 --db "$work/board.sqlite" --data "$work/data" \
        --verifier "$(dirname "$bin")/warptrail-verify" "${root_flag[@]}" >"$work/server.out" 2>"$work/server.err" &
      server_pid=$!
      serving() { grep -q serving "$work/server.out" 2>/dev/null; }
      within "$kLimit" serving || true
      address=$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/server.out") || fail "the server did not start"
      python3 - "$address" "$work/game.txt" "$work/live.json" "$case_name" <<'PY' || fail "the server's rounds differ"
import json, sys, urllib.error, urllib.request
address, recording, live_path, case = sys.argv[1:]
live = json.load(open(live_path))
request = urllib.request.Request(address + "api/games", data=open(recording, "rb").read(),
                                 headers={"Content-Type": "text/plain"})
try:
    with urllib.request.urlopen(request, timeout=30) as answer:
        status, body = answer.status, json.load(answer)
except urllib.error.HTTPError as error:
    status, body = error.code, json.load(error)
if case == "record-break":
    sys.exit(0 if status == 422 and "round" in body["error"] else 1)
fields = list(live["rounds"][0])
proved = [{k: r[k] for k in fields} for r in body["rounds"]]
print(status, body)
sys.exit(0 if status == 201 and proved == live["rounds"] else 1)
PY
      kill "$server_pid"
      wait "$server_pid" || fail "the server did not stop cleanly on SIGTERM"
    fi
    echo "recorded $keys_recorded keys, $(wc -l <"$work/live.txt") trace lines, $(wc -c <"$work/game.txt") bytes"
    ;;
  replay)
    # 60 keys over about 13 s of game time: at twice the pace over in well under ten seconds.
    check_restored 0
    "$bin" --headless --script "$work/film.txt" --trace "$work/replayed.txt" --screenshot "$work/replayed.png"
    diff "$work/live.txt" "$work/replayed.txt" >&2 || fail "the replay's trace differs from the headless run's"
    cmp "$work/live.png" "$work/replayed.png" || fail "the replay's last screen differs"
    tail -n1 "$work/live.txt" | grep -q " end script$" || fail "the film did not end with its recording"
    # Esc ends a film at once.
    T send-keys -t t "'$bin' $args" Enter
    wait_for "77 VOR"
    T send-keys -t t Escape
    next_status=$((next_status + 2))
    check_restored 0
    tail -n1 "$work/live.txt" | grep -q " end stop$" || fail "Esc did not end the film with stop"
    ;;
  outputs)
    check_restored 3
    wait_for "cannot write the trace to '/dev/stdout': it is the terminal the game is played in"
    # A film long enough that its recording outgrows a 1 KiB file size limit while it plays.
    {
      echo "# warptrail recording: --clock 09:30:00.00 --count-us 1000"
      printf '%s\n' '400 "x"' '+300 "2" Enter' '+300 "1" Enter' '+300 "0" Enter' '+600 Up'
      for ((i = 0; i < 60; i++)); do printf '+150 %s\n' Left Down Right Up; done
    } >"$work/film.txt"
    T send-keys -t t "(ulimit -f 1; '$bin' --terminal --mute --replay $work/film.txt --speed 2 --record $work/rec.txt)" Enter
    wait_for "cannot write the recording to '$work/rec.txt': file too large" 30
    [ "$(pane_state)" = "1 0" ] || fail "the game did not go on after the recording failed"
    T send-keys -t t Escape
    next_status=5
    check_restored 3
    wait_for "warptrail: cannot write the recording to '$work/rec.txt': file too large"
    [ "$(wc -c <"$work/rec.txt")" -le 1024 ] || fail "the recording is larger than the limit"
    [ "$(tail -c1 "$work/rec.txt" | od -An -c | tr -d ' ')" = '\n' ] || fail "the recording ends in a torn line"
    "$bin" --headless --script "$work/rec.txt" --stop-at 100000 --text /dev/null || fail "the recording is refused"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok: $case_name"
