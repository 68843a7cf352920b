#!/usr/bin/env bash
# fuzz/run.sh SECONDS [JOBS]: builds the fuzz project (fuzz/CMakeLists.txt)
# and runs each libFuzzer harness for SECONDS, from the seed files in fuzz/seeds/ and what earlier
# runs found (build/fuzz/corpus/; the seeds folder is only read). A crash, a
# leak, an input slower than 10 s or more than 1 GB of memory fails; the
# input that did it is left in build/fuzz/artifacts/.
#
# Without clang or libFuzzer it prints a SKIP line and exits 0, except under
# CI, where that is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=$1
jobs=${2:-$(nproc)}

unavailable() {
  if [ -n "${CI:-}" ]; then
    echo "fuzz: $1; CI must run the fuzzers" >&2
    exit 1
  fi
  echo "SKIP: $1: the fuzzers do not run (Debian: clang, libclang-rt-14-dev)"
  exit 0
}
command -v clang++ >/dev/null 2>&1 || unavailable "clang++ is not installed"
compgen -G "$(clang++ -print-resource-dir)/lib/*/libclang_rt.fuzzer*.a" >/dev/null ||
  unavailable "libFuzzer is not installed"

# The engine from the optimised build, wherever its preset puts it; the
# harnesses in build/fuzz.
engine_build=$(cmake/preset_build_dir.sh release)
cmake --build --preset release --target frame zerophase -j "$jobs"
cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZP_ENGINE_BUILD="$engine_build" -DZP_WERROR="${ZP_WERROR:-OFF}"
cmake --build build/fuzz -j "$jobs"
mkdir -p build/fuzz/artifacts
# The WAV harnesses start from the seed files with the WAV dictionary; the
# library's harness reads its bytes as choices and samples, from nothing.
for harness in fuzz_wav_header fuzz_offline_run fuzz_library; do
  mkdir -p "build/fuzz/corpus/$harness"
  wav_inputs=(fuzz/seeds -dict=fuzz/wav.dict)
  [ "$harness" = fuzz_library ] && wav_inputs=()
  echo "== $harness, $seconds s"
  "build/fuzz/$harness" "build/fuzz/corpus/$harness" "${wav_inputs[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=16384 \
    -artifact_prefix="build/fuzz/artifacts/$harness-" -print_final_stats=1
done
