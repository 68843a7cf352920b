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
      smoothing_(per_frame(PRESENCE_SMOOTHING_SECONDS, sample_rate)),
      probability_(per_frame(PRESENCE_PROBABILITY_SECONDS, sample_rate)),
      averaging_(per_frame(PRESENCE_NOISE_SECONDS, sample_rate)) {
  reset();
}

void PresenceNoiseEstimate::reset() {
  smoothed_.fill(0.0);
  subwindow_minimum_.fill(LARGE);
  for (PowerBins& m : past_minimum_) m.fill(LARGE);
  presence_.fill(0.0);
  average_.fill(0.0);
  noise_.fill(PRESENCE_POWER_FLOOR);
  frames_in_subwindow_ = 0;
  past_position_ = 0;
  started_ = false;
}

void PresenceNoiseEstimate::update(const PowerBins& power) {
  constexpr std::size_t LAST = BIN_COUNT - 1;
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    // Across bins 0.25, 0.5, 0.25, mirrored at both ends.
    const double below = power[k == 0 ? 1 : k - 1];
    const double above = power[k == LAST ? LAST - 1 : k + 1];
    const double across = 0.5 * power[k] + 0.25 * (below + above) + PRESENCE_POWER_FLOOR;
    if (!started_) {
      smoothed_[k] = across;
      average_[k] = across;
    } else {
      smoothed_[k] = smoothing_ * smoothed_[k] + (1.0 - smoothing_) * across;
    }
    subwindow_minimum_[k] = std::min(subwindow_minimum_[k], smoothed_[k]);
    double minimum = subwindow_minimum_[k];
    for (const PowerBins& past : past_minimum_) minimum = std::min(minimum, past[k]);

    const double speech = smoothed_[k] > PRESENCE_THRESHOLD * minimum ? 1.0 : 0.0;
    presence_[k] = probability_ * presence_[k] + (1.0 - probability_) * speech;
    const double hold = averaging_ + (1.0 - averaging_) * presence_[k];
    average_[k] = hold * average_[k] + (1.0 - hold) * across;
    const double ceiling = PRESENCE_CEILING * PRESENCE_MINIMUM_BIAS * minimum;
    noise_[k] = std::max(PRESENCE_POWER_FLOOR, std::min(PRESENCE_NOISE_BIAS * average_[k], ceiling));
  }
  started_ = true;
  if (++frames_in_subwindow_ == subwindow_frames_) {
    frames_in_subwindow_ = 0;
    past_minimum_[static_cast<std::size_t>(past_position_)] = subwindow_minimum_;
    past_position_ = (past_position_ + 1) % (PRESENCE_SUBWINDOWS - 1);
    subwindow_minimum_.fill(LARGE);
  }
}

}  // namespace zp
