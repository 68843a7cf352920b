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
#include "spectral/noise_kernel.h"
#include "spectral/simd_path.h"

namespace zp {

inline constexpr int NOISE_SUBWINDOWS = 8;        // minimum-search window = 8 sub-windows
inline constexpr double NOISE_WINDOW_SECONDS = 3.0;
// Sub-windows completed before the first estimate: the window full, so that
// speech at the very start is not taken for noise.
inline constexpr int NOISE_FIRST_PUBLISHED = NOISE_SUBWINDOWS - 1;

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
