// The choice of each kernel set's table for a SimdPath.
#include "spectral/kernel_dispatch.h"

namespace zp {

const FrameKernels& frame_kernels_for(SimdPath path) {
#if defined(ZP_HAVE_AVX2_KERNELS)
  if (runs_avx2(path)) return AVX2_KERNELS;
#else
  (void)path;
#endif
  return BASELINE_KERNELS;
}

const NoiseKernels& noise_kernels_for(SimdPath path) {
#if defined(ZP_HAVE_AVX2_KERNELS)
  if (runs_avx2(path)) return AVX2_NOISE_KERNELS;
#else
  (void)path;
#endif
  return BASELINE_NOISE_KERNELS;
}

const DenoiseKernels& denoise_kernels_for(SimdPath path) {
#if defined(ZP_HAVE_AVX2_KERNELS)
  if (runs_avx2(path)) return AVX2_DENOISE_KERNELS;
#else
  (void)path;
#endif
  return BASELINE_DENOISE_KERNELS;
}

}  // namespace zp
