// The long frame's transform kernels compiled for AVX2, chosen at run time
// where the CPU has it. The same source as the baseline; fused multiply-add
// stays off, so both give the same doubles.
#include "spectral/kernel_dispatch.h"

#if defined(ZP_HAVE_AVX2_KERNELS)
#include <immintrin.h>

#include <cstddef>

ZP_BEGIN_AVX2
#define ZP_KERNEL_AVX2 1

namespace zp {
namespace avx2_real_transform_kernel {
#include "spectral/vector.h"
#include "spectral/real_transform_kernel.inc"
}  // namespace avx2_real_transform_kernel
}  // namespace zp

ZP_END_AVX2

namespace zp {
const RealTransformKernels AVX2_REAL_TRANSFORM_KERNELS = avx2_real_transform_kernel::REAL_TRANSFORM_KERNELS;
}  // namespace zp
#endif
