// The frame kernels compiled for AVX2, chosen at run time where the CPU has
// it. The same source as the baseline; fused multiply-add stays off, so both
// give the same doubles.
#include "spectral/frame_kernel.h"

#if defined(ZP_HAVE_AVX2_KERNELS)
#include <immintrin.h>

#include <cstddef>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define ZP_KERNEL_AVX2 1

namespace zp {
namespace avx2_kernel {
#include "spectral/frame_kernel.inc"
}  // namespace avx2_kernel
}  // namespace zp

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace zp {
const FrameKernels AVX2_KERNELS = avx2_kernel::KERNELS;
}  // namespace zp
#endif
