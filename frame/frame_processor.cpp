// Frame gathering and overlap-add around the fast engine. The first hop is
// 257 calls long (positions 0..256), every later one 256 (positions 1..256).
// The frame completed at position 256 gives the outputs of the next hop,
// each added to the frame before's synthesis as its call comes, so that an
// output never depends on the frame that its own call completes. The first
// sample of the stream enters no frame.
#include "frame/frame_processor.h"

#include <algorithm>

#include "spectral/kernel_dispatch.h"

namespace zp {

FrameProcessor::FrameProcessor(std::int32_t window_denominator, OriginRule origin_rule,
                               SimdPath path)
    : engine_(window_denominator, origin_rule, path), kernels_(&frame_kernels_for(path)) {}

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
    std::copy(in + done + skip, in + done + n,
              samples_.begin() + static_cast<std::ptrdiff_t>(frame_start_ + HOP_SIZE + d + skip));
    overlap_add(d, n, out + done);
    done += n;
    if (d + n - 1 == HOP_SIZE) {
      complete_hop();
      hop_position_ = 1;
    } else {
      hop_position_ = static_cast<std::int32_t>(d + n);
    }
  }
}

void FrameProcessor::overlap_add(std::size_t from, std::size_t count, double* __restrict out) {
  // Output at position d: the last frame at d plus the frame before's second
  // half at 256 + d, scaled by 1/512.
  const double* __restrict last = syntheses_[last_].data();
  const double* __restrict before = syntheses_[last_ ^ 1].data() + HOP_SIZE;
  const std::size_t end = std::min(from + count, static_cast<std::size_t>(HOP_SIZE));
  if (end > from) kernels_->overlap_add(last + from, before + from, out, end - from);
  // Position 256, where the frame before adds 0.
  if (from + count > HOP_SIZE) out[HOP_SIZE - from] = (last[HOP_SIZE] + 0.0) * INVERSE_FRAME_SIZE;
}

void FrameProcessor::complete_hop() {
  double* frame = samples_.data() + frame_start_;
  frame[0] = 0.0;
  last_ ^= 1;
  engine_.process_frame(frame, syntheses_[last_].data());
  frame_start_ += HOP_SIZE;
  if (frame_start_ + FRAME_SIZE + 1 > SAMPLE_SLOTS) {
    std::copy(frame + HOP_SIZE + 1, frame + FRAME_SIZE + 1, samples_.begin() + 1);
    frame_start_ = 0;
  }
}

}  // namespace zp
