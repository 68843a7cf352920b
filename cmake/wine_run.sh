#!/usr/bin/env bash
# wine_run.sh [--once] PROGRAM [ARGS...]: runs a Windows program of the build
# under wine, in WINEPREFIX; every wine run of the build and its tests goes
# through it. Wine's own diagnostics stay off the program's standard error
# (WINEDEBUG=-all) and the empty DLL overrides stop wine from offering to
# install Mono and Gecko, which nothing here needs.
#
# Wine, starting many processes at once on a loaded machine, now and then
# fails to start one: status 1 and not a byte of output. Such a run is tried
# once more, and says so on standard error; a run that failed with any
# output, or fails twice, fails as it is. Its output is given once it has
# ended. With --once the program runs as this process instead (its signals,
# CPU time and streams as they come), and is not tried again.
set -uo pipefail
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
: "${WINEPREFIX:?wine_run.sh needs WINEPREFIX}"
if [ "${1:-}" = "--once" ]; then
  shift
  exec wine "$@"
fi
out=$(mktemp)
err=$(mktemp)
pid=
trap 'rm -f "$out" "$err"' EXIT
# A caller's deadline (timeout) ends the program too, not only this script.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 143' TERM INT
for attempt in 1 2; do
  wine "$@" 0<&0 > "$out" 2> "$err" &
  pid=$!
  wait "$pid"
  status=$?
  pid=
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "wine_run.sh: $1 ended with status $status and no output; running it once more" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
