// The noise-shaped origin rule on the workspace's transforms: the origin rule
// runs on the zero-phase signal of the whitened magnitudes |X[k]| / N[k], and
// the change it makes at lag 0, Δ, comes back as max(0, |X[k]| + Δ N[k]), a
// subtraction shaped like the noise. It keeps no state; the noise spectrum N
// is the caller's (a NoiseEstimate's, or any fixed shape).
#pragma once

#include <cstdint>

#include "spectral/noise_estimate.h"
#include "spectral/origin_rule.h"
#include "spectral/transform_workspace.h"

namespace zp {

// The shape the whitening divides by: the noise, but never below its mean over
// the bins. Where the noise lies far below its mean (the upper bins of brown
// noise, say) speech stands far above it, and whitened by so small a noise
// those few bins alone would set Δ and strip the rest of the frame; held at
// the mean, they are left unwhitened. A flat noise is its own shape.
void whitening_shape(const BinArray& noise, BinArray& shape);

// After forward_transform of the frame: keeps each bin's phase as
// zero_phase_analyze does and writes the zero-phase signal of |X[k]| / noise[k]
// into zero_phase. Bins 257..511 use the noise of their mirror bins.
void zero_phase_analyze_whitened(TransformWorkspace& ws, const BinArray& noise);

// After the origin rule: transforms zero_phase back, clamps at zero, gives the
// noise its shape again (magnitude = noise[k] * max(0, Re Z[k])), restores the
// phases and inverse-transforms: synthesis_output holds 512 times the frame.
void zero_phase_synthesize_shaped(TransformWorkspace& ws, const BinArray& noise);

// What a frame engine keeps for the shaped rule: the running noise estimate
// and the current frame's whitening shape, on bins 0..256. An engine that
// moves every bin by Δ directly (rather than through the forward transform
// of the rewritten zero-phase signal) calls whiten before its zero-phase
// transform and reshape in place of adding Δ.
class NoiseShaper {
 public:
  explicit NoiseShaper(std::int32_t sample_rate) : estimate_(sample_rate) { reset(); }

  void reset();

  // This frame's |X[k]|, bins 0..256: updates the estimate and the shape.
  void update(const double* magnitude);

  // update, then whitened[k] = |X[k]| / shape[k] (whitened may be magnitude).
  void whiten(const double* magnitude, double* whitened);

  // out[k] = max(0, |X[k]| + delta * shape[k]), bins 0..256 (out may be magnitude).
  void reshape(const double* magnitude, double delta, double* out) const;

  const BinArray& shape() const { return shape_; }
  const NoiseEstimate& estimate() const { return estimate_; }

 private:
  NoiseEstimate estimate_;
  BinArray shape_{};
};

// One windowed frame in fft_input through the whole shaped step: transform,
// the shaper's update from this frame's magnitudes, whitened analysis, rule,
// shaped synthesis.
void process_frame_shaped(TransformWorkspace& ws, const OriginRule& rule, NoiseShaper& shaper);

}  // namespace zp
