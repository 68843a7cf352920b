// The CPU's answer, asked once.
#include "spectral/simd_path.h"

namespace zp {
namespace {

bool cpu_has_avx2() {
#if defined(ZP_HAVE_AVX2_KERNELS)
  // Asked once, on first use (thread-safe), with the CPU model initialised
  // first: an engine made before the runtime's constructors ran still sees
  // the CPU as it is.
  static const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has_avx2;
#else
  return false;
#endif
}

}  // namespace

bool simd_path_available(SimdPath path) { return path != SimdPath::avx2 || cpu_has_avx2(); }

bool runs_avx2(SimdPath path) { return path != SimdPath::baseline && cpu_has_avx2(); }

}  // namespace zp
