// The noise kernels compiled for AVX-512 (F, VL, DQ), chosen at run time
// where the CPU has it. The same source as the baseline; fused multiply-add
// stays off, so all give the same floats.
#include <cmath>
#include <cstddef>

#include "spectral/kernel_dispatch.h"

#if defined(ZP_HAVE_AVX512_KERNELS)
ZP_BEGIN_AVX512

namespace zp {
namespace avx512_noise_kernel {
#include "spectral/noise_kernel.inc"
}  // namespace avx512_noise_kernel
}  // namespace zp

ZP_END_AVX512

namespace zp {
const NoiseKernels AVX512_NOISE_KERNELS = avx512_noise_kernel::NOISE_KERNELS;
}  // namespace zp
#endif
