// The suppressor's noise estimate: a per-bin power spectrum of the noise,
// from each frame's powers, that follows steady coloured noise and hum from
// the first frames on and a noise whose level steps within about a second.
// It owns only its fixed-size state; it changes no frame.
#pragma once

#include <array>
#include <cstdint>

#include "spectral/engine_tables.h"
#include "spectral/frame_constants.h"
#include "spectral/simd_path.h"

namespace zp {

struct DenoiseKernels;

// Bins 0..256 and, so that every loop runs on whole 4-lane vectors, the
// padding 257..259, whose lanes no real bin reads.
using PowerBins = std::array<double, PADDED_BIN_COUNT>;
static_assert(PADDED_BIN_COUNT % 4 == 0 && PADDED_BIN_COUNT >= BIN_COUNT);

// Powers with one more on each side, for the smoothing across bins: slot
// k + 1 holds bin k, slot 0 mirrors bin 1 and slot BIN_COUNT + 1 bin
// BIN_COUNT - 2; the slots beyond are padding.
using MirroredPowerBins = std::array<double, PADDED_BIN_COUNT + 4>;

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
inline constexpr double MINIMUM_UNSET = 1e300;  // a minimum not yet taken

// The estimate's state per bin, which the kernels step.
struct MinimumNoiseBins {
  alignas(32) PowerBins smoothed{};
  alignas(32) PowerBins subwindow_minimum{};
  alignas(32) PowerBins subwindow_maximum{};
  alignas(32) std::array<PowerBins, MINIMUM_SUBWINDOWS - 1> past_minimum{};  // ring of completed sub-windows
  alignas(32) PowerBins past_window_minimum{};  // the minimum over the ring
  alignas(32) PowerBins noise{};
};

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
  // sample_rate in Hz: one frame every HOP_SIZE samples; path: the kernels'
  // instruction set.
  explicit MinimumNoiseEstimate(std::int32_t sample_rate, SimdPath path = SimdPath::automatic);

  // Back to the state before the first frame.
  void reset();

  // One frame's powers |X[k]|^2, bins 0..256, mirrored at both ends.
  void update(const MirroredPowerBins& power);

  // The noise power of each bin, bins 0..256; never below MINIMUM_POWER_FLOOR.
  const PowerBins& noise() const { return bins_.noise; }

 private:
  const DenoiseKernels* kernels_;
  std::int32_t subwindow_frames_;
  double smoothing_;  // the most, per frame
  MinimumNoiseBins bins_;
  std::int32_t frames_in_subwindow_ = 0;
  std::int32_t frames_seen_ = 0;  // counted up to subwindow_frames_
  std::int32_t past_position_ = 0;
  bool started_ = false;
};

}  // namespace zp
