// The noise shaping's per-bin loops, one table of function pointers per
// instruction set (baseline, AVX2), both built from noise_kernel.inc and
// giving the same floats and doubles bit for bit. The estimate and the shaper
// (noise_estimate.h, noise_shaping.h) hold one; it keeps no state itself.
#pragma once

#include "spectral/noise_estimate.h"
#include "spectral/simd_path.h"

namespace zp {

struct NoiseKernels {
  // One frame's step of the estimate over all estimate bins: power, smoothing
  // across bins and over frames, bias, minimum. magnitude[0..256] are |X[k]|;
  // first starts the recursion; window_frames and window_m are D and M(D).
  void (*step_frame)(NoiseEstimateBins& bins, const double* magnitude, bool first,
                     float window_frames, float window_m);
  // out[k] = magnitude[k] * factor[k], bins 0..256.
  void (*scale_bins)(const double* magnitude, const double* factor, double* out);
  // out[k] = max(0, magnitude[k] + delta * shape[k]), bins 0..256.
  void (*shift_bins)(const double* magnitude, double delta, const double* shape, double* out);
};

// The table the path runs (simd_path.h).
const NoiseKernels& noise_kernels_for(SimdPath path);

#if defined(ZP_HAVE_AVX2_KERNELS)
extern const NoiseKernels AVX2_NOISE_KERNELS;  // noise_kernel_avx2.cpp
#endif

}  // namespace zp
