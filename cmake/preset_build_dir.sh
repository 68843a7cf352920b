#!/usr/bin/env bash
# cmake/preset_build_dir.sh PRESET: configures the build of a configure
# preset (CMakePresets.json) and prints its folder as CMake reports it, so
# that a script or another build finds it without naming a path.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset "$1" | sed -n 's/^-- Build files have been written to: //p'
