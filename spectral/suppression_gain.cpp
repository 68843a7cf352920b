// xi = a G'^2 P' / N + (1 - a) max(gamma - 1, 0), gamma = P / N, and the gain
// xi / (1 + xi) exp(E1(v) / 2), v = xi gamma / (1 + xi), held to floor..1.
#include "spectral/suppression_gain.h"

#include <cstddef>

#include "spectral/portable_math.h"

namespace zp {

SuppressionGain::SuppressionGain()
    : decision_(portable_exp(-1.0 / GAIN_DECISION_FRAMES)),
      factor_(FactorTable::get()) {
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
  // Two loops: the first vectorises; the second looks the factor up.
  const double keep = started_ ? decision_ : 0.0;
  const FactorTable& factor = factor_;
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    const double inverse_noise = 1.0 / noise[k];
    const double posterior = power[k] * inverse_noise;
    const double measured = posterior > 1.0 ? posterior - 1.0 : 0.0;
    double prior = keep * previous_speech_[k] * inverse_noise + (1.0 - keep) * measured;
    prior = prior > GAIN_PRIOR_SNR_FLOOR ? prior : GAIN_PRIOR_SNR_FLOOR;
    const double wiener = prior / (1.0 + prior);
    wiener_[k] = wiener;
    argument_[k] = wiener * posterior;
  }
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    double g = wiener_[k] * factor(argument_[k]);
    g = g < 1.0 ? g : 1.0;
    g = g > floor_ ? g : floor_;
    gain[k] = g;
    previous_speech_[k] = g * g * power[k];
  }
  started_ = true;
}

}  // namespace zp
