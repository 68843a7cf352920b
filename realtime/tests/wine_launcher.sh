#!/usr/bin/env bash
# Stands in for a live program of the Linux build: runs the Windows build's
# program of the same name (ZP_WINDOWS_PROGRAMS_DIR/<name>.exe) under wine,
# in this process, so that a test's signals, exit status and CPU times are
# the program's own. Standard input stays the caller's terminal, which wine
# makes the program's console; standard output and standard error go through
# pipes and cats, so the terminal shows the program's bytes as a Linux
# program's (wine would otherwise paint them as a console screen, with
# cursor sequences).
set -euo pipefail
: "${WINEPREFIX:?} ${ZP_WINDOWS_PROGRAMS_DIR:?}"
wine_run="$(dirname "$(readlink -f "$0")")/../../cmake/wine_run.sh"
exec "$wine_run" --once "$ZP_WINDOWS_PROGRAMS_DIR/$(basename "$0").exe" "$@" > >(exec cat) 2> >(exec cat >&2)
