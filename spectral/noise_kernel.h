// The noise shaping's per-bin loops, one table of function pointers per
// instruction set (baseline, AVX2, AVX-512), all built from noise_kernel.inc and
// giving the same floats and doubles bit for bit, and the per-bin state and
// constants they work on. The estimate and the shaper (noise_estimate.h,
// noise_shaping.h) hold a table, which kernel_dispatch.h picks; it keeps no
// state itself.
#pragma once

#include <array>
#include <cstddef>

#include "spectral/frame_constants.h"

namespace zp {

// The minimum-statistics estimate's smoothing over frames, per bin.
inline constexpr float NOISE_SMOOTHING_MAX = 0.96f;  // per frame, on the power of each bin
inline constexpr float NOISE_SMOOTHING_MIN = 0.3f;

// The estimate's range, both powers of two. It squares powers (|X|^4) in
// single precision, which holds 2^-126..2^128. The floor, the magnitude of
// digital silence (9.3e-10; one 16-bit step of white noise gives |X| about
// 4e-4, a full-scale sine 128), keeps the floor's power squared a normal
// float; the ceiling on |X|^2 (|X| 3.4e7, a sample value of about 10^5)
// keeps the largest power squared, times the bias factor (up to about 2^11),
// finite: a level beyond it is estimated as the ceiling.
inline constexpr double NOISE_FLOOR_ABSOLUTE = 0x1p-30;
inline constexpr double NOISE_POWER_CEILING = 0x1p50;

inline constexpr std::size_t ESTIMATE_STRIDE = 2;  // the estimate runs on bins 0, 2, ..., 256
inline constexpr std::size_t ESTIMATE_BINS = (BIN_COUNT - 1) / ESTIMATE_STRIDE + 1;
static_assert(ESTIMATE_STRIDE == 2, "the smoothing across bins is written for every other bin");

using BinArray = std::array<double, BIN_COUNT>;
using EstimateArray = std::array<float, ESTIMATE_BINS>;

// The sum of an array in a fixed order of additions (four running sums): the
// same value on every build, with a quarter of the dependent additions.
template <typename T, std::size_t N>
T sum_in_order(const std::array<T, N>& x) {
  T partial[4] = {T{0}, T{0}, T{0}, T{0}};
  std::size_t k = 0;
  for (; k + 4 <= N; k += 4) {
    for (std::size_t j = 0; j < 4; ++j) partial[j] += x[k + j];
  }
  T sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
  for (; k < N; ++k) sum += x[k];
  return sum;
}

// What one frame's step works on, per estimate bin j (spectrum bin
// j * ESTIMATE_STRIDE), plus the frame's powers per spectrum bin.
struct NoiseEstimateBins {
  EstimateArray smoothed_power{};
  EstimateArray power_mean{};         // first and second moments of smoothed_power
  EstimateArray power_square_mean{};
  EstimateArray biased_power{};       // smoothed_power times its bias compensation
  EstimateArray subwindow_minimum{};  // minimum of the sub-window being gathered
  EstimateArray window_minimum{};     // minimum over the completed sub-windows kept
  EstimateArray noise_power{};        // the estimate as a power, every frame
  EstimateArray inverse_q{};          // scratch: 1/Q per bin
  // scratch: |X[k]|^2 of this frame, the even bins 0..256 and the odd bins
  // -1..257 (odd_power[i] is bin 2i - 1; bins -1 and 257 mirror 1 and 255)
  EstimateArray even_power{};
  std::array<float, ESTIMATE_BINS + 1> odd_power{};
};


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

}  // namespace zp
