// Rule share, powers, the frame's noise, gain, new magnitudes. The rule's
// subtraction s of every magnitude is a flat noise of power s^2 in the frame
// it is kept in: against it the gain lowers the bins the click rules and
// keeps those that speech rules, where subtracting s from the magnitude
// would take as much from the speech as the click put in. The running
// estimate follows the powers after the subtraction, so a click does not
// lift it.
#include "spectral/denoiser.h"

#include "spectral/click_gate.h"
#include "spectral/kernel_dispatch.h"
#include "spectral/portable_math.h"

namespace zp {
namespace {

constexpr double LN10_OVER_20 = 0.11512925464970229;  // ln(10) / 20

}  // namespace

template <std::size_t Bins>
Denoiser<Bins>::Denoiser(std::int32_t sample_rate, SimdPath path, bool clicks_only)
    : kernels_(&denoise_kernels_for<Bins>(path)),
      noise_(sample_rate, path),
      gain_(path),
      clicks_only_(clicks_only),
      click_crest_scale_(click_crest_scale(sample_rate)) {
  set_controls(DENOISE_DEFAULT_LIMIT_DB, 1.0);
}

template <std::size_t Bins>
void Denoiser<Bins>::reset() {
  noise_.reset();
  gain_.reset();
}

template <std::size_t Bins>
void Denoiser<Bins>::set_controls(double limit_db, double strength) {
  gain_.set_floor(portable_exp(-limit_db * LN10_OVER_20));
  strength_ = clicks_only_ ? 0.0 : strength;
}

template <std::size_t Bins>
bool Denoiser<Bins>::process(const PowerBins<Bins>& power, double energy, double peak, double delta,
                             double* magnitude)
  requires(Bins == BIN_COUNT)
{
  const double shift = delta < 0.0 ? -delta * click_share(peak, energy, click_crest_scale_) : 0.0;
  if (clicks_only_ && shift == 0.0) {
    // Nothing to take away: gain 1 in every bin, the frame as it is.
    gain_.pass(power);
    return false;
  }
  if (!clicks_only_) {
    kernels_->rule_powers(magnitude, shift, rule_power_);
    noise_.update(rule_power_);
  }
  // With clicks only, strength 0 takes the estimate (its first, positive
  // values) out: the frame's noise is the click's alone.
  gain_.update(power, noise_.noise(), strength_, shift * shift, gains_);
  kernels_->scale(magnitude, gains_.data());
  return true;
}

template <std::size_t Bins>
const PowerBins<Bins>& Denoiser<Bins>::suppress(const double* magnitude) {
  kernels_->unshifted_powers(magnitude, power_.data(), rule_power_);
  noise_.update(rule_power_);
  gain_.update(power_, noise_.noise(), strength_, 0.0, gains_);
  return gains_;
}

template class Denoiser<BIN_COUNT>;
template class Denoiser<LONG_BIN_COUNT>;

}  // namespace zp
