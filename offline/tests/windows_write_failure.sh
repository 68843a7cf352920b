#!/usr/bin/env bash
# The Windows build of an offline program under wine, meeting the two write
# failures that the Windows test executable cannot arrange itself: a file-size
# limit (a write past it fails, as on a full disk) and /dev/full behind a
# symbolic link. Each must end with status 252 and "Cannot write ...", leave
# no partial output where a regular file was written, leave the link and the
# device alone, and leave the input unchanged.
# Usage: windows_write_failure.sh WINEPREFIX program.exe
set -euo pipefail
prefix=$1
program=$2
export WINEPREFIX=$prefix
wine_run="$(cd "$(dirname "$0")/../../cmake" && pwd)/wine_run.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 5000 samples of a canonical mono 16 kHz file: 10044 bytes.
make_input() {
  {
    printf 'RIFF\x3c\x27\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
    printf '\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00data\x10\x27\x00\x00'
    head -c 10000 /dev/urandom
  } > "$1"
}

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The limit must not reach the wine server, which writes the prefix's
# registry: start a fresh one first, outside the limit, for the whole script
# (the test runs alone, so no other test's server is stopped).
wineserver -k 2>/dev/null || true
wineserver -p 30

check_run() {  # stem, then the ulimit -f blocks or "none"
  local stem=$1 limit=$2 status=0
  cp input.wav "$stem.wav"
  (
    trap '' XFSZ  # a write past the limit then fails instead of killing wine
    [ "$limit" = none ] || ulimit -f "$limit"
    exec "$wine_run" "$program" "$stem.wav" > stdout 2> stderr
  ) || status=$?
  [ "$status" = 252 ] || fail "$stem: status $status, not 252"
  grep -q "^Cannot write ${stem}_output.wav: " stderr || fail "$stem: stderr: $(cat stderr)"
  cmp -s input.wav "$stem.wav" || fail "$stem: the input changed"
}

make_input input.wav

check_run limited 4  # 4 blocks: the limit falls inside the samples
[ ! -e limited_output.wav ] || fail "a partial limited_output.wav was left"

ln -s /dev/full full_output.wav
check_run full none
[ "$(readlink full_output.wav)" = /dev/full ] || fail "the link to /dev/full was changed"
[ -c /dev/full ] || fail "/dev/full is no longer a device"

wineserver -k || true
if [ "$failures" -gt 0 ]; then exit 1; fi
echo "write failures under wine: reported, nothing partial left"
