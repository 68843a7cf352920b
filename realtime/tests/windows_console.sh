#!/usr/bin/env bash
# The Windows console of the live programs, under wine: console_harness.exe
# (run_live on the simulated device with the real standard input) with its
# standard input a pipe, a file, /dev/null, and a terminal, which wine makes
# a console whose keys arrive through ReadConsoleInputW as a key press and a
# key release each. Checks standard output byte for byte, the exit status,
# that keys are not echoed, and that Ctrl-C ends the run like Enter.
# Usage: windows_console.sh WINEPREFIX console_harness.exe
set -euo pipefail
export WINEPREFIX=$1
harness=$2
wine_run="$(cd "$(dirname "$0")/../../cmake" && pwd)/wine_run.sh"
DEADLINE_S=20  # for start lines and exits, far beyond what a run needs

start=$'[space]--> Through <=> Processing\n[Enter]--> End\nThrough\n'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

expect() {  # name, expected status, expected standard output; reads status and out
  local name=$1 status=$2 want=$3 got
  got=$(cat out; printf x)
  got=${got%x}
  [ "$run_status" = "$status" ] || { echo "FAILED: $name: status $run_status, not $status"; failures=$((failures + 1)); }
  [ "$got" = "$want" ] || { echo "FAILED: $name: printed $(printf %q "$got")"; failures=$((failures + 1)); }
  echo "checked: $name"
}

run_with_input() {  # runs the harness with standard input from the given file
  run_status=0
  timeout "$DEADLINE_S" "$wine_run" "$harness" < "$1" > out || run_status=$?
}

printf ' x \r' > keys
run_with_input keys
expect "keys from a file" 0 "${start}Processing"$'\n'"Through"$'\n'

printf ' ' > space
run_with_input space
expect "a file's end reads as Enter" 0 "${start}Processing"$'\n'

run_with_input /dev/null
expect "/dev/null" 0 "$start"

run_status=0
{ printf ' '; sleep 1; printf ' \r'; } | timeout "$DEADLINE_S" "$wine_run" "$harness" > out || run_status=$?
expect "keys from a pipe, as they come" 0 "${start}Processing"$'\n'"Through"$'\n'

# A terminal: `script` gives the harness one and passes it what the feeder
# writes, once the start lines are out. Ctrl-C signals every process of the
# terminal, the shell that script starts ($SHELL) too, and that shell must
# outlive it to write the harness's status: so the shell is chosen here and
# catches SIGINT (dash, unlike bash, ends on it when it does not).
on_terminal() {  # keys to type after the start lines, text to await, keys to type then
  rm -f out
  run_status=0
  {
    await "${start%$'\n'}"
    printf '%b' "$1"
    if [ -n "${3:-}" ]; then
      await "$2"
      printf '%b' "$3"
    fi
    for _ in $(seq $((DEADLINE_S * 10))); do [ -e done ] && break; sleep 0.1; done
  } | timeout "$DEADLINE_S" env SHELL=/bin/sh script -qfec "trap : INT; '$wine_run' --once '$harness' > out; echo \$? > done" terminal > /dev/null ||
    true
  run_status=$(cat done 2>/dev/null || echo "none: the harness did not end")
  rm -f done
}
await() {  # until standard output is exactly $1 (lines without the last line feed)
  for _ in $(seq $((DEADLINE_S * 10))); do
    [ "$(cat out 2>/dev/null)" = "$1" ] && return
    sleep 0.1
  done
}

on_terminal ' x\r'
expect "space and Enter on a console" 0 "${start}Processing"$'\n'
# What the terminal showed besides the program's own output: no echo of the
# keys (wine's console may paint control sequences, never the characters).
# (script frames the transcript with its own "Script started/done" lines.)
shown=$(grep -v '^Script \(started\|done\)' terminal | tr -d '\033' | sed 's/\[[0-9;?]*[A-Za-z]//g' |
  grep '[ x]' || true)
if [ -n "$shown" ]; then
  echo "FAILED: the keys were echoed: $(printf %s "$shown" | od -c | head -8)"
  failures=$((failures + 1))
fi

# The space is taken before Ctrl-C is pressed: Ctrl-C ends the run at once,
# before any key still waiting. (Wine turns the terminal's SIGINT into the
# console's control event.)
on_terminal ' ' "${start}Processing" '\003'
expect "Ctrl-C on a console ends the run like Enter" 0 "${start}Processing"$'\n'

[ "$failures" -eq 0 ]
