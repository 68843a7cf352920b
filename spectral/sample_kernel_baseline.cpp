// The sample conversions for the instruction set every build may assume:
// SSE2 on x86-64, plain code elsewhere.
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "spectral/kernel_dispatch.h"

namespace zp {
namespace baseline_sample_kernel {
#include "spectral/sample_kernel.inc"
}  // namespace baseline_sample_kernel

const SampleKernels BASELINE_SAMPLE_KERNELS = baseline_sample_kernel::SAMPLE_KERNELS;

}  // namespace zp
