// The fast spectral engine: one frame's zero-phase analysis, origin rule and
// synthesis the cheap way (a real transform as a 256-point complex one, phases
// kept as the spectrum itself, the rule's change of lag 0 applied to every
// magnitude at once, build-time tables, kernels chosen by the CPU). It owns
// all its state; gathering frames is FrameProcessor's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "spectral/denoiser.h"
#include "spectral/frame_constants.h"
#include "spectral/frame_kernel.h"
#include "spectral/noise_shaping.h"
#include "spectral/origin_rule.h"
#include "spectral/simd_path.h"

namespace zp {

class ZeroPhaseEngine {
 public:
  // window_denominator: M of the window w(o) = (1 - cos(2 pi o / M)) / 2. A
  // path the CPU lacks falls back to the baseline.
  ZeroPhaseEngine(std::int32_t window_denominator, OriginRule rule,
                  SimdPath path = SimdPath::automatic);

  // frame[0..511]: the frame's samples, not yet windowed. Writes
  // synthesis[0..511]: 512 times the processed, windowed frame.
  void process_frame(const double* frame, double* synthesis);

  // Noise shaping (noise_shaping.h), off at construction: the rule then works
  // on the magnitudes whitened by a running noise estimate and moves bin k by
  // delta times its noise. sample_rate in Hz sets the estimate's window.
  // Switching on starts a fresh estimate; off drops it; asking for what is
  // already set (on at the same rate, or off) changes nothing.
  void set_noise_shaping(bool on, std::int32_t sample_rate);

  // The denoise mode (denoiser.h), off at construction: after the rule, each
  // frame goes through the suppressor, and noise shaping is not used.
  // sample_rate in Hz; clicks_only as Denoiser's: a frame without a click
  // then comes back exactly as 512 times the windowed frame. Starting it
  // again starts a fresh suppressor.
  void start_denoiser(std::int32_t sample_rate, bool clicks_only = false);

  // The running suppressor's attenuation limit (dB) and strength; nothing
  // while it is off.
  void set_denoise_controls(double limit_db, double strength);

 private:
  OriginRule rule_;
  SimdPath path_;
  const FrameKernels* kernels_;
  alignas(64) std::array<double, FRAME_SIZE> window_;
  FrameState state_;
  NoiseShapingSwitch shaping_;
  std::optional<Denoiser<BIN_COUNT>> denoiser_;
  alignas(64) PaddedBins unshaped_{};   // |X| of the frame while the rule sees it whitened
};

}  // namespace zp
