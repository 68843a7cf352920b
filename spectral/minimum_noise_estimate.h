// The suppressor's noise estimate: a per-bin power spectrum of the noise,
// from each frame's powers, that follows steady coloured noise and hum from
// the first frames on and a noise whose level steps within about a second.
// It owns only its fixed-size state; it changes no frame.
#pragma once

#include <array>
#include <cstdint>

#include "spectral/frame_constants.h"

namespace zp {

using PowerBins = std::array<double, BIN_COUNT>;

inline constexpr int MINIMUM_SUBWINDOWS = 8;  // the minimum's window, in sub-windows
inline constexpr double MINIMUM_SUBWINDOW_SECONDS = 0.6;
// The smoothed power's time constant, in frames whatever the rate (its
// variance, and so the distance of its minimum below the mean, then stay the
// same at every rate): the most, and the least factor per frame.
inline constexpr double MINIMUM_SMOOTHING_FRAMES = 5.0;
inline constexpr double MINIMUM_SMOOTHING_LEAST = 0.3;
inline constexpr double MINIMUM_BIAS = 2.8;         // the noise over its minimum (measured)
inline constexpr double MINIMUM_STEADY_RATIO = 3.0;  // a sub-window's range within this: steady noise
inline constexpr double MINIMUM_POWER_FLOOR = 1e-20;  // far below one 16-bit step

// Minimum statistics (after R. Martin, 2001): the power, smoothed across three
// bins and over time with Martin's time-varying factor (full where the power
// stands at the noise, far less where it stands well above or below it, so
// that it falls fast into pauses), is tracked by its minimum over
// MINIMUM_SUBWINDOWS sub-windows, and the noise is MINIMUM_BIAS times that
// minimum. A bin that stays steady through a whole sub-window above the
// window's minimum holds a noise that has risen, and the window takes its
// level at once rather than after its length. Over the first sub-window the
// noise rises from zero, so speech at the very start does not pass for noise.
class MinimumNoiseEstimate {
 public:
  // sample_rate in Hz: one frame every HOP_SIZE samples.
  explicit MinimumNoiseEstimate(std::int32_t sample_rate);

  // Back to the state before the first frame.
  void reset();

  // One frame's powers |X[k]|^2, bins 0..256.
  void update(const PowerBins& power);

  // The noise power of each bin, bins 0..256; never below MINIMUM_POWER_FLOOR.
  const PowerBins& noise() const { return noise_; }

 private:
  std::int32_t subwindow_frames_;
  double smoothing_;  // the most, per frame
  PowerBins across_{};  // scratch: this frame's powers smoothed across bins
  PowerBins smoothed_{};
  PowerBins subwindow_minimum_{};
  PowerBins subwindow_maximum_{};
  std::array<PowerBins, MINIMUM_SUBWINDOWS - 1> past_minimum_{};  // ring of completed sub-windows
  PowerBins past_window_minimum_{};  // the minimum over the ring
  PowerBins noise_{};
  std::int32_t frames_in_subwindow_ = 0;
  std::int32_t frames_seen_ = 0;  // counted up to subwindow_frames_
  std::int32_t past_position_ = 0;
  bool started_ = false;
};

}  // namespace zp
