// The denoise mode's per-bin loops, one table of function pointers per
// instruction set (baseline SSE2, AVX2, AVX-512), all built from
// denoise_kernel.inc and giving the same doubles bit for bit. The estimate, the
// gain and the denoiser (minimum_noise_estimate.h, suppression_gain.h,
// denoiser.h) own the state the loops work on and hold a table, which
// kernel_dispatch.h picks; it keeps no state itself.
#pragma once

#include <cstddef>

#include "spectral/minimum_noise_estimate.h"
#include "spectral/suppression_gain.h"

namespace zp {

// Bins: the frame's bins (BIN_COUNT or LONG_BIN_COUNT); every array is padded
// to whole vectors (PowerBins<Bins>).
template <std::size_t Bins>
struct DenoiseKernels {
  // The powers max(0, magnitude[k] - shift)^2, mirrored for the smoothing
  // across bins.
  void (*rule_powers)(const double* magnitude, double shift, MirroredPowerBins<Bins>& power);
  // A frame without a rule's subtraction: power[k] = magnitude[k]^2 and the
  // same powers mirrored (rule_powers' with shift 0), in one pass.
  void (*unshifted_powers)(const double* magnitude, double* power, MirroredPowerBins<Bins>& mirrored);
  // One frame of the estimate: the powers smoothed across bins and over
  // frames (first: the recursion starts from this frame), the sub-window's
  // minimum and maximum, and the noise, bias times the window's minimum; the
  // short minimum, the speech's presence, the tracked noise, the vote's
  // floor and ramp and rise_counts[0], the count of the voting bins whose
  // rise (the ramped tracked noise over the noise) reached RISE_LADDER's
  // first step.
  void (*track_minimum)(MinimumNoiseBins<Bins>& bins, const MirroredPowerBins<Bins>& power, bool first,
                        double smoothing, double bias, const PresenceFactors& presence);
  // The end of a sub-window: steady bins risen above the window's minimum
  // taken at once, the sub-window into the ring at position, a new
  // sub-window, the window's minimum over the ring.
  void (*end_subwindow)(MinimumNoiseBins<Bins>& bins, std::size_t position);
  // The end of a short sub-window: into the short ring at position, the
  // short window's minimum over it.
  void (*end_short_subwindow)(MinimumNoiseBins<Bins>& bins, std::size_t position);
  // rise_counts[j], j from 1: the voting bins whose rise reached step j.
  void (*count_rise)(MinimumNoiseBins<Bins>& bins);
  // The estimate: followed = max(noise, min(tracked, rise * noise)).
  void (*follow_rise)(MinimumNoiseBins<Bins>& bins, double rise);
  // The decision-directed a-priori SNR (keep: the previous frame's weight)
  // against the frame's noise max(MINIMUM_POWER_FLOOR, strength * noise[k] +
  // click_power), and from it the Wiener gain and the estimator's argument.
  void (*gain_prior)(GainBins<Bins>& bins, const double* power, const double* noise, double strength,
                     double click_power, double keep);
  // gain = wiener * factor(argument) held to floor..1, the factor from the
  // FactorTable, and gain^2 power remembered as the clean speech.
  void (*gain_final)(GainBins<Bins>& bins, const FactorTable& factor, const double* power, double floor,
                     double* gain);
  // magnitude[k] *= gain[k] over the padded bins.
  void (*scale)(double* magnitude, const double* gain);
};

}  // namespace zp
