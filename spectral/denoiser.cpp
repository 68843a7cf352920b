// Rule share, powers, the frame's noise, gain, new magnitudes. The rule's
// subtraction s of every magnitude is a flat noise of power s^2 in the frame
// it is kept in: against it the gain lowers the bins the click rules and
// keeps those that speech rules, where subtracting s from the magnitude
// would take as much from the speech as the click put in. The running
// estimate follows the powers after the subtraction, so a click does not
// lift it.
#include "spectral/denoiser.h"

#include <cstddef>

#include "spectral/click_gate.h"
#include "spectral/portable_math.h"

namespace zp {
namespace {

constexpr double LN10_OVER_20 = 0.11512925464970229;  // ln(10) / 20

}  // namespace

Denoiser::Denoiser(std::int32_t sample_rate) : noise_(sample_rate) {
  set_controls(DENOISE_DEFAULT_LIMIT_DB, 1.0);
}

void Denoiser::reset() {
  noise_.reset();
  gain_.reset();
}

void Denoiser::set_controls(double limit_db, double strength) {
  gain_.set_floor(portable_exp(-limit_db * LN10_OVER_20));
  strength_ = strength;
}

void Denoiser::process(const double* frame, const double* window, double delta,
                       double* magnitude) {
  // The windowed frame's energy from its bins (Parseval): 1/512 of the sum
  // over all 512, each of bins 1..255 standing for its mirror too; four
  // running sums in a fixed order.
  double inner[4] = {0.0, 0.0, 0.0, 0.0};
  power_[0] = magnitude[0] * magnitude[0];
  for (std::size_t k = 1; k < BIN_COUNT - 4; k += 4) {
    for (std::size_t j = 0; j < 4; ++j) {
      power_[k + j] = magnitude[k + j] * magnitude[k + j];
      inner[j] += power_[k + j];
    }
  }
  for (std::size_t k = BIN_COUNT - 4; k < BIN_COUNT; ++k) power_[k] = magnitude[k] * magnitude[k];
  const double inner_sum = ((inner[0] + inner[1]) + (inner[2] + inner[3])) +
                           ((power_[BIN_COUNT - 4] + power_[BIN_COUNT - 3]) + power_[BIN_COUNT - 2]);
  const double energy = (power_[0] + power_[BIN_COUNT - 1] + 2.0 * inner_sum) * INVERSE_FRAME_SIZE;
  const double shift = delta < 0.0 ? -delta * click_share(frame, window, energy) : 0.0;
  const double click_power = shift * shift;
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    const double m = magnitude[k] - shift;
    rule_power_[k] = m > 0.0 ? m * m : 0.0;
  }
  noise_.update(rule_power_);
  const PowerBins& noise = noise_.noise();
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    const double n = strength_ * noise[k] + click_power;
    frame_noise_[k] = n > MINIMUM_POWER_FLOOR ? n : MINIMUM_POWER_FLOOR;
  }
  gain_.update(power_, frame_noise_, gains_);
  for (std::size_t k = 0; k < BIN_COUNT; ++k) magnitude[k] *= gains_[k];
}

}  // namespace zp
