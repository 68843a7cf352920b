#!/usr/bin/env bash
# The Windows build's live programs end to end under wine, through the
# private PulseAudio: the Linux build's live_programs_wine_tests (the Linux
# live test, its programs wine_launcher.sh) under pulse_rig.sh: the programs
# streaming (Through exact, Processing lowers the pulse, Enter ends, CPU) and
# their arguments. Not run under wine: the cases without a sound server and
# with the server ending, whose messages name ALSA's device ("default") where
# the Windows programs name winmm's device 0; and the stall, whose 1.5 s case
# expects the input device to hold the whole backlog, as ALSA's does, where
# wine's keeps less (its catch-up then begins on the output side; the 300 ms
# case passes).
#
# Under wine a run now and then, more often on a loaded machine,
# shows a gap of about 5 to 10 ms, once: a late refill in wine's audio path
# between winmm and the server (the loop itself never sleeps past a
# completed block, and the Linux programs do not show it), which the driver's
# delay watch may then also catch up on. The sample-exact check fails on it;
# such a run is reported and tried once more, and two failed runs in a row
# fail the test.
# Usage: windows_live_programs.sh LIVE_PROGRAMS_WINE_TESTS
# (WINEPREFIX and ZP_WINDOWS_PROGRAMS_DIR set). Exits 77 (skipped) while the
# Linux build lacks the test, except under CI.
set -uo pipefail
tests=$1
rig="$(dirname "$0")/pulse_rig.sh"
if [ ! -x "$tests" ]; then
  echo "no $tests: make release makes it"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

run_twice() {  # pulse_rig.sh arguments; a failed run is tried once more
  "$rig" "$@"
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    echo "windows_live_programs: the run above failed; once more:"
    "$rig" "$@"
    status=$?
  fi
  return "$status"
}

run_twice "$tests" --gtest_filter='Programs/*:LiveProgramArgumentsTest.*'
