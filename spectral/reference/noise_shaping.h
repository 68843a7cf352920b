// The noise-shaped origin rule written on the reference workspace's
// transforms, the slow literal way: the whitened spectrum through the inverse
// transform, the rewritten zero-phase signal through the forward one. Tests
// hold the fast engine's shaping to it; no program links it.
#pragma once

#include "spectral/noise_shaping.h"
#include "spectral/origin_rule.h"
#include "spectral/reference/workspace.h"

namespace zp {

// After forward_transform of the frame: keeps each bin's phase as
// zero_phase_analyze does and writes the zero-phase signal of |X[k]| / noise[k]
// into zero_phase. Bins 257..511 use the noise of their mirror bins.
void zero_phase_analyze_whitened(TransformWorkspace& ws, const BinArray& noise);

// After the origin rule: transforms zero_phase back, clamps at zero, gives the
// noise its shape again (magnitude = noise[k] * max(0, Re Z[k])), restores the
// phases and inverse-transforms: synthesis_output holds 512 times the frame.
void zero_phase_synthesize_shaped(TransformWorkspace& ws, const BinArray& noise);

// One windowed frame in fft_input through the whole shaped step: transform,
// the shaper's update from this frame's magnitudes, whitened analysis, rule,
// shaped synthesis.
void process_frame_shaped(TransformWorkspace& ws, const OriginRule& rule, NoiseShaper& shaper);

}  // namespace zp
