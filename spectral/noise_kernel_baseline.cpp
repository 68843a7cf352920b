// The noise kernels for the instruction set every build may assume (SSE2 on
// x86-64), and the choice between them and the AVX2 build.
#include <cmath>
#include <cstddef>

#include "spectral/noise_kernel.h"

namespace zp {
namespace baseline_noise_kernel {
#include "spectral/noise_kernel.inc"
}  // namespace baseline_noise_kernel

const NoiseKernels& noise_kernels_for(SimdPath path) {
#if defined(ZP_HAVE_AVX2_KERNELS)
  if (runs_avx2(path)) return AVX2_NOISE_KERNELS;
#else
  (void)path;
#endif
  return baseline_noise_kernel::NOISE_KERNELS;
}

}  // namespace zp
