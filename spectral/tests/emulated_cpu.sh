#!/usr/bin/env bash
# emulated_cpu.sh CPU BEST PROGRAM [ARGUMENTS]: runs a test program on a CPU
# that qemu's user mode emulates (-cpu CPU), whose best kernel set is BEST
# (baseline, avx2): the dispatch meets a CPU without the wider sets, and the
# program's SimdPathTest holds it to BEST. Without qemu-x86_64 it is skipped,
# except under CI (CI set and not empty), where that is a failure.
set -euo pipefail
cpu=$1
best=$2
shift 2
if ! command -v qemu-x86_64 > /dev/null; then
  [ -n "${CI:-}" ] && { echo "FAIL: qemu-x86_64 is missing (Debian: qemu-user); CI must run this test" >&2; exit 1; }
  echo "qemu-x86_64 not found (Debian: qemu-user): skipped"
  exit 77
fi
# qemu warns of each feature of the named CPU that it does not emulate
# (none of them a kernel set's); those lines are left out.
ZP_EMULATED_CPU_BEST=$best qemu-x86_64 -cpu "$cpu" "$@" 2> >(grep -v "TCG doesn't support requested feature" >&2)
