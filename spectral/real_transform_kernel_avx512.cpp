// The long frame's transform kernels compiled for AVX-512 (F, VL, DQ), eight
// doubles at a time, chosen at run time where the CPU has it. The same source
// as the baseline; fused multiply-add stays off, so all give the same doubles.
#include "spectral/kernel_dispatch.h"

#if defined(ZP_HAVE_AVX512_KERNELS)
#include <immintrin.h>

#include <cstddef>

// The 64-byte vectors only pass between functions internal to this file.
#pragma GCC diagnostic ignored "-Wpsabi"

ZP_BEGIN_AVX512
#define ZP_KERNEL_AVX2 1
#define ZP_KERNEL_AVX512 1

namespace zp {
namespace avx512_real_transform_kernel {
#include "spectral/vector.h"
#include "spectral/real_transform_kernel.inc"
}  // namespace avx512_real_transform_kernel
}  // namespace zp

ZP_END_AVX512

namespace zp {
const RealTransformKernels AVX512_REAL_TRANSFORM_KERNELS = avx512_real_transform_kernel::REAL_TRANSFORM_KERNELS;
}  // namespace zp
#endif
