// The denoise kernels for the instruction set every build may assume: SSE2 on
// x86-64 (each 4-lane vector as two registers), plain code elsewhere.
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2
#endif

#include "spectral/kernel_dispatch.h"

// The 32-byte vectors only pass between functions internal to this file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zp {
namespace baseline_denoise_kernel {
#include "spectral/vector.h"
#include "spectral/denoise_kernel.inc"
}  // namespace baseline_denoise_kernel

const DenoiseKernels<BIN_COUNT> BASELINE_DENOISE_KERNELS =
    baseline_denoise_kernel::DENOISE_KERNELS<BIN_COUNT>;
const DenoiseKernels<LONG_BIN_COUNT> BASELINE_LONG_DENOISE_KERNELS =
    baseline_denoise_kernel::DENOISE_KERNELS<LONG_BIN_COUNT>;

}  // namespace zp
