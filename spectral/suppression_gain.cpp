// xi = a G'^2 P' / N + (1 - a) max(gamma - 1, 0), gamma = P / N, and the gain
// xi / (1 + xi) exp(E1(v) / 2), v = xi gamma / (1 + xi), held to floor..1.
#include "spectral/suppression_gain.h"

#include <algorithm>
#include <cstddef>

#include "spectral/portable_math.h"

namespace zp {

SuppressionGain::SuppressionGain(std::int32_t sample_rate)
    : decision_(portable_exp(-static_cast<double>(HOP_SIZE) /
                             (GAIN_DECISION_SECONDS * sample_rate))) {
  reset();
}

void SuppressionGain::reset() {
  previous_speech_.fill(0.0);
  started_ = false;
}

void SuppressionGain::update(const PowerBins& power, const PowerBins& noise, PowerBins& gain) {
  if (floor_ >= 1.0) {
    gain.fill(1.0);
    for (std::size_t k = 0; k < BIN_COUNT; ++k) previous_speech_[k] = power[k];
    started_ = true;
    return;
  }
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    const double inverse_noise = 1.0 / noise[k];
    const double posterior = power[k] * inverse_noise;
    const double measured = std::max(posterior - 1.0, 0.0);
    double prior = started_ ? decision_ * previous_speech_[k] * inverse_noise +
                                  (1.0 - decision_) * measured
                            : measured;
    prior = std::max(prior, GAIN_PRIOR_SNR_FLOOR);
    const double wiener = prior / (1.0 + prior);
    double g = wiener * half_exponential_integral_factor(wiener * posterior);
    g = std::clamp(g, floor_, 1.0);
    gain[k] = g;
    previous_speech_[k] = g * g * power[k];
  }
  started_ = true;
}

}  // namespace zp
