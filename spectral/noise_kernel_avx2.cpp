// The noise kernels compiled for AVX2, chosen at run time where the CPU has
// it. The same source as the baseline; fused multiply-add stays off, so both
// give the same floats.
#include <cmath>
#include <cstddef>

#include "spectral/kernel_dispatch.h"

#if defined(ZP_HAVE_AVX2_KERNELS)
ZP_BEGIN_AVX2

namespace zp {
namespace avx2_noise_kernel {
#include "spectral/noise_kernel.inc"
}  // namespace avx2_noise_kernel
}  // namespace zp

ZP_END_AVX2

namespace zp {
const NoiseKernels AVX2_NOISE_KERNELS = avx2_noise_kernel::NOISE_KERNELS;
}  // namespace zp
#endif
