// Frame gathering, raised-cosine windowing and overlap-add, as the reference
// formulation does them. The first hop is 257 calls long (positions 0..256),
// every later one 256 (positions 1..256); an output is built only from frames
// completed before its own call.
#include "frame/reference/frame_processor.h"

#include <cmath>

namespace zp {

ReferenceFrameProcessor::ReferenceFrameProcessor(TransformWorkspace& workspace,
                                                 std::int32_t denominator, OriginRule rule)
    : window_denominator(denominator), origin_rule(rule), workspace_(workspace) {}

double ReferenceFrameProcessor::push_sample(double x) {
  const auto d = static_cast<std::size_t>(hop_position);
  analysis_frame[d] = previous_hop[d];
  analysis_frame[HOP_SIZE + d] = x;
  previous_hop[d] = x;
  // Read before this call may complete a frame: the output never depends on
  // the frame that the same call finishes.
  const double y = (workspace_.synthesis_output[d] + overlap_tail[d]) * INVERSE_FRAME_SIZE;
  overlap_tail[d] = workspace_.synthesis_output[HOP_SIZE + d];
  if (hop_position >= HOP_SIZE) {
    process_frame();
    hop_position = 0;
  }
  ++hop_position;
  return y;
}

void ReferenceFrameProcessor::process_block(const double* in, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = push_sample(in[i]);
}

void ReferenceFrameProcessor::process_frame() {
  const double m = static_cast<double>(window_denominator);
  for (std::size_t o = 0; o < FRAME_SIZE; ++o) {
    const double weight = 1.0 - std::cos(static_cast<double>(o) * TWO_PI / m);
    workspace_.fft_input[o] = weight * (analysis_frame[o] * 0.5);
  }
  if (NoiseShaper* const shaper = shaping_.active()) {
    process_frame_shaped(workspace_, origin_rule, *shaper);
    return;
  }
  workspace_.zero_phase_analyze();
  workspace_.apply_origin_rule(origin_rule);
  workspace_.zero_phase_synthesize();
}

void ReferenceFrameProcessor::set_noise_shaping(bool on, std::int32_t sample_rate) {
  shaping_.set(on, sample_rate);
}

}  // namespace zp
