// The suppressor's gain per bin: a decision-directed a-priori SNR and the
// log-spectral-amplitude estimator (Ephraim and Malah, 1985), bounded below
// by the attenuation limit. It owns the previous frame's clean-speech
// estimate; it neither estimates the noise nor changes a frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spectral/portable_math.h"
#include "spectral/minimum_noise_estimate.h"
#include "spectral/simd_path.h"

namespace zp {

template <std::size_t Bins>
struct DenoiseKernels;

// The a-priori SNR's memory, in frames whatever the rate (0.92 a frame): in
// seconds, the short frames of high rates would smooth over more of them.
inline constexpr double GAIN_DECISION_FRAMES = 12.5;
inline constexpr double GAIN_PRIOR_SNR_FLOOR = 1e-3;  // -30 dB

// The gain's state per bin, which the kernels step: the previous frame's
// clean-speech estimate and one frame's scratch.
template <std::size_t Bins>
struct GainBins {
  alignas(64) PowerBins<Bins> previous_speech{};
  alignas(64) PowerBins<Bins> wiener{};    // xi / (1 + xi)
  alignas(64) PowerBins<Bins> argument{};  // v
};

template <std::size_t Bins>
class SuppressionGain {
 public:
  // path: the kernels' instruction set.
  explicit SuppressionGain(SimdPath path = SimdPath::automatic);

  void reset();

  // floor: the least gain, 10^(-limit/20); 1 or more: gain 1 everywhere.
  void set_floor(double floor) { floor_ = floor; }

  // The gain of each bin of this frame, from its powers and the frame's
  // noise, max(MINIMUM_POWER_FLOOR, strength * noise + click_power) in each
  // bin; remembers gain^2 power as the frame's clean-speech estimate.
  void update(const PowerBins<Bins>& power, const PowerBins<Bins>& noise, double strength, double click_power,
              PowerBins<Bins>& gain);

  // A frame left at gain 1 in every bin: remembers its power as the
  // clean-speech estimate, as update does for gain 1.
  void pass(const PowerBins<Bins>& power);

 private:
  const DenoiseKernels<Bins>* kernels_;
  double decision_;  // per frame
  const FactorTable& factor_;
  double floor_ = 0.0;
  GainBins<Bins> bins_;
  bool started_ = false;
};

extern template class SuppressionGain<BIN_COUNT>;
extern template class SuppressionGain<LONG_BIN_COUNT>;

}  // namespace zp
