// The fast engine's per-frame state and its vector steps, one table of
// function pointers per instruction set (baseline SSE2, AVX2, AVX-512), all
// built from frame_kernel.inc and giving the same doubles bit for bit.
// It neither picks a kernel (kernel_dispatch.h) nor applies an origin rule
// (zero_phase_engine.cpp).
#pragma once

#include <array>
#include <cstddef>

#include "spectral/engine_tables.h"
#include "spectral/frame_constants.h"

namespace zp {

inline constexpr int HALF_SIZE = FRAME_SIZE / 2;  // points of the complex transform

using PaddedBins = std::array<double, PADDED_BIN_COUNT>;

// Everything the engine keeps: the bins' phase memory, carried from frame to
// frame, and the working arrays of one frame. Vectors of up to eight lanes
// load from all of them; bins 257..263 stay 0.
struct FrameState {
  // Phase memory: the spectrum of the last frame in which the bin's real part
  // was non-zero, and its magnitude; starts as phase 0 (1 + 0i).
  alignas(64) PaddedBins memory_re{};
  alignas(64) PaddedBins memory_im{};
  alignas(64) PaddedBins memory_magnitude{};
  // The frame's spectrum X and magnitude |X|, bins 0..256.
  alignas(64) PaddedBins spectrum_re{};
  alignas(64) PaddedBins spectrum_im{};
  alignas(64) PaddedBins magnitude{};
  // Zero-phase signal, lags 0..257 (pitch rule only).
  alignas(64) PaddedBins zero_phase{};
  // The powers |X|^2, bins 0..256, where analyze_measured gives them.
  alignas(64) PaddedBins power{};
  // The 256-point complex transform's two ping-pong buffers; slot 256 of the
  // first repeats slot 0 so the split step can read bin 256 - k as a vector.
  alignas(64) std::array<double, HALF_SIZE + 4> work_re{};
  alignas(64) std::array<double, HALF_SIZE + 4> work_im{};
  alignas(64) std::array<double, HALF_SIZE> other_re{};
  alignas(64) std::array<double, HALF_SIZE> other_im{};

  FrameState() {
    memory_re.fill(1.0);
    memory_magnitude.fill(1.0);
  }
};

// What the denoise mode reads of a frame besides its magnitudes.
struct FrameMeasures {
  double delta;   // adjacent_delta's
  double energy;  // the windowed frame's, from its powers (Parseval)
  double peak;    // the windowed frame's largest square
};

struct FrameKernels {
  // frame[0..511] weighted by window -> spectrum, magnitude, and the
  // phase memory updated where the real part is non-zero.
  void (*analyze)(FrameState& state, const double* window, const double* frame);
  // analyze, with the powers into power and the frame's measures; and
  // synthesis[0..511] = 512 times frame[0..511] weighted by window, exactly:
  // what synthesis gives for an unchanged frame, without its rounding.
  FrameMeasures (*analyze_measured)(FrameState& state, const double* window, const double* frame,
                                    double* synthesis);
  // zero_phase[1] - zero_phase[0] from the magnitudes.
  double (*adjacent_delta)(const FrameState& state);
  // zero_phase, lags 0..257, from the magnitudes.
  void (*zero_phase_lags)(FrameState& state);
  // New magnitudes max(0, |X| + delta) with the remembered phases, inverse
  // transformed: synthesis[0..511] = 512 times the processed frame.
  void (*synthesize)(FrameState& state, double delta, double* synthesis);
  // out[i] = (last[i] + before[i]) / 512, i < count: outputs overlap-added
  // from two frames' syntheses (FrameProcessor's).
  void (*overlap_add)(const double* last, const double* before, double* out, std::size_t count);
};

}  // namespace zp
