// The denoise mode's frame step, between the origin rule and synthesis: the
// suppressor's gain (minimum_noise_estimate.h, suppression_gain.h) against
// the running noise estimate plus, where the frame holds a click
// (click_gate.h), the flat noise that the origin rule would subtract. It
// owns the suppressor's state and its controls; the transform and the rule
// are the engine's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spectral/minimum_noise_estimate.h"
#include "spectral/simd_path.h"
#include "spectral/suppression_gain.h"

namespace zp {

template <std::size_t Bins>
struct DenoiseKernels;

// Bins: BIN_COUNT in the engine's frame, LONG_BIN_COUNT in the long one.
template <std::size_t Bins>
class Denoiser {
 public:
  // sample_rate in Hz; attenuation limit DENOISE_DEFAULT_LIMIT_DB and
  // strength 1 until set_controls; path: the kernels' instruction set.
  // clicks_only: strength 0 whatever set_controls says (a later stage takes
  // the steady noise), and no running estimate, which nothing reads then.
  explicit Denoiser(std::int32_t sample_rate, SimdPath path = SimdPath::automatic, bool clicks_only = false);

  void reset();

  // limit_db: the most any bin is lowered, in dB (0: nothing is taken
  // away); strength: the running noise estimate is scaled by it (0: only
  // clicks are taken away).
  void set_controls(double limit_db, double strength);

  // The engine's frame: power: |X[k]|^2, and for the click gate energy and
  // peak: the windowed frame's energy from them and its largest square;
  // magnitude[0..PADDED_BIN_COUNT-1]: |X[k]| in, the new magnitudes out (the
  // padding from 257 on stays 0); delta: the rule's change of every
  // magnitude. Returns false for a frame left as it is, magnitude untouched:
  // with clicks only, one without a click (its gain is 1, and remembered as
  // such).
  bool process(const PowerBins<Bins>& power, double energy, double peak, double delta, double* magnitude)
    requires(Bins == BIN_COUNT);

  // A frame without a rule: magnitude: |X[k]| of bins 0..Bins-1, padded with
  // zeros to whole vectors. Returns each bin's gain.
  const PowerBins<Bins>& suppress(const double* magnitude);

 private:
  const DenoiseKernels<Bins>* kernels_;
  MinimumNoiseEstimate<Bins> noise_;
  SuppressionGain<Bins> gain_;
  double strength_ = 1.0;
  bool clicks_only_;
  double click_crest_scale_;  // click_gate.h
  alignas(64) PowerBins<Bins> power_{};
  alignas(64) MirroredPowerBins<Bins> rule_power_{};  // the powers after the rule's subtraction, for the estimate
  alignas(64) PowerBins<Bins> gains_{};
};

extern template class Denoiser<BIN_COUNT>;
extern template class Denoiser<LONG_BIN_COUNT>;

inline constexpr double DENOISE_DEFAULT_LIMIT_DB = 30.0;

}  // namespace zp
