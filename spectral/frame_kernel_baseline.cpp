// The frame kernels for the instruction set every build may assume: SSE2 on
// x86-64 (each 4-lane vector as two registers), plain code elsewhere.
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2
#endif

#include "spectral/kernel_dispatch.h"

// The 32-byte vectors only pass between functions internal to this file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zp {
namespace baseline_kernel {
#include "spectral/vector.h"
#include "spectral/frame_kernel.inc"
}  // namespace baseline_kernel

const FrameKernels BASELINE_KERNELS = baseline_kernel::KERNELS;

}  // namespace zp
