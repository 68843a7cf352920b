#!/usr/bin/env bash
# The Windows build's live programs end to end under wine, through the
# private PulseAudio: the Linux build's live_programs_wine_tests (the Linux
# live test, its programs wine_launcher.sh) under pulse_rig.sh.
#
# Under wine a run now and then (measured: 1 in 6 to 8 on a loaded machine)
# plays about 80 samples of silence in place of as many input samples, once:
# a late refill in wine's audio path between winmm and the server (the
# loop itself never sleeps past a completed block, and the Linux programs do
# not show it). The sample-exact check fails on it; such a run is reported
# and tried once more, and two failed runs in a row fail the test.
# Usage: windows_live_programs.sh LIVE_PROGRAMS_WINE_TESTS
# (WINEPREFIX and ZP_WINDOWS_PROGRAMS_DIR set). Exits 77 (skipped) while the
# Linux build lacks the test, except under CI.
set -uo pipefail
tests=$1
rig="$(dirname "$0")/pulse_rig.sh"
if [ ! -x "$tests" ]; then
  echo "no $tests: make release makes it"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
"$rig" "$tests"
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
  echo "windows_live_programs: the first run failed (above); once more:"
  "$rig" "$tests"
  status=$?
fi
exit "$status"
