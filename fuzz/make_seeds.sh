#!/usr/bin/env bash
# Writes the fuzzers' seed files into fuzz/seeds/: short WAV files as sox and
# ffmpeg write them (canonical, extensible, LIST and bext chunks before the
# data, the sizes 0xFFFFFFFF of a stream, formats the programs refuse), and
# three edited copies of a sox file for what no writer at hand produces: a
# LIST chunk after the data, an odd data size, a cut file. Each is at most a
# few KB. offline/tests/seed_files.h lists every seed with what the offline
# programs must make of it: a file added to seeds/ extends the fuzzers'
# corpus at once, and the tests once it is listed there too.
# Needs sox and ffmpeg (Debian: sox, ffmpeg).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/seeds"
mkdir -p "$out"
cd "$out"

s() { sox -n "$@"; }
f() { ffmpeg -v error -y -f lavfi "$@"; }

s -r 16000 -c 1 -b 16 sox_mono_16k.wav synth 0.02 sine 440 vol 0.5
s -r 44100 -c 2 -b 16 sox_stereo_44k.wav synth 0.01 sine 440 vol 0.5
s -r 48000 -c 3 -b 16 sox_3ch_extensible.wav synth 0.005 sine 440
s -r 16000 -c 1 -b 8 sox_8bit.wav synth 0.02 sine 440
s -r 16000 -c 1 -b 24 sox_24bit_extensible.wav synth 0.01 sine 440
s -r 16000 -c 1 -e floating-point -b 32 sox_float.wav synth 0.01 sine 440
f -i "sine=f=440:r=16000:d=0.02" -c:a pcm_s16le ffmpeg_mono_16k.wav
f -i "sine=f=440:r=48000:d=0.01" -ac 2 -c:a pcm_s16le -metadata title=odd ffmpeg_stereo_title.wav
f -i "sine=f=440:r=16000:d=0.02" -c:a pcm_s16le -write_bext 1 ffmpeg_bext.wav
f -i "sine=f=440:r=44100:d=0.005" -ac 6 -c:a pcm_s16le ffmpeg_6ch_extensible.wav
# Written to a pipe, ffmpeg cannot go back to fill in the sizes.
f -i "sine=f=440:r=16000:d=0.02" -c:a pcm_s16le -f wav - > ffmpeg_pipe.wav

# Little-endian 32-bit value v as 4 bytes.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
# Overwrites 4 bytes of file $1 at offset $2 with the value $3.
patch32() { le32 "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# sox_mono_16k.wav: "fmt " of 16 bytes, "data" at byte 36 holding 640 bytes.
cp sox_mono_16k.wav edited_list_after_data.wav
{ printf 'LIST'; le32 21; printf 'INFOICMT'; le32 9; printf 'take two\0\0'; } >> edited_list_after_data.wav
patch32 edited_list_after_data.wav 4 $(($(stat -c %s edited_list_after_data.wav) - 8))

# An odd data size: the last byte of the data becomes the pad byte.
cp sox_mono_16k.wav edited_odd_data_size.wav
patch32 edited_odd_data_size.wav 40 639

# Cut in the middle of the data: the header still declares 640 bytes.
head -c 500 sox_mono_16k.wav > edited_cut.wav
