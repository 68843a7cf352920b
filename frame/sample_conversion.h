// Between 16-bit PCM samples and the doubles the frame processor works on,
// for every program and the library. Each caller brings its own output
// factor (32767 offline and in the library, 32768 live); the rule for one
// sample is spectral/sample_kernel.h's, and this file owns the conversions
// over a block: the input with a stride, the saturating output on the
// widest kernel set the CPU has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spectral/kernel_dispatch.h"
#include "spectral/sample_kernel.h"

namespace zp {

// out[i] = to_input_sample(in[i * stride]) for i < count.
inline void to_input_samples(const std::int16_t* in, std::size_t stride, double* out, std::size_t count) {
  if (stride == 1) {
    for (std::size_t i = 0; i < count; ++i) out[i] = to_input_sample(in[i]);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = to_input_sample(in[i * stride]);
  }
}

// out[i] = saturate_to_int16(in[i] * factor) for i < count.
inline void to_saturated_int16(const double* in, double factor, std::int16_t* out, std::size_t count) {
  sample_kernels_for(SimdPath::automatic).int16_out(in, factor, out, count);
}

}  // namespace zp
