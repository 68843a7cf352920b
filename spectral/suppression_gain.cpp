// The gain's frame: the previous frame's weight and the floor; the per-bin
// steps are the denoise kernels'.
#include "spectral/suppression_gain.h"

#include <cstddef>

#include "spectral/kernel_dispatch.h"
#include "spectral/portable_math.h"

namespace zp {

// The decision weight is exp(-1 / 12.5), about 0.923 per frame.
template <std::size_t Bins>
SuppressionGain<Bins>::SuppressionGain(SimdPath path)
    : kernels_(&denoise_kernels_for<Bins>(path)),
      decision_(portable_exp(-1.0 / GAIN_DECISION_FRAMES)),
      factor_(FactorTable::get()) {
  reset();
}

template <std::size_t Bins>
void SuppressionGain<Bins>::reset() {
  // The floor stays as set; a reset forgets only the signal's history.
  bins_.previous_speech.fill(0.0);
  started_ = false;
}

template <std::size_t Bins>
void SuppressionGain<Bins>::update(const PowerBins<Bins>& power, const PowerBins<Bins>& noise, double strength,
                                   double click_power, PowerBins<Bins>& gain) {
  if (floor_ >= 1.0) {
    gain.fill(1.0);
    // Keeps the estimate current, so a floor lowered later resumes from this frame.
    pass(power);
    return;
  }
  // Before any frame the weight is 0, so reset's zeros don't count as measured silence. gain_final
  // reads the scratch in bins_, so it must run second.
  kernels_->gain_prior(bins_, power.data(), noise.data(), strength, click_power, started_ ? decision_ : 0.0);
  kernels_->gain_final(bins_, factor_, power.data(), floor_, gain.data());
  started_ = true;
}

template <std::size_t Bins>
void SuppressionGain<Bins>::pass(const PowerBins<Bins>& power) {
  bins_.previous_speech = power;
  started_ = true;
}

// The template bodies live here, so another bin count needs its own instantiation.
template class SuppressionGain<BIN_COUNT>;
template class SuppressionGain<LONG_BIN_COUNT>;

}  // namespace zp
