// Frame gathering and overlap-add for the long frame. The frame completed at
// the end of a hop finishes the hop before it (its first half added to the
// frame before's second half), whose outputs go out during the next hop:
// every sample leaves two hops after it came. The frame is analysed and its
// gains found when it is complete, and synthesised when the next hop's first
// run comes: straight into the caller's array when that run is the whole hop.
#include "frame/long_frame_suppressor.h"

#include <algorithm>
#include <cmath>

#include "spectral/engine_tables.h"
#include "spectral/frame_constants.h"

namespace zp {

LongFrameSuppressor::LongFrameSuppressor(std::int32_t sample_rate, std::size_t leading, SimdPath path)
    : denoiser_(sample_rate, path), transform_(path), unfilled_(HOP + leading) {
  static_assert(RealTransform::SIZE == LONG_FRAME_SIZE && RealTransform::BINS == LONG_BIN_COUNT);
  unit_gain_.fill(1.0);
  // sqrt((1 - cos(2 pi o / N)) / 2): the squares of two windows half a frame
  // apart sum to 1, so a gain of 1 gives the input back.
  for (std::size_t o = 0; o < LONG_FRAME_SIZE; ++o) {
    const double c = portable_cos(static_cast<double>(o) * TWO_PI / static_cast<double>(LONG_FRAME_SIZE));
    window_[o] = std::sqrt((1.0 - c) * 0.5);
  }
}

void LongFrameSuppressor::process_block(const double* in, double* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = std::min(count - done, room());
    // All inputs of the run are read before any output is written: in may be out.
    std::copy(in + done, in + done + n, inputs());
    take(n, out + done);
    done += n;
  }
}

void LongFrameSuppressor::take(std::size_t n, double* out) {
  if (gain_ != nullptr && n == HOP) {
    synthesise(out);
  } else {
    if (gain_ != nullptr) synthesise(outputs_.data());
    std::copy(outputs_.begin() + static_cast<std::ptrdiff_t>(position_),
              outputs_.begin() + static_cast<std::ptrdiff_t>(position_ + n), out);
  }
  position_ += n;
  if (position_ == HOP) {
    complete_hop();
    position_ = 0;
  }
}

void LongFrameSuppressor::complete_hop() {
  transform_.forward(halves_[newer_ ^ 1].data(), halves_[newer_].data(), window_.data(), re_.data(), im_.data(),
                     magnitude_.data());
  unfilled_ -= std::min(unfilled_, HOP);
  gain_ = unfilled_ == 0 ? denoiser_.suppress(magnitude_.data()).data() : unit_gain_.data();
  newer_ ^= 1;
}

void LongFrameSuppressor::synthesise(double* outputs) {
  transform_.inverse(re_.data(), im_.data(), gain_, window_.data(), tail_.data(), outputs);
  gain_ = nullptr;
}

}  // namespace zp
