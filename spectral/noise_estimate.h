// A running estimate of the noise magnitude spectrum, one value per bin 0..256,
// taken from each frame's magnitudes. It owns only its own fixed-size state;
// it does no transform and changes no frame. Its per-frame step uses only
// + - * / and sqrt in single precision (twice the lanes of double, and the
// estimate needs no more), so every platform gets the same floats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "spectral/frame_constants.h"
#include "spectral/simd_path.h"

namespace zp {

inline constexpr int NOISE_SUBWINDOWS = 8;        // minimum-search window = 8 sub-windows
inline constexpr double NOISE_WINDOW_SECONDS = 3.0;
inline constexpr float NOISE_SMOOTHING_MAX = 0.96f;  // per frame, on the power of each bin
inline constexpr float NOISE_SMOOTHING_MIN = 0.3f;
// Sub-windows completed before the first estimate: the window full, so that
// speech at the very start is not taken for noise.
inline constexpr int NOISE_FIRST_PUBLISHED = NOISE_SUBWINDOWS - 1;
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

struct NoiseKernels;  // noise_kernel.h

// Minimum statistics (R. Martin, "Noise power spectral density estimation based
// on optimal smoothing and minimum statistics", IEEE Trans. Speech and Audio
// Processing 9(5), 2001), simplified: the optimal time-varying smoothing without
// its global correction, the power also smoothed across neighbouring bins, the
// minimum over NOISE_SUBWINDOWS sub-windows of NOISE_WINDOW_SECONDS in all
// (twice Martin's 1.5 s: speech lifts the estimate less, and rising noise is
// followed later), and Martin's
// bias compensation from the variance of the smoothed power; without the
// fast tracking of rising noise. The smoothing across bins (a triangle of
// half-width ESTIMATE_STRIDE) lowers the spectral resolution, so the estimate
// runs on every ESTIMATE_STRIDE-th bin, with straight lines in between.
class NoiseEstimate {
 public:
  // sample_rate in Hz sets the sub-window length in frames (hop 256 samples);
  // path, the instruction set of the per-frame step (the same floats on each).
  explicit NoiseEstimate(std::int32_t sample_rate, SimdPath path = SimdPath::automatic);

  // Back to the state before the first frame.
  void reset();

  // One frame: magnitude[0..256] are |X[k]| of its spectrum. True when the
  // frame ended a sub-window and the estimate was published anew.
  bool update(const double* magnitude);

  // The estimate of |X[k]| that the noise alone would give, bins 0..256;
  // never zero. Published at the end of each sub-window once the window is
  // full (NOISE_SUBWINDOWS - 1 completed, about 2.6 s); until then every bin
  // is NOISE_FLOOR_ABSOLUTE, a flat shape.
  const BinArray& noise() const { return noise_; }

  std::int32_t subwindow_frames() const { return subwindow_frames_; }

 private:
  void end_subwindow();
  void publish();

  const NoiseKernels* kernels_;
  std::int32_t subwindow_frames_;  // V: frames per sub-window
  float window_frames_;            // D: frames in the whole window
  float window_m_;                 // Martin's M(D) for the whole window
  NoiseEstimateBins bins_;
  std::array<EstimateArray, NOISE_SUBWINDOWS - 1> past_minimum_{};  // ring of completed ones
  BinArray noise_{};
  std::int32_t frames_in_subwindow_ = 0;
  std::int32_t past_position_ = 0;
  std::int32_t completed_subwindows_ = 0;  // counted up to NOISE_SUBWINDOWS - 1, the ring full
  bool started_ = false;
};

}  // namespace zp
