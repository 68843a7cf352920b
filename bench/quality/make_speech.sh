#!/usr/bin/env bash
# make_speech.sh DIR: the clean speech of the quality benchmark in DIR (mono,
# 16-bit), speech_RATE_N_VOICE.wav for each of six espeak-ng voices (English,
# German, French and Spanish; male and female) at 8, 16 and 48 kHz: two
# sentences each, between short pauses, resampled by sox from espeak-ng's
# 22050 Hz without dither, so that every run makes the same files. Files made
# by this same script are kept.
set -euo pipefail
dir=$1
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "make_speech.sh: $tool is needed (apt-get install $tool)" >&2; exit 1; }
done
stamp="$dir/made_by"
this=$(sha256sum "$0" | cut -d' ' -f1)
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$this" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"

# voice|text, in the order the benchmark reads them (its quick run takes the first two).
voices=(
  "en-us|The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background."
  "de+f3|Der Wind weht kalt über die Felder. Morgen fahren wir mit dem Zug in die Stadt."
  "en-gb|It is easy to tell the depth of a well. These days a chicken leg is a rare dish."
  "fr-fr+f2|Le chat dort sur le canapé près de la fenêtre. Nous irons au marché demain matin."
  "es|El niño lee un libro debajo del árbol. Mañana lloverá mucho en la ciudad."
  "en-us+f3|Rice is often served in round bowls. The juice of lemons makes fine punch."
)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -D -n -r 22050 -c 1 -b 16 "$tmp/pause.wav" trim 0 0.4
n=0
for entry in "${voices[@]}"; do
  n=$((n + 1))
  voice=${entry%%|*}
  espeak-ng -v "$voice" -s 150 -w "$tmp/voice.wav" "${entry#*|}"
  sox -D "$tmp/pause.wav" "$tmp/voice.wav" "$tmp/pause.wav" "$tmp/clip.wav"
  for rate in 8000 16000 48000; do
    sox -D "$tmp/clip.wav" -r "$rate" -b 16 "$dir/speech_${rate}_${n}_${voice}.wav" rate -h
  done
done
echo "$this" > "$stamp"
