// The choice of each kernel set's table for a SimdPath.
#include "spectral/kernel_dispatch.h"

namespace zp {

// The fastest set of each kind as measured (zp_bench): where a wider set is
// no faster, automatic stays on the narrower one.
constexpr SimdPath FASTEST_FRAME_KERNELS = SimdPath::avx512;
constexpr SimdPath FASTEST_NOISE_KERNELS = SimdPath::avx512;
constexpr SimdPath FASTEST_DENOISE_KERNELS = SimdPath::avx512;
constexpr SimdPath FASTEST_REAL_TRANSFORM_KERNELS = SimdPath::avx512;
constexpr SimdPath FASTEST_SAMPLE_KERNELS = SimdPath::avx512;

const FrameKernels& frame_kernels_for(SimdPath path) {
  switch (simd_path_run(path, FASTEST_FRAME_KERNELS)) {
#if defined(ZP_HAVE_AVX512_KERNELS)
    case SimdPath::avx512:
      return AVX512_KERNELS;
#endif
#if defined(ZP_HAVE_AVX2_KERNELS)
    case SimdPath::avx2:
      return AVX2_KERNELS;
#endif
    default:
      return BASELINE_KERNELS;
  }
}

const NoiseKernels& noise_kernels_for(SimdPath path) {
  switch (simd_path_run(path, FASTEST_NOISE_KERNELS)) {
#if defined(ZP_HAVE_AVX512_KERNELS)
    case SimdPath::avx512:
      return AVX512_NOISE_KERNELS;
#endif
#if defined(ZP_HAVE_AVX2_KERNELS)
    case SimdPath::avx2:
      return AVX2_NOISE_KERNELS;
#endif
    default:
      return BASELINE_NOISE_KERNELS;
  }
}

const SampleKernels& sample_kernels_for(SimdPath path) {
  switch (simd_path_run(path, FASTEST_SAMPLE_KERNELS)) {
#if defined(ZP_HAVE_AVX512_KERNELS)
    case SimdPath::avx512:
      return AVX512_SAMPLE_KERNELS;
#endif
#if defined(ZP_HAVE_AVX2_KERNELS)
    case SimdPath::avx2:
      return AVX2_SAMPLE_KERNELS;
#endif
    default:
      return BASELINE_SAMPLE_KERNELS;
  }
}

template <>
const DenoiseKernels<BIN_COUNT>& denoise_kernels_for<BIN_COUNT>(SimdPath path) {
  switch (simd_path_run(path, FASTEST_DENOISE_KERNELS)) {
#if defined(ZP_HAVE_AVX512_KERNELS)
    case SimdPath::avx512:
      return AVX512_DENOISE_KERNELS;
#endif
#if defined(ZP_HAVE_AVX2_KERNELS)
    case SimdPath::avx2:
      return AVX2_DENOISE_KERNELS;
#endif
    default:
      return BASELINE_DENOISE_KERNELS;
  }
}

template <>
const DenoiseKernels<LONG_BIN_COUNT>& denoise_kernels_for<LONG_BIN_COUNT>(SimdPath path) {
  switch (simd_path_run(path, FASTEST_DENOISE_KERNELS)) {
#if defined(ZP_HAVE_AVX512_KERNELS)
    case SimdPath::avx512:
      return AVX512_LONG_DENOISE_KERNELS;
#endif
#if defined(ZP_HAVE_AVX2_KERNELS)
    case SimdPath::avx2:
      return AVX2_LONG_DENOISE_KERNELS;
#endif
    default:
      return BASELINE_LONG_DENOISE_KERNELS;
  }
}

const RealTransformKernels& real_transform_kernels_for(SimdPath path) {
  switch (simd_path_run(path, FASTEST_REAL_TRANSFORM_KERNELS)) {
#if defined(ZP_HAVE_AVX512_KERNELS)
    case SimdPath::avx512:
      return AVX512_REAL_TRANSFORM_KERNELS;
#endif
#if defined(ZP_HAVE_AVX2_KERNELS)
    case SimdPath::avx2:
      return AVX2_REAL_TRANSFORM_KERNELS;
#endif
    default:
      return BASELINE_REAL_TRANSFORM_KERNELS;
  }
}

}  // namespace zp
