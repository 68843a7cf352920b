#!/usr/bin/env bash
# scripts/install-deps.sh [--dry-run] demo|test: installs the Debian packages
# that `make demo` or `make test` (and CI) needs and the machine lacks, with
# one line saying what it installs or that nothing is missing.
#
# It asks dpkg what is installed, and for what is missing runs `apt-get
# update` once and `apt-get install`: as root, or through `sudo -n` where that
# works without a password. Otherwise it prints the one `apt-get install`
# line to run and fails, before anything is built. --dry-run prints what it
# would run and changes nothing. With ZP_NO_INSTALL set it names what is
# missing and goes on: the parts that need it are then skipped (outside CI).
set -euo pipefail
shopt -s extglob

# One package a line: the package, then `demo` where `make demo` needs it
# too. `make test` and CI install every package listed. A comment heads each
# group: what needs it.
PACKAGES='
# The build: CMake, the compilers; GoogleTest for the tests, Google
# Benchmark for make bench.
cmake demo
make demo
g++ demo
libgtest-dev
libbenchmark-dev
# libsndfile (found through pkg-config) builds the zerophase tool; sox draws
# the demo spectrograms.
pkg-config demo
libsndfile1-dev demo
sox demo
# ffmpeg, espeak-ng and sox formats make the files the tests read and the
# README example recording.
libsox-fmt-all
ffmpeg
espeak-ng
# ALSA headers build the live programs; PulseAudio, its tools and ALSA pulse
# plugin let their tests run end to end through a private sound server.
libasound2-dev
libasound2-plugins
pulseaudio
pulseaudio-utils
# dpkg-dev and file: the Depends of the .deb (dpkg-shlibdeps), for the
# library install test.
dpkg-dev
file
# The plugins build on the LADSPA and LV2 headers and are tested in the hosts
# (analyseplugin, lilv tools, the LV2 validator from sordi, sox, ffmpeg).
ladspa-sdk
lv2-dev
lilv-utils
sordi
# SpeexDSP is the peer of make bench and make bench-quality.
libspeexdsp-dev
# MinGW-w64 cross-builds the Windows .exe files, GoogleTest sources are
# built for them, wine runs them.
mingw-w64
googletest
wine
wine64
# clang and its runtime libraries (libFuzzer, the sanitizers) build the fuzzers.
clang
libclang-rt-14-dev
# The Python package: its build (pip, pybind11, the headers, setuptools,
# wheel) and its tests (numpy, pytest, soundfile, dask distributed).
python3-pip
python3-dev
python3-pybind11
python3-setuptools
python3-wheel
python3-numpy
python3-pytest
python3-soundfile
python3-distributed
# The web page: emscripten builds it; node runs its tests, npm installs their
# browser driver, chromium runs the page (as root only with --no-sandbox).
emscripten
nodejs
npm
chromium
# The PipeWire test: a private PipeWire with its session manager on its own
# D-Bus (not pipewire-pulse or pipewire-alsa: they conflict with pulseaudio).
pipewire
pipewire-bin
wireplumber
dbus
# qemu in user mode runs the kernel tests on emulated CPUs without AVX-512
# or without AVX2, where the dispatch falls back.
qemu-user
'

usage() {
  echo "usage: $0 [--dry-run] demo|test" >&2
  exit 2
}

dry_run=
case "${1:-}" in
  --dry-run) dry_run=1; shift ;;
esac
[ $# -eq 1 ] || usage
target=$1
case "$target" in
  demo | test) ;;
  *) usage ;;
esac

# The packages this target needs, in the order listed.
wanted=()
while read -r package sets; do
  case "$package" in '' | '#'*) continue ;; esac
  if [ "$target" = test ] || [[ " $sets " == *" $target "* ]]; then
    wanted+=("$package")
  fi
done <<<"$PACKAGES"

# What dpkg has fully installed, and what those packages provide (another
# vendor's nodejs provides npm, for one): one query for all.
declare -A installed=()
while read -r package status provides; do
  [ "$status" = installed ] || continue
  installed[$package]=1
  provides=${provides//,/ }
  for name in ${provides//(*([^)]))/}; do installed[$name]=1; done
done < <(dpkg-query -W -f='${Package} ${db:Status-Status} ${Provides}\n' 2>/dev/null || true)

missing=()
for package in "${wanted[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done

say() { echo "install-deps ($target): $*"; }

if [ ${#missing[@]} -eq 0 ]; then
  say "nothing is missing"
  exit 0
fi
if [ -n "${ZP_NO_INSTALL:-}" ]; then
  say "ZP_NO_INSTALL is set, so not installing: ${missing[*]}"
  exit 0
fi

# Root runs apt-get itself; anyone else through sudo, if sudo needs no password.
if [ "$(id -u)" = 0 ]; then
  as=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as=(sudo -n)
else
  say "missing: ${missing[*]}; install them as root with:"
  echo "  apt-get install ${missing[*]}"
  echo "(or set ZP_NO_INSTALL=1 to go on without them: the parts that need them are skipped)"
  exit 1
fi

update=("${as[@]}" apt-get update -q)
install=("${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}")
if [ -n "$dry_run" ]; then
  say "would install: ${missing[*]}"
  echo "  ${update[*]}"
  echo "  ${install[*]}"
  exit 0
fi

# apt-get's many lines go to a log, shown if it fails.
log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX")
say "installing ${missing[*]} (apt-get's output: $log)"
if ! { "${update[@]}" && "${install[@]}"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  say "apt-get failed; its output is in $log" >&2
  exit 1
fi
rm -f "$log"
