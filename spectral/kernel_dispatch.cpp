// The choice of each kernel set's table for a SimdPath.
#include "spectral/kernel_dispatch.h"

#include <type_traits>

// A set's table where it is built, else null.
#if defined(ZP_HAVE_AVX2_KERNELS)
#define ZP_AVX2_TABLE(table) (&(table))
#else
#define ZP_AVX2_TABLE(table) nullptr
#endif
#if defined(ZP_HAVE_AVX512_KERNELS)
#define ZP_AVX512_TABLE(table) (&(table))
#else
#define ZP_AVX512_TABLE(table) nullptr
#endif

namespace zp {
namespace {

// The fastest set of each kind as measured (zp_bench): where a wider set is
// no faster, automatic stays on the narrower one.
constexpr SimdPath FASTEST_FRAME_KERNELS = SimdPath::avx512;
constexpr SimdPath FASTEST_NOISE_KERNELS = SimdPath::avx512;
constexpr SimdPath FASTEST_DENOISE_KERNELS = SimdPath::avx512;
constexpr SimdPath FASTEST_REAL_TRANSFORM_KERNELS = SimdPath::avx512;
constexpr SimdPath FASTEST_SAMPLE_KERNELS = SimdPath::avx512;

// The table of the set the path runs, among one kind's (null: not built),
// the baseline's where that set is not built.
template <class Kernels>
const Kernels& table_for(SimdPath path, SimdPath fastest, const Kernels& baseline,
                         std::type_identity_t<const Kernels*> avx2, std::type_identity_t<const Kernels*> avx512) {
  switch (simd_path_run(path, fastest)) {
    case SimdPath::avx512:
      return avx512 != nullptr ? *avx512 : baseline;
    case SimdPath::avx2:
      return avx2 != nullptr ? *avx2 : baseline;
    default:
      return baseline;
  }
}

}  // namespace

const FrameKernels& frame_kernels_for(SimdPath path) {
  return table_for(path, FASTEST_FRAME_KERNELS, BASELINE_KERNELS, ZP_AVX2_TABLE(AVX2_KERNELS),
                   ZP_AVX512_TABLE(AVX512_KERNELS));
}

const NoiseKernels& noise_kernels_for(SimdPath path) {
  return table_for(path, FASTEST_NOISE_KERNELS, BASELINE_NOISE_KERNELS, ZP_AVX2_TABLE(AVX2_NOISE_KERNELS),
                   ZP_AVX512_TABLE(AVX512_NOISE_KERNELS));
}

const SampleKernels& sample_kernels_for(SimdPath path) {
  return table_for(path, FASTEST_SAMPLE_KERNELS, BASELINE_SAMPLE_KERNELS, ZP_AVX2_TABLE(AVX2_SAMPLE_KERNELS),
                   ZP_AVX512_TABLE(AVX512_SAMPLE_KERNELS));
}

template <>
const DenoiseKernels<BIN_COUNT>& denoise_kernels_for<BIN_COUNT>(SimdPath path) {
  return table_for(path, FASTEST_DENOISE_KERNELS, BASELINE_DENOISE_KERNELS, ZP_AVX2_TABLE(AVX2_DENOISE_KERNELS),
                   ZP_AVX512_TABLE(AVX512_DENOISE_KERNELS));
}

template <>
const DenoiseKernels<LONG_BIN_COUNT>& denoise_kernels_for<LONG_BIN_COUNT>(SimdPath path) {
  return table_for(path, FASTEST_DENOISE_KERNELS, BASELINE_LONG_DENOISE_KERNELS,
                   ZP_AVX2_TABLE(AVX2_LONG_DENOISE_KERNELS), ZP_AVX512_TABLE(AVX512_LONG_DENOISE_KERNELS));
}

const RealTransformKernels& real_transform_kernels_for(SimdPath path) {
  return table_for(path, FASTEST_REAL_TRANSFORM_KERNELS, BASELINE_REAL_TRANSFORM_KERNELS,
                   ZP_AVX2_TABLE(AVX2_REAL_TRANSFORM_KERNELS), ZP_AVX512_TABLE(AVX512_REAL_TRANSFORM_KERNELS));
}

}  // namespace zp
