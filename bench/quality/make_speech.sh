#!/usr/bin/env bash
# make_speech.sh DIR: the clean speech of the quality benchmark, speech_8000.wav,
# speech_16000.wav and speech_48000.wav in DIR (mono, 16-bit): a male and a
# female espeak-ng voice reading Harvard sentences, with short pauses, resampled
# by sox from espeak-ng's 22050 Hz without dither, so that every run makes the
# same files. Files already there are kept.
set -euo pipefail
dir=$1
mkdir -p "$dir"
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "make_speech.sh: $tool is needed (apt-get install $tool)" >&2; exit 1; }
done
[ -f "$dir/speech_48000.wav" ] && [ -f "$dir/speech_16000.wav" ] && [ -f "$dir/speech_8000.wav" ] && exit 0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
male="The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background. \
It is easy to tell the depth of a well. These days a chicken leg is a rare dish."
female="Rice is often served in round bowls. The juice of lemons makes fine punch. \
The box was thrown beside the parked truck. Four hours of steady work faced us."
espeak-ng -v en-us -s 150 -w "$tmp/male.wav" "$male"
espeak-ng -v en-us+f3 -s 150 -w "$tmp/female.wav" "$female"
sox -D -n -r 22050 -c 1 -b 16 "$tmp/pause.wav" trim 0 0.6
sox -D "$tmp/pause.wav" "$tmp/male.wav" "$tmp/pause.wav" "$tmp/female.wav" "$tmp/pause.wav" "$tmp/all.wav"
for rate in 8000 16000 48000; do
  sox -D "$tmp/all.wav" -r "$rate" -b 16 "$tmp/speech_$rate.wav" rate -h
  mv "$tmp/speech_$rate.wav" "$dir/speech_$rate.wav"
done
