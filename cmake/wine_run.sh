#!/usr/bin/env bash
# The cross build's emulator: runs a Windows executable of the build (and its
# arguments) under wine, with the environment the toolchain file gives. Wine,
# starting many processes at once on a loaded machine, now and then fails to
# start one: status 1 and not a byte of output. Such a run is tried once more,
# and says so on standard error; a run that failed with any output, or fails
# twice, fails as it is.
set -uo pipefail
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  wine "$@" > "$out" 2> "$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "wine_run.sh: $1 ended with status $status and no output; running it once more" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
