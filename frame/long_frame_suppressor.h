// The denoise mode's suppressor in frames of its own at high rates, where the
// engine's 512 samples are too short to tell a voice's harmonics from the
// noise between them: overlapping LONG_FRAME_SIZE-sample frames every half
// frame, square-root Hann windows on both sides, the suppressor's gain
// (spectral/denoiser.h) on each bin. One sample out for each sample in,
// LONG_FRAME_SIZE samples late; it owns all its state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "spectral/denoiser.h"
#include "spectral/real_transform.h"
#include "spectral/simd_path.h"

namespace zp {

// From this rate on the denoise mode runs its suppressor in the long frame
// (512 samples there are under 21 ms).
inline constexpr std::int32_t LONG_FRAME_FROM_RATE = 24000;

class LongFrameSuppressor {
 public:
  // sample_rate in Hz; leading: how many samples the stream starts with
  // that are not the signal's (an earlier stage's delay). Frames before the
  // first whose second half holds only the signal pass unchanged, unseen by
  // the noise estimate, whose minimum their silence would pull down. path
  // forces the suppressor's kernels for tests.
  LongFrameSuppressor(std::int32_t sample_rate, std::size_t leading,
                      SimdPath path = SimdPath::automatic);

  // The attenuation limit (dB) and strength, as Denoiser::set_controls.
  void set_controls(double limit_db, double strength) { denoiser_.set_controls(limit_db, strength); }

  // out[i]: the suppressed input of LONG_FRAME_SIZE calls before (0 before
  // the stream had that many). in and out may be the same array.
  void process_block(const double* in, double* out, std::size_t count);

  // The same in two steps, for an earlier stage that writes its outputs
  // straight where this frame gathers them: the next room() inputs (up to
  // the hop's end, at least 1) go to inputs(); take(n, out) then takes the
  // first n of them (n at most room()), out[0..n-1] their outputs.
  double* inputs() { return halves_[newer_].data() + position_; }
  std::size_t room() const { return HOP - position_; }
  void take(std::size_t n, double* out);

 private:
  static constexpr std::size_t HOP = LONG_FRAME_SIZE / 2;

  void complete_hop();
  // The last frame's synthesis overlap-added: the current hop's outputs into
  // outputs[0..HOP-1], its second half into tail_.
  void synthesise(double* outputs);

  Denoiser<LONG_BIN_COUNT> denoiser_;
  RealTransform transform_;
  alignas(64) std::array<double, LONG_FRAME_SIZE> window_{};  // sqrt of the periodic Hann window
  // The frame's halves: halves_[newer_] the hop being gathered, the other
  // the hop before, which the next hop takes the place of.
  alignas(64) std::array<std::array<double, HOP>, 2> halves_{};
  alignas(64) std::array<double, HOP> outputs_{};  // the outputs of the hop being gathered, once synthesised
  alignas(64) std::array<double, HOP> tail_{};     // the last frame's second half, synthesised
  alignas(64) std::array<double, LONG_BIN_COUNT> re_{};
  alignas(64) std::array<double, LONG_BIN_COUNT> im_{};
  alignas(64) PowerBins<LONG_BIN_COUNT> magnitude_{};  // the padding stays 0
  alignas(64) PowerBins<LONG_BIN_COUNT> unit_gain_{};  // 1 in every bin, for the frames the estimate does not see
  std::size_t position_ = 0;  // in the hop, 0..HOP-1
  std::size_t newer_ = 1;     // 0 or 1
  const double* gain_ = nullptr;  // the last frame's gains until it is synthesised, then null
  std::size_t unfilled_;      // samples to come before the first frame the estimate sees
};

}  // namespace zp
