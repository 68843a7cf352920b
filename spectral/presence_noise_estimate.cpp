// One frame of the estimate: smoothing, the minimum's sub-windows, the
// speech-presence probability and the average it controls.
#include "spectral/presence_noise_estimate.h"

#include <algorithm>
#include <cstddef>

#include "spectral/portable_math.h"

namespace zp {
namespace {

double per_frame(double seconds, std::int32_t sample_rate) {
  return portable_exp(-static_cast<double>(HOP_SIZE) / (seconds * sample_rate));
}

constexpr double LARGE = 1e300;

}  // namespace

PresenceNoiseEstimate::PresenceNoiseEstimate(std::int32_t sample_rate)
    : subwindow_frames_(std::max<std::int32_t>(
          1, static_cast<std::int32_t>(PRESENCE_SUBWINDOW_SECONDS * sample_rate / HOP_SIZE + 0.5))),
      smoothing_(portable_exp(-1.0 / PRESENCE_SMOOTHING_FRAMES)),
      probability_(per_frame(PRESENCE_PROBABILITY_SECONDS, sample_rate)),
      averaging_(per_frame(PRESENCE_NOISE_SECONDS, sample_rate)) {
  reset();
}

void PresenceNoiseEstimate::reset() {
  smoothed_.fill(0.0);
  subwindow_minimum_.fill(LARGE);
  for (PowerBins& m : past_minimum_) m.fill(LARGE);
  past_window_minimum_.fill(LARGE);
  subwindow_maximum_.fill(0.0);
  presence_.fill(0.0);
  average_.fill(0.0);
  noise_.fill(PRESENCE_POWER_FLOOR);
  frames_in_subwindow_ = 0;
  past_position_ = 0;
  started_ = false;
}

void PresenceNoiseEstimate::update(const PowerBins& power) {
  constexpr std::size_t LAST = BIN_COUNT - 1;
  // Across bins 0.25, 0.5, 0.25, mirrored at both ends.
  across_[0] = 0.5 * power[0] + 0.25 * (power[1] + power[1]) + PRESENCE_POWER_FLOOR;
  for (std::size_t k = 1; k < LAST; ++k) {
    across_[k] = 0.5 * power[k] + 0.25 * (power[k - 1] + power[k + 1]) + PRESENCE_POWER_FLOOR;
  }
  across_[LAST] = 0.5 * power[LAST] + 0.25 * (power[LAST - 1] + power[LAST - 1]) + PRESENCE_POWER_FLOOR;
  if (!started_) {
    smoothed_ = across_;
    started_ = true;
  }
  const double ceiling_factor = PRESENCE_CEILING * PRESENCE_MINIMUM_BIAS;
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    // Martin's time-varying smoothing: full where the power stands at the
    // noise, far less where it stands well above or below it.
    const double excess = smoothed_[k] / noise_[k] - 1.0;
    double alpha = smoothing_ / (1.0 + excess * excess);
    alpha = alpha > PRESENCE_SMOOTHING_LEAST ? alpha : PRESENCE_SMOOTHING_LEAST;
    const double smoothed = alpha * smoothed_[k] + (1.0 - alpha) * across_[k];
    smoothed_[k] = smoothed;
    const double subwindow = subwindow_minimum_[k] < smoothed ? subwindow_minimum_[k] : smoothed;
    subwindow_minimum_[k] = subwindow;
    subwindow_maximum_[k] = subwindow_maximum_[k] > smoothed ? subwindow_maximum_[k] : smoothed;
    const double minimum = past_window_minimum_[k] < subwindow ? past_window_minimum_[k] : subwindow;
    const double speech = smoothed > PRESENCE_THRESHOLD * minimum ? 1.0 : 0.0;
    const double presence = probability_ * presence_[k] + (1.0 - probability_) * speech;
    presence_[k] = presence;
    const double hold = averaging_ + (1.0 - averaging_) * presence;
    const double average = hold * average_[k] + (1.0 - hold) * across_[k];
    average_[k] = average;
    const double biased = PRESENCE_NOISE_BIAS * average;
    const double ceiling = ceiling_factor * minimum;
    const double noise = biased < ceiling ? biased : ceiling;
    noise_[k] = noise > PRESENCE_POWER_FLOOR ? noise : PRESENCE_POWER_FLOOR;
  }
  if (++frames_in_subwindow_ == subwindow_frames_) {
    frames_in_subwindow_ = 0;
    // A bin that stayed within PRESENCE_STEADY_RATIO of its minimum through
    // the whole sub-window, above the window's minimum, holds a noise that
    // has risen: the window takes it at once rather than after its length.
    for (std::size_t k = 0; k < BIN_COUNT; ++k) {
      const double m = subwindow_minimum_[k];
      if (subwindow_maximum_[k] < PRESENCE_STEADY_RATIO * m && m > past_window_minimum_[k]) {
        for (PowerBins& past : past_minimum_) past[k] = m;
      }
    }
    subwindow_maximum_.fill(0.0);
    past_minimum_[static_cast<std::size_t>(past_position_)] = subwindow_minimum_;
    past_position_ = (past_position_ + 1) % (PRESENCE_SUBWINDOWS - 1);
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
