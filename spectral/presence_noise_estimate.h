// The suppressor's noise estimate: a per-bin power spectrum of the noise,
// from each frame's magnitudes, that follows steady coloured noise and hum
// from the first frames on. It owns only its fixed-size state; it changes no
// frame.
#pragma once

#include <array>
#include <cstdint>

#include "spectral/frame_constants.h"

namespace zp {

using PowerBins = std::array<double, BIN_COUNT>;

inline constexpr int PRESENCE_SUBWINDOWS = 8;             // the minimum's window, in sub-windows
inline constexpr double PRESENCE_SUBWINDOW_SECONDS = 0.5;
// The smoothed power's time constant, in frames whatever the rate: its
// variance, and so the distance of its minimum below the mean, then stay the
// same at every rate.
inline constexpr double PRESENCE_SMOOTHING_FRAMES = 5.0;  // the most; less away from the noise
inline constexpr double PRESENCE_SMOOTHING_LEAST = 0.3;  // per frame
inline constexpr double PRESENCE_PROBABILITY_SECONDS = 0.05;
inline constexpr double PRESENCE_NOISE_SECONDS = 0.16;     // the noise's time constant in noise
inline constexpr double PRESENCE_THRESHOLD = 5.0;  // smoothed power over its minimum: speech
inline constexpr double PRESENCE_STEADY_RATIO = 8.0;  // a sub-window's range within this: steady noise
inline constexpr double PRESENCE_NOISE_BIAS = 1.5;      // the averaged noise, mostly of quiet frames
inline constexpr double PRESENCE_MINIMUM_BIAS = 1.7;    // the mean of a noise over its minimum
inline constexpr double PRESENCE_CEILING = 1.0;         // the noise at most this times the biased minimum
inline constexpr double PRESENCE_POWER_FLOOR = 1e-20;   // far below one 16-bit step

// Minima controlled recursive averaging: the power, smoothed across three
// bins and over time (with Martin's time-varying factor, so that it falls
// fast into pauses), is tracked by its minimum over PRESENCE_SUBWINDOWS
// sub-windows; where it stands more than PRESENCE_THRESHOLD times above that
// minimum, speech is likely, and the noise average there stops following the
// frame. The average starts at zero and is held below PRESENCE_CEILING times
// the biased minimum, so speech at the very start does not pass for noise.
// A bin that stays steady through a whole sub-window above the window's
// minimum holds a noise that has risen, and the window takes its level at
// once.
class PresenceNoiseEstimate {
 public:
  // sample_rate in Hz: one frame every HOP_SIZE samples.
  explicit PresenceNoiseEstimate(std::int32_t sample_rate);

  // Back to the state before the first frame.
  void reset();

  // One frame's powers |X[k]|^2, bins 0..256.
  void update(const PowerBins& power);

  // The noise power of each bin, bins 0..256; never below PRESENCE_POWER_FLOOR.
  const PowerBins& noise() const { return noise_; }

 private:
  std::int32_t subwindow_frames_;
  double smoothing_;    // per frame
  double probability_;  // per frame
  double averaging_;    // per frame
  PowerBins smoothed_{};
  PowerBins subwindow_minimum_{};
  std::array<PowerBins, PRESENCE_SUBWINDOWS - 1> past_minimum_{};  // ring of completed sub-windows
  PowerBins past_window_minimum_{};  // the minimum over the ring
  PowerBins subwindow_maximum_{};
  PowerBins across_{};               // scratch: this frame's powers smoothed across bins
  PowerBins presence_{};  // speech-presence probability per bin
  PowerBins average_{};
  PowerBins noise_{};
  std::int32_t frames_in_subwindow_ = 0;
  std::int32_t past_position_ = 0;
  bool started_ = false;
};

}  // namespace zp
