// The denoise kernels compiled for AVX2, chosen at run time where the CPU has
// it. The same source as the baseline; fused multiply-add stays off, so both
// give the same doubles.
#include "spectral/kernel_dispatch.h"

#if defined(ZP_HAVE_AVX2_KERNELS)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

ZP_BEGIN_AVX2
#define ZP_KERNEL_AVX2 1

namespace zp {
namespace avx2_denoise_kernel {
#include "spectral/vector.h"
#include "spectral/denoise_kernel.inc"
}  // namespace avx2_denoise_kernel
}  // namespace zp

ZP_END_AVX2

namespace zp {
const DenoiseKernels<BIN_COUNT> AVX2_DENOISE_KERNELS = avx2_denoise_kernel::DENOISE_KERNELS<BIN_COUNT>;
const DenoiseKernels<LONG_BIN_COUNT> AVX2_LONG_DENOISE_KERNELS =
    avx2_denoise_kernel::DENOISE_KERNELS<LONG_BIN_COUNT>;
}  // namespace zp
#endif
