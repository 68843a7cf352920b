// The long frame's transform kernels for the instruction set every build may
// assume: SSE2 on x86-64, plain code elsewhere.
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2
#endif

#include "spectral/kernel_dispatch.h"

// The 32-byte vectors only pass between functions internal to this file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zp {
namespace baseline_real_transform_kernel {
#include "spectral/vector.h"
#include "spectral/real_transform_kernel.inc"
}  // namespace baseline_real_transform_kernel

const RealTransformKernels BASELINE_REAL_TRANSFORM_KERNELS = baseline_real_transform_kernel::REAL_TRANSFORM_KERNELS;

}  // namespace zp
