// The sample conversions compiled for AVX2, four doubles a vector,
// chosen at run time where the CPU has it. The same source as the baseline.
#include <cstddef>
#include <cstdint>

#include "spectral/kernel_dispatch.h"

#if defined(ZP_HAVE_AVX2_KERNELS)
#include <immintrin.h>

ZP_BEGIN_AVX2
#define ZP_KERNEL_AVX2 1

namespace zp {
namespace avx2_sample_kernel {
#include "spectral/sample_kernel.inc"
}  // namespace avx2_sample_kernel
}  // namespace zp

ZP_END_AVX2

namespace zp {
const SampleKernels AVX2_SAMPLE_KERNELS = avx2_sample_kernel::SAMPLE_KERNELS;
}  // namespace zp
#endif
