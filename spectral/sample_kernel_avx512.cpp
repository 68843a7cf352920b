// The sample conversions compiled for AVX-512 (F, VL, DQ), eight doubles a vector,
// chosen at run time where the CPU has it. The same source as the baseline.
#include <cstddef>
#include <cstdint>

#include "spectral/kernel_dispatch.h"

#if defined(ZP_HAVE_AVX512_KERNELS)
#include <immintrin.h>

ZP_BEGIN_AVX512
#define ZP_KERNEL_AVX2 1
#define ZP_KERNEL_AVX512 1

namespace zp {
namespace avx512_sample_kernel {
#include "spectral/sample_kernel.inc"
}  // namespace avx512_sample_kernel
}  // namespace zp

ZP_END_AVX512

namespace zp {
const SampleKernels AVX512_SAMPLE_KERNELS = avx512_sample_kernel::SAMPLE_KERNELS;
}  // namespace zp
#endif
