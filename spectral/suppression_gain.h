// The suppressor's gain per bin: a decision-directed a-priori SNR and the
// log-spectral-amplitude estimator (Ephraim and Malah, 1985), bounded below
// by the attenuation limit. It owns the previous frame's clean-speech
// estimate; it neither estimates the noise nor changes a frame.
#pragma once

#include <cstdint>

#include "spectral/presence_noise_estimate.h"

namespace zp {

inline constexpr double GAIN_DECISION_SECONDS = 0.2;  // the a-priori SNR's memory (0.92 at 16 ms)
inline constexpr double GAIN_PRIOR_SNR_FLOOR = 1e-3;  // -30 dB

class SuppressionGain {
 public:
  // sample_rate in Hz: one frame every HOP_SIZE samples.
  explicit SuppressionGain(std::int32_t sample_rate);

  void reset();

  // floor: the least gain, 10^(-limit/20); 1 or more: gain 1 everywhere.
  void set_floor(double floor) { floor_ = floor; }

  // The gain of each bin of this frame, from its powers and the noise's
  // (never 0); remembers gain^2 power as the frame's clean-speech estimate.
  void update(const PowerBins& power, const PowerBins& noise, PowerBins& gain);

 private:
  double decision_;  // per frame
  double floor_ = 0.0;
  PowerBins previous_speech_{};
  bool started_ = false;
};

}  // namespace zp
