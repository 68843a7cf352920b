// The CPU's answer, asked once.
#include "spectral/simd_path.h"

namespace zp {
namespace {

// The best set the CPU has. Asked once, on first use (thread-safe), with the
// CPU model initialised first: an engine made before the runtime's
// constructors ran still sees the CPU as it is. The compiler's answer
// includes the system's: a set counts only where the system saves its
// registers.
SimdPath cpu_best() {
#if defined(ZP_HAVE_AVX2_KERNELS)
  static const SimdPath best = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq")) {
      return SimdPath::avx512;
    }
    if (__builtin_cpu_supports("avx2")) return SimdPath::avx2;
    return SimdPath::baseline;
  }();
  return best;
#else
  return SimdPath::baseline;
#endif
}

// The sets in their order, each needing the ones before it.
int rank(SimdPath path) {
  switch (path) {
    case SimdPath::automatic:
    case SimdPath::baseline:
      return 0;
    case SimdPath::avx2:
      return 1;
    case SimdPath::avx512:
      return 2;
  }
  return 0;
}

}  // namespace

bool simd_path_available(SimdPath path) { return rank(path) <= rank(cpu_best()); }

SimdPath simd_path_run(SimdPath path, SimdPath fastest) {
  const SimdPath asked = path == SimdPath::automatic ? fastest : path;
  return rank(asked) <= rank(cpu_best()) ? asked : cpu_best();
}

}  // namespace zp
