// The denoise kernels compiled for AVX-512 (F, VL, DQ), eight doubles at a
// time, chosen at run time where the CPU has it. The same source as the
// baseline; fused multiply-add stays off, so all give the same doubles.
#include "spectral/kernel_dispatch.h"

#if defined(ZP_HAVE_AVX512_KERNELS)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// The 64-byte vectors only pass between functions internal to this file.
#pragma GCC diagnostic ignored "-Wpsabi"

ZP_BEGIN_AVX512
#define ZP_KERNEL_AVX2 1
#define ZP_KERNEL_AVX512 1

namespace zp {
namespace avx512_denoise_kernel {
#include "spectral/vector.h"
#include "spectral/denoise_kernel.inc"
}  // namespace avx512_denoise_kernel
}  // namespace zp

ZP_END_AVX512

namespace zp {
const DenoiseKernels<BIN_COUNT> AVX512_DENOISE_KERNELS = avx512_denoise_kernel::DENOISE_KERNELS<BIN_COUNT>;
const DenoiseKernels<LONG_BIN_COUNT> AVX512_LONG_DENOISE_KERNELS =
    avx512_denoise_kernel::DENOISE_KERNELS<LONG_BIN_COUNT>;
}  // namespace zp
#endif
