// Every kernel set of the engine and the one choice among them: the frame
// kernels (frame_kernel.h), the noise kernels (noise_kernel.h), the
// denoise kernels (denoise_kernel.h), the long frame's transform kernels
// (real_transform_kernel.h) and the library's sample conversions
// (sample_kernel.h), each built once per instruction set
// (the baseline everywhere, AVX2 and AVX-512 on x86). Which table a SimdPath runs is decided here and nowhere else; an
// instruction set of its own adds its tables below and its line to each choice.
#pragma once

#include "spectral/denoise_kernel.h"
#include "spectral/frame_kernel.h"
#include "spectral/noise_kernel.h"
#include "spectral/real_transform_kernel.h"
#include "spectral/sample_kernel.h"
#include "spectral/simd_path.h"

namespace zp {

extern const FrameKernels BASELINE_KERNELS;        // frame_kernel_baseline.cpp
extern const NoiseKernels BASELINE_NOISE_KERNELS;  // noise_kernel_baseline.cpp
extern const DenoiseKernels<BIN_COUNT> BASELINE_DENOISE_KERNELS;  // denoise_kernel_baseline.cpp
extern const DenoiseKernels<LONG_BIN_COUNT> BASELINE_LONG_DENOISE_KERNELS;
extern const RealTransformKernels BASELINE_REAL_TRANSFORM_KERNELS;  // real_transform_kernel_baseline.cpp
extern const SampleKernels BASELINE_SAMPLE_KERNELS;  // sample_kernel_baseline.cpp
#if defined(ZP_HAVE_AVX2_KERNELS)
extern const FrameKernels AVX2_KERNELS;        // frame_kernel_avx2.cpp
extern const NoiseKernels AVX2_NOISE_KERNELS;  // noise_kernel_avx2.cpp
extern const DenoiseKernels<BIN_COUNT> AVX2_DENOISE_KERNELS;  // denoise_kernel_avx2.cpp
extern const DenoiseKernels<LONG_BIN_COUNT> AVX2_LONG_DENOISE_KERNELS;
extern const RealTransformKernels AVX2_REAL_TRANSFORM_KERNELS;  // real_transform_kernel_avx2.cpp
extern const SampleKernels AVX2_SAMPLE_KERNELS;  // sample_kernel_avx2.cpp
#endif
#if defined(ZP_HAVE_AVX512_KERNELS)
extern const FrameKernels AVX512_KERNELS;        // frame_kernel_avx512.cpp
extern const NoiseKernels AVX512_NOISE_KERNELS;  // noise_kernel_avx512.cpp
extern const DenoiseKernels<BIN_COUNT> AVX512_DENOISE_KERNELS;  // denoise_kernel_avx512.cpp
extern const DenoiseKernels<LONG_BIN_COUNT> AVX512_LONG_DENOISE_KERNELS;
extern const RealTransformKernels AVX512_REAL_TRANSFORM_KERNELS;  // real_transform_kernel_avx512.cpp
extern const SampleKernels AVX512_SAMPLE_KERNELS;  // sample_kernel_avx512.cpp
#endif

// The tables the path runs: for automatic the fastest measured that the CPU
// has, the path itself where the CPU has it, the best below it otherwise.
const FrameKernels& frame_kernels_for(SimdPath path);
const NoiseKernels& noise_kernels_for(SimdPath path);
const SampleKernels& sample_kernels_for(SimdPath path);
// The denoise kernels for frames of Bins bins (BIN_COUNT or LONG_BIN_COUNT).
template <std::size_t Bins>
const DenoiseKernels<Bins>& denoise_kernels_for(SimdPath path);
template <>
const DenoiseKernels<BIN_COUNT>& denoise_kernels_for<BIN_COUNT>(SimdPath path);
template <>
const DenoiseKernels<LONG_BIN_COUNT>& denoise_kernels_for<LONG_BIN_COUNT>(SimdPath path);
const RealTransformKernels& real_transform_kernels_for(SimdPath path);

}  // namespace zp
