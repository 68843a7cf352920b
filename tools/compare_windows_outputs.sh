#!/usr/bin/env bash
# The Windows build's offline programs (under wine) against the Linux build's,
# byte for byte: the output file, standard output, standard error and the
# exit status, for the demo's generated speech-like input declared at 8000,
# 16000, 44100 and 48000 Hz (the samples are the same; the rate field sets
# the pitch rule's lag range: 26-79, 53-159, 147-440, 160-479), mono and as
# a two-channel file.
# Usage: compare_windows_outputs.sh WINEPREFIX WINDOWS_BUILD LINUX_BUILD
# Exits 77 (skipped) when LINUX_BUILD has no programs yet, except under CI.
set -euo pipefail
export WINEPREFIX=$1
wine_run="$(cd "$(dirname "$0")/../cmake" && pwd)/wine_run.sh"
windows=$2
linux=$3

if [ ! -x "$linux/programs/wavproc-lag1" ] || [ ! -x "$linux/tools/make_demo_input" ]; then
  echo "no Linux build in $linux (make release makes it)"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

le32() {  # the four little-endian bytes of $1, as printf escapes
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
    $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}

# $1 with its header's rate fields (bytes 24-31) set for $3 Hz, written to $2.
relabel() {
  local in=$1 out=$2 rate=$3 channels=$4
  cp "$in" "$out"
  printf "$(le32 "$rate")$(le32 $((rate * channels * 2)))" |
    dd of="$out" bs=1 seek=24 conv=notrunc status=none
}

# A two-channel file from the mono one: each sample twice, the right channel
# changed by nothing (only the left one is processed).
make_stereo() {
  local in=$1 out=$2 data
  data=$(($(stat -c %s "$in") - 44))
  {
    printf 'RIFF'; printf "$(le32 $((36 + 2 * data)))"
    printf 'WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00'
    printf "$(le32 16000)$(le32 64000)"; printf '\x04\x00\x10\x00data'
    printf "$(le32 $((2 * data)))"
    tail -c +45 "$in" | od -An -v -tx1 -w2 | while read -r a b; do printf "\\x$a\\x$b\\x$a\\x$b"; done
  } > "$out"
}

"$linux/tools/make_demo_input" "$work/mono.wav"
make_stereo "$work/mono.wav" "$work/stereo.wav"

mismatches=0
for program in wavproc-lag1 wavproc-pitch; do
  for layout in mono:1 stereo:2; do
    for rate in 8000 16000 44100 48000; do
      name=${layout%:*}$rate
      for side in linux windows; do
        mkdir -p "$work/$side"
        relabel "$work/${layout%:*}.wav" "$work/$side/$name.wav" "$rate" "${layout#*:}"
      done
      status_linux=0
      status_windows=0
      (cd "$work/linux" && "$linux/programs/$program" "$name.wav" > out 2> err) || status_linux=$?
      (cd "$work/windows" && "$wine_run" "$windows/programs/$program.exe" "$name.wav" > out 2> err) ||
        status_windows=$?
      what=""
      [ "$status_linux" = "$status_windows" ] || what+=" status($status_linux/$status_windows)"
      cmp -s "$work/linux/out" "$work/windows/out" || what+=" stdout"
      cmp -s "$work/linux/err" "$work/windows/err" || what+=" stderr"
      cmp -s "$work/linux/${name}_output.wav" "$work/windows/${name}_output.wav" || what+=" output"
      if [ -z "$what" ]; then
        echo "same: $program $name ($(stat -c %s "$work/linux/${name}_output.wav") bytes)"
      else
        echo "DIFFERENT: $program $name:$what"
        cmp "$work/linux/${name}_output.wav" "$work/windows/${name}_output.wav" | head -1 || true
        mismatches=$((mismatches + 1))
      fi
    done
  done
done
[ "$mismatches" -eq 0 ]
