// The noise-shaped origin rule: the origin rule runs on the zero-phase signal
// of the whitened magnitudes |X[k]| / N[k], and the change it makes at lag 0,
// Δ, comes back as max(0, |X[k]| + Δ N[k]), a subtraction shaped like the
// noise. This header owns the noise shape (estimate and whitening limit) and
// the two per-bin steps, whose loops are noise kernels (noise_kernel.h); it
// applies no rule and does no transform.
#pragma once

#include <cstdint>
#include <optional>

#include "spectral/noise_estimate.h"

namespace zp {

// The shape the whitening divides by: the noise, but never below its mean over
// the bins. Where the noise lies far below its mean (the upper bins of brown
// noise, say) speech stands far above it, and whitened by so small a noise
// those few bins alone would set Δ and strip the rest of the frame; held at
// the mean, they are left unwhitened. A flat noise is its own shape.
void whitening_shape(const BinArray& noise, BinArray& shape);

// What a frame engine keeps for the shaped rule: the running noise estimate
// and the current frame's whitening shape, on bins 0..256. An engine that
// moves every bin by Δ directly (rather than through the forward transform
// of the rewritten zero-phase signal) calls whiten before its zero-phase
// transform and reshape in place of adding Δ.
class NoiseShaper {
 public:
  // sample_rate in Hz, for the estimate; path, the instruction set of the
  // per-bin steps (the same doubles on each).
  explicit NoiseShaper(std::int32_t sample_rate, SimdPath path = SimdPath::automatic);

  void reset();

  // This frame's |X[k]|, bins 0..256: updates the estimate and the shape.
  void update(const double* magnitude);

  // update, then whitened[k] = |X[k]| times 1 / shape[k] (whitened may be
  // magnitude). The shape and its reciprocal change when the estimate is
  // published, once per sub-window.
  void whiten(const double* magnitude, double* whitened);

  // out[k] = max(0, |X[k]| + delta * shape[k]), bins 0..256 (out may be magnitude).
  void reshape(const double* magnitude, double delta, double* out) const;

  const BinArray& shape() const { return shape_; }
  const NoiseEstimate& estimate() const { return estimate_; }

 private:
  void take_shape();

  NoiseEstimate estimate_;
  const NoiseKernels* kernels_;
  BinArray shape_{};
  BinArray inverse_shape_{};  // 1 / shape_
};

// A NoiseShaper an engine switches on and off. Switching on starts a fresh
// estimate; off drops it; asking for what is already set (on at the same
// rate, or off) changes nothing. No allocation.
class NoiseShapingSwitch {
 public:
  // path: the instruction set of the shapers it starts.
  explicit NoiseShapingSwitch(SimdPath path = SimdPath::automatic) : path_(path) {}

  void set(bool on, std::int32_t sample_rate);
  NoiseShaper* active() { return shaper_ ? &*shaper_ : nullptr; }

 private:
  SimdPath path_;
  std::optional<NoiseShaper> shaper_;
  std::int32_t sample_rate_ = 0;  // Hz, while on
};

}  // namespace zp
