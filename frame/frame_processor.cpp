// Frame gathering and overlap-add around the fast engine. The first hop is
// 257 calls long (positions 0..256), every later one 256 (positions 1..256).
// The frame completed at position 256 gives the outputs of the next hop, so
// those are computed at once, and an output never depends on the frame that
// its own call completes. The first sample of the stream enters no frame.
#include "frame/frame_processor.h"

#include <algorithm>

namespace zp {

FrameProcessor::FrameProcessor(std::int32_t window_denominator, OriginRule origin_rule,
                               SimdPath path)
    : engine_(window_denominator, origin_rule, path) {}

double FrameProcessor::push_sample(double x) {
  double y = 0.0;
  process_block(&x, &y, 1);
  return y;
}

void FrameProcessor::process_block(const double* in, double* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // Positions d .. d + n - 1 of the current hop, at most up to 256.
    const auto d = static_cast<std::size_t>(hop_position_);
    const std::size_t n = std::min(count - done, static_cast<std::size_t>(HOP_SIZE) + 1 - d);
    // All inputs of the run are read before any output is written: in may be out.
    const std::size_t skip = d == 0 ? 1 : 0;
    std::copy(in + done + skip, in + done + n, samples_.begin() + HOP_SIZE + d + skip);
    std::copy(outputs_.begin() + d, outputs_.begin() + d + n, out + done);
    done += n;
    if (d + n - 1 == HOP_SIZE) {
      complete_hop();
      hop_position_ = 1;
    } else {
      hop_position_ = static_cast<std::int32_t>(d + n);
    }
  }
}

void FrameProcessor::complete_hop() {
  engine_.process_frame(samples_.data(), synthesis_.data());
  // Output at position d of the next hop: this frame at d plus the last
  // frame's second half at 256 + d, scaled by 1/512.
  for (std::size_t d = 1; d <= HOP_SIZE; ++d) {
    outputs_[d] = (synthesis_[d] + overlap_tail_[d]) * INVERSE_FRAME_SIZE;
  }
  for (std::size_t d = 1; d < HOP_SIZE; ++d) overlap_tail_[d] = synthesis_[HOP_SIZE + d];
  std::copy(samples_.begin() + HOP_SIZE + 1, samples_.end(), samples_.begin() + 1);
}

}  // namespace zp
