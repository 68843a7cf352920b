// The reference formulation of the frame processor: 512-sample frames every
// 256 samples, windowed with cos at run time, through the reference engine
// (spectral/reference/workspace.h), overlap-added 512 samples late. Tests hold the fast
// FrameProcessor to it; no program links it. It works through a
// TransformWorkspace it does not own, on which transform_init has run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spectral/origin_rule.h"
#include "spectral/reference/noise_shaping.h"
#include "spectral/reference/workspace.h"

namespace zp {

class ReferenceFrameProcessor {
 public:
  ReferenceFrameProcessor(TransformWorkspace& workspace, std::int32_t window_denominator,
                          OriginRule origin_rule);

  // Takes the next input sample (already scaled to a double) and returns the
  // next output sample. Every 256th call also processes a whole frame.
  double push_sample(double x);

  // push_sample over count samples: out[i] is the output for in[i]. in and
  // out may be the same array.
  void process_block(const double* in, double* out, std::size_t count);

  // Noise shaping the literal way (spectral/reference/noise_shaping.h), off at
  // construction; as ZeroPhaseEngine::set_noise_shaping.
  void set_noise_shaping(bool on, std::int32_t sample_rate);

  std::int32_t window_denominator;  // M in the window angle 2*pi*o/M: 511 or 512
  OriginRule origin_rule;
  SlotArray analysis_frame{};  // the frame being gathered; slot 512 is never read
  SlotArray previous_hop{};    // slot d: the sample last pushed at hop position d
  SlotArray overlap_tail{};    // slot d: synthesis_output[256 + d] at the last call at d
  std::int32_t hop_position = 0;  // 0 only before the first call, then 1..256

 private:
  void process_frame();

  TransformWorkspace& workspace_;
  NoiseShapingSwitch shaping_;
};

}  // namespace zp
