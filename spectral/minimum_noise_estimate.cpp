// One frame of the estimate: smoothing, the minimum's sub-windows, and the
// steady bins taken at once when a sub-window ends.
#include "spectral/minimum_noise_estimate.h"

#include <algorithm>
#include <cstddef>

#include "spectral/portable_math.h"

namespace zp {
namespace {

constexpr double LARGE = 1e300;

}  // namespace

MinimumNoiseEstimate::MinimumNoiseEstimate(std::int32_t sample_rate)
    : subwindow_frames_(std::max<std::int32_t>(
          1, static_cast<std::int32_t>(MINIMUM_SUBWINDOW_SECONDS * sample_rate / HOP_SIZE + 0.5))),
      smoothing_(portable_exp(-1.0 / MINIMUM_SMOOTHING_FRAMES)) {
  reset();
}

void MinimumNoiseEstimate::reset() {
  smoothed_.fill(0.0);
  subwindow_minimum_.fill(LARGE);
  subwindow_maximum_.fill(0.0);
  for (PowerBins& m : past_minimum_) m.fill(LARGE);
  past_window_minimum_.fill(LARGE);
  noise_.fill(MINIMUM_POWER_FLOOR);
  frames_in_subwindow_ = 0;
  frames_seen_ = 0;
  past_position_ = 0;
  started_ = false;
}

void MinimumNoiseEstimate::update(const PowerBins& power) {
  constexpr std::size_t LAST = BIN_COUNT - 1;
  // Across bins 0.25, 0.5, 0.25, mirrored at both ends.
  across_[0] = 0.5 * power[0] + 0.25 * (power[1] + power[1]) + MINIMUM_POWER_FLOOR;
  for (std::size_t k = 1; k < LAST; ++k) {
    across_[k] = 0.5 * power[k] + 0.25 * (power[k - 1] + power[k + 1]) + MINIMUM_POWER_FLOOR;
  }
  across_[LAST] = 0.5 * power[LAST] + 0.25 * (power[LAST - 1] + power[LAST - 1]) + MINIMUM_POWER_FLOOR;
  if (!started_) {
    smoothed_ = across_;
    started_ = true;
  }
  // Over the first sub-window the noise rises from zero to the biased
  // minimum: the minimum of a few frames may be speech's own.
  if (frames_seen_ < subwindow_frames_) ++frames_seen_;
  const double bias = MINIMUM_BIAS * frames_seen_ / subwindow_frames_;
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    const double excess = smoothed_[k] / noise_[k] - 1.0;
    double alpha = smoothing_ / (1.0 + excess * excess);
    alpha = alpha > MINIMUM_SMOOTHING_LEAST ? alpha : MINIMUM_SMOOTHING_LEAST;
    const double smoothed = alpha * smoothed_[k] + (1.0 - alpha) * across_[k];
    smoothed_[k] = smoothed;
    const double subwindow = subwindow_minimum_[k] < smoothed ? subwindow_minimum_[k] : smoothed;
    subwindow_minimum_[k] = subwindow;
    subwindow_maximum_[k] = subwindow_maximum_[k] > smoothed ? subwindow_maximum_[k] : smoothed;
    const double minimum = past_window_minimum_[k] < subwindow ? past_window_minimum_[k] : subwindow;
    const double noise = bias * minimum;
    noise_[k] = noise > MINIMUM_POWER_FLOOR ? noise : MINIMUM_POWER_FLOOR;
  }
  if (++frames_in_subwindow_ == subwindow_frames_) {
    frames_in_subwindow_ = 0;
    for (std::size_t k = 0; k < BIN_COUNT; ++k) {
      const double m = subwindow_minimum_[k];
      if (subwindow_maximum_[k] < MINIMUM_STEADY_RATIO * m && m > past_window_minimum_[k]) {
        for (PowerBins& past : past_minimum_) past[k] = m;
      }
    }
    subwindow_maximum_.fill(0.0);
    past_minimum_[static_cast<std::size_t>(past_position_)] = subwindow_minimum_;
    past_position_ = (past_position_ + 1) % (MINIMUM_SUBWINDOWS - 1);
    subwindow_minimum_.fill(LARGE);
    past_window_minimum_ = past_minimum_[0];
    for (std::size_t i = 1; i < past_minimum_.size(); ++i) {
      for (std::size_t k = 0; k < BIN_COUNT; ++k) {
        past_window_minimum_[k] = std::min(past_window_minimum_[k], past_minimum_[i][k]);
      }
    }
  }
}

}  // namespace zp
