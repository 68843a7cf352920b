// Every kernel set of the engine and the one choice among them: the frame
// kernels (frame_kernel.h), the noise kernels (noise_kernel.h) and the
// denoise kernels (denoise_kernel.h), each built once per instruction set
// (the baseline everywhere, AVX2 and AVX-512 on x86). Which table a SimdPath runs is decided here and nowhere else; an
// instruction set of its own adds its tables below and its line to each choice.
#pragma once

#include "spectral/denoise_kernel.h"
#include "spectral/frame_kernel.h"
#include "spectral/noise_kernel.h"
#include "spectral/simd_path.h"

namespace zp {

extern const FrameKernels BASELINE_KERNELS;        // frame_kernel_baseline.cpp
extern const NoiseKernels BASELINE_NOISE_KERNELS;  // noise_kernel_baseline.cpp
extern const DenoiseKernels BASELINE_DENOISE_KERNELS;  // denoise_kernel_baseline.cpp
#if defined(ZP_HAVE_AVX2_KERNELS)
extern const FrameKernels AVX2_KERNELS;        // frame_kernel_avx2.cpp
extern const NoiseKernels AVX2_NOISE_KERNELS;  // noise_kernel_avx2.cpp
extern const DenoiseKernels AVX2_DENOISE_KERNELS;  // denoise_kernel_avx2.cpp
#endif
#if defined(ZP_HAVE_AVX512_KERNELS)
extern const FrameKernels AVX512_KERNELS;        // frame_kernel_avx512.cpp
extern const NoiseKernels AVX512_NOISE_KERNELS;  // noise_kernel_avx512.cpp
extern const DenoiseKernels AVX512_DENOISE_KERNELS;  // denoise_kernel_avx512.cpp
#endif

// The tables the path runs: for automatic the fastest measured that the CPU
// has, the path itself where the CPU has it, the best below it otherwise.
const FrameKernels& frame_kernels_for(SimdPath path);
const NoiseKernels& noise_kernels_for(SimdPath path);
const DenoiseKernels& denoise_kernels_for(SimdPath path);

}  // namespace zp
