#!/usr/bin/env bash
# speex_runner on sox's WAV files: a whole 16-bit mono file gives an output
# of its length and status 0; a cut file (data chunk shorter than declared)
# and files it cannot take give status 1, a message saying why and no output.
# Without sox it is skipped, except under CI (CI set and not empty), where
# that is a failure.
set -euo pipefail
runner=$1
if ! command -v sox > /dev/null; then
  [ -n "${CI:-}" ] && { echo "FAIL: sox is missing (Debian: sox); CI must run this test" >&2; exit 1; }
  echo "sox not found (Debian: sox): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1 s of noise at 16 kHz (16000 samples).
sox -n -r 16000 -b 16 -c 1 "$work/whole.wav" synth 1 whitenoise vol 0.3
"$runner" "$work/whole.wav" "$work/out.wav" || fail "whole file: status $?"
[ "$(soxi -s "$work/out.wav")" -eq 16000 ] || fail "whole file: $(soxi -s "$work/out.wav") samples out"

# The whole file less its last 1000 bytes: the header still declares 16000 samples.
head -c $(($(stat -c %s "$work/whole.wav") - 1000)) "$work/whole.wav" > "$work/cut.wav"
sox -n -r 16000 -b 16 -c 2 "$work/stereo.wav" synth 0.1 whitenoise
sox -n -r 16000 -b 8 -c 1 "$work/8bit.wav" synth 0.1 whitenoise

# input | what its message says
while IFS='|' read -r input message; do
  rm -f "$work/out.wav"
  status=0
  "$runner" "$work/$input" "$work/out.wav" 2> "$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$input: status $status"
  grep -qF -- "$message" "$work/err" || fail "$input: message $(cat "$work/err")"
  [ ! -e "$work/out.wav" ] || fail "$input: an output was left"
done <<'CASES'
cut.wav|cut.wav: the data chunk ends before the 16000 samples it declares
stereo.wav|stereo.wav: not a 16-bit mono WAV file (2 channels)
8bit.wav|8bit.wav: not a 16-bit mono WAV file (not 16 bits per sample)
CASES
echo "speex_runner: whole file processed; cut, stereo and 8-bit files refused"
