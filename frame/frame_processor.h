// Turns a stream of samples into overlapping 512-sample frames every 256
// samples, runs each through the fast spectral engine (zero_phase_engine.h),
// and overlap-adds the results: one sample out for each sample in, 512
// samples late, the first 257 outputs 0. Self-contained: it owns all its
// state, so several processors may run at once, on several threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "spectral/frame_constants.h"
#include "spectral/origin_rule.h"
#include "spectral/zero_phase_engine.h"

namespace zp {

class FrameProcessor {
 public:
  // window_denominator: 511 (offline programs) or 512 (live programs). path
  // forces a kernel for tests; programs leave it to the CPU.
  FrameProcessor(std::int32_t window_denominator, OriginRule origin_rule,
                 SimdPath path = SimdPath::automatic);

  // Takes the next input sample (already scaled to a double) and returns the
  // next output sample. Every 256th call also processes a whole frame.
  double push_sample(double x);

  // push_sample over count samples: out[i] is the output for in[i], the same
  // doubles whatever the block sizes. in and out may be the same array.
  void process_block(const double* in, double* out, std::size_t count);

  // Noise shaping for coloured noise (ZeroPhaseEngine::set_noise_shaping),
  // off at construction; sample_rate in Hz. Asking for what is already set
  // changes nothing. The programs never switch it on.
  void set_noise_shaping(bool on, std::int32_t sample_rate) {
    engine_.set_noise_shaping(on, sample_rate);
  }

  // The denoise mode's suppressor after the rule (ZeroPhaseEngine::
  // start_denoiser), and its controls (attenuation limit in dB, strength).
  void start_denoiser(std::int32_t sample_rate, bool clicks_only = false) {
    engine_.start_denoiser(sample_rate, clicks_only);
  }
  void set_denoise_controls(double limit_db, double strength) {
    engine_.set_denoise_controls(limit_db, strength);
  }

 private:
  // The outputs at hop positions from..from + count - 1 into out[0..count-1].
  void overlap_add(std::size_t from, std::size_t count, double* out);
  void complete_hop();

  ZeroPhaseEngine engine_;
  const FrameKernels* kernels_;
  // The samples as they come: the frame being gathered in slots 1..512 from
  // frame_start_ on, slot 256 + d receiving hop position d; its slot 0 is
  // made 0 before the engine reads it (the window is 0 there). Only 0..511
  // are windowed. Each frame starts a hop after the one before; the frame
  // that would run past the end has its first 257 slots moved down to the
  // start instead, once every SAMPLE_HOPS frames.
  static constexpr std::size_t SAMPLE_HOPS = 4;
  static constexpr std::size_t SAMPLE_SLOTS = FRAME_SIZE + 1 + (SAMPLE_HOPS - 1) * HOP_SIZE;
  alignas(64) std::array<double, SAMPLE_SLOTS> samples_{};
  std::size_t frame_start_ = 0;
  // The last two frames' syntheses, each frame's written over the one
  // before the last: the current hop's output at position d is the last
  // one's at d plus the one before's at 256 + d (0 at position 256).
  alignas(64) std::array<std::array<double, FRAME_SIZE>, 2> syntheses_{};
  std::size_t last_ = 0;  // the last frame's synthesis: syntheses_[last_]
  // 0 only before the first call, then 1..256.
  std::int32_t hop_position_ = 0;
};

}  // namespace zp
