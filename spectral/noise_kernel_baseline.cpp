// The noise kernels for the instruction set every build may assume (SSE2 on
// x86-64).
#include <cmath>
#include <cstddef>

#include "spectral/kernel_dispatch.h"

namespace zp {
namespace baseline_noise_kernel {
#include "spectral/noise_kernel.inc"
}  // namespace baseline_noise_kernel

const NoiseKernels BASELINE_NOISE_KERNELS = baseline_noise_kernel::NOISE_KERNELS;

}  // namespace zp
