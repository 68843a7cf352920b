#!/usr/bin/env bash
# real_tools_test.sh WAVPROC_LAG1 WAVPROC_PITCH: the offline programs on
# files as sox and ffmpeg write them for users (ffmpeg streaming into a pipe,
# a stereo file with a LIST chunk, a file cut short), and each output read
# back by both tools: its header must declare exactly the samples they
# decode, with no warning from either.
#
# Without sox or ffmpeg it prints a SKIP line and exits 77 (CTest's skip
# code), except under CI, where that is a failure.
set -euo pipefail

SKIP_STATUS=77
lag1=$1
pitch=$2

unavailable() {
  if [ -n "${CI:-}" ]; then
    echo "real_tools_test: $1; CI must run this test" >&2
    exit 1
  fi
  echo "SKIP: $1: the offline programs are not tried on sox's and ffmpeg's files"
  exit "$SKIP_STATUS"
}
for tool in sox soxi ffmpeg; do
  command -v "$tool" >/dev/null 2>&1 || unavailable "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zp_tools_XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"  # the programs get bare names: a '.' or '-' in the folder would cut the output name

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# run PROGRAM INPUT HELD WARNING: runs the program on INPUT, which holds HELD
# sample positions; WARNING is the line expected on standard error, or "".
run() {
  local program=$1 input=$2 held=$3 warning=$4
  "$program" "$input" >out.txt 2>err.txt || fail "$(basename "$program") $input: status $?: $(cat err.txt)"
  [ "$(grep -c "^Sample number = $held\$" out.txt)" = 2 ] || fail "$input: report: $(cat out.txt)"
  [ "$(cat err.txt)" = "$warning" ] || fail "$input: standard error: $(cat err.txt)"
}

# check OUTPUT CHANNELS RATE HELD: what sox and ffmpeg find in OUTPUT.
check() {
  local output=$1 channels=$2 rate=$3 held=$4
  [ "$(soxi -c "$output")" = "$channels" ] || fail "$output: sox reads $(soxi -c "$output") channels"
  [ "$(soxi -r "$output")" = "$rate" ] || fail "$output: sox reads rate $(soxi -r "$output")"
  [ "$(soxi -s "$output")" = "$held" ] || fail "$output: the header declares $(soxi -s "$output") samples"
  local bytes
  bytes=$(sox -V2 "$output" -t s16 - 2>sox_err.txt | wc -c)
  [ ! -s sox_err.txt ] || fail "$output: sox: $(cat sox_err.txt)"
  [ "$bytes" = $((held * channels * 2)) ] || fail "$output: sox decodes $bytes bytes"
  bytes=$(ffmpeg -v error -i "$output" -f s16le - 2>ffmpeg_err.txt | wc -c)
  [ ! -s ffmpeg_err.txt ] || fail "$output: ffmpeg: $(cat ffmpeg_err.txt)"
  [ "$bytes" = $((held * channels * 2)) ] || fail "$output: ffmpeg decodes $bytes bytes"
}

# ffmpeg into a pipe cannot fill in its sizes: both are 0xFFFFFFFF.
ffmpeg -v error -f lavfi -i "sine=f=300:r=16000:d=1" -c:a pcm_s16le -f wav - > stream.wav
run "$lag1" stream.wav 16000 "stream.wav: the data chunk declares 2147483647 samples, the file holds 16000"
check stream_output.wav 1 16000 16000

# Stereo at 48 kHz with ffmpeg's LIST chunk before the data.
ffmpeg -v error -f lavfi -i "sine=f=300:r=48000:d=0.5" -ac 2 -c:a pcm_s16le -metadata title=take stereo.wav
run "$pitch" stereo.wav 24000 ""
check stereo_output.wav 2 48000 24000

# A sox file cut short in the middle of a sample position, as an interrupted copy leaves it.
sox -n -r 44100 -c 2 -b 16 whole.wav synth 0.5 pinknoise vol 0.5
head -c 60003 whole.wav > cut.wav
run "$pitch" cut.wav 14989 "cut.wav: the data chunk declares 22050 samples, the file holds 14989"
check cut_output.wav 2 44100 14989

# Full-scale square waves: the outputs saturate, and sox finds them whole.
sox -n -r 16000 -b 16 loud.wav synth 1 square 100
run "$lag1" loud.wav 16000 ""
check loud_output.wav 1 16000 16000
echo "real_tools_test: passed"
