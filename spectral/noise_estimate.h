// A running estimate of the noise magnitude spectrum, one value per bin 0..256,
// taken from each frame's magnitudes. It owns only its own fixed-size state;
// it does no transform and changes no frame. Its per-frame step uses only
// + - * / and sqrt, so every platform gets the same doubles.
#pragma once

#include <array>
#include <cstdint>

namespace zp {

inline constexpr int BIN_COUNT = 257;             // bins 0..256 of a 512-point real spectrum
inline constexpr int NOISE_SUBWINDOWS = 8;        // minimum-search window = 8 sub-windows
inline constexpr double NOISE_WINDOW_SECONDS = 3.0;
inline constexpr double NOISE_SMOOTHING_MAX = 0.96;  // per frame, on the power of each bin
inline constexpr double NOISE_SMOOTHING_MIN = 0.3;
inline constexpr double NOISE_FLOOR_ABSOLUTE = 1e-12; // magnitude of digital silence

using BinArray = std::array<double, BIN_COUNT>;

// Minimum statistics (R. Martin, "Noise power spectral density estimation based
// on optimal smoothing and minimum statistics", IEEE Trans. Speech and Audio
// Processing 9(5), 2001), simplified: the optimal time-varying smoothing without
// its global correction, the power also smoothed across neighbouring bins, the
// minimum over NOISE_SUBWINDOWS sub-windows of 3 s in all (twice Martin's
// 1.5 s: speech then lifts the estimate less, measured on the quality
// benchmark, at the cost of following rising noise later), and Martin's
// bias compensation from the variance of the smoothed power; without the
// fast tracking of rising noise.
class NoiseEstimate {
 public:
  // sample_rate in Hz sets the sub-window length in frames (hop 256 samples).
  explicit NoiseEstimate(std::int32_t sample_rate);

  // Back to the state before the first frame.
  void reset();

  // One frame: magnitude[0..256] are |X[k]| of its spectrum.
  void update(const double* magnitude);

  // The estimate of |X[k]| that the noise alone would give, bins 0..256;
  // never zero. Before the first frame every bin is NOISE_FLOOR_ABSOLUTE.
  const BinArray& noise() const { return noise_; }

  std::int32_t subwindow_frames() const { return subwindow_frames_; }

 private:
  void smooth_power(const double* magnitude);
  void compensate_bias();
  void track_minimum();
  void end_subwindow();
  void publish();

  std::int32_t subwindow_frames_;  // V: frames per sub-window
  double window_m_;                // Martin's M(D) for the whole window
  BinArray smoothed_power_{};
  BinArray smoothing_{};           // the smoothing constant of the last frame
  BinArray power_mean_{};          // first and second moments of smoothed_power_
  BinArray power_square_mean_{};
  BinArray biased_power_{};        // smoothed_power_ times its bias compensation
  BinArray subwindow_minimum_{};   // minimum of the sub-window being gathered
  BinArray window_minimum_{};      // minimum over the completed sub-windows kept
  std::array<BinArray, NOISE_SUBWINDOWS - 1> past_minimum_{};  // ring of completed ones
  BinArray noise_{};
  std::int32_t frames_in_subwindow_ = 0;
  std::int32_t past_position_ = 0;
  bool started_ = false;
};

}  // namespace zp
