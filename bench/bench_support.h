// What the engine's benchmarks share: the deterministic test signal and the
// loop that runs blocks of it through a FrameProcessor, with or without noise
// shaping or the denoise mode. A measuring tool only: nothing of the library depends on it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/frame_processor.h"

namespace zp::bench {

// The rate (Hz) the benchmarks' samples stand for: one second is this many.
inline constexpr int SAMPLES_PER_SECOND = 16000;

// count samples of the benchmarks' test signal.
inline std::vector<double> test_input(std::size_t count) {
  std::vector<double> x(count);
  double v = 0.1;
  for (double& s : x) {
    v = v * 1.7 - static_cast<int>(v * 1.7);  // cheap deterministic signal in (-1, 1)
    s = 0.5 * v;
  }
  return x;
}

// Blocks of `block` samples through one processor, shaping on or off, the
// denoise mode on or off.
inline void run_blocks(benchmark::State& state, OriginRule rule, SimdPath path, std::size_t block,
                       bool noise_shaping, bool denoise = false) {
  if (!simd_path_available(path)) {
    state.SkipWithError("this CPU lacks the kernel");
    return;
  }
  auto processor = std::make_unique<FrameProcessor>(512, rule, path);
  if (noise_shaping) processor->set_noise_shaping(true, SAMPLES_PER_SECOND);
  if (denoise) processor->start_denoiser(SAMPLES_PER_SECOND);
  const std::vector<double> input = test_input(block);
  std::vector<double> output(block);
  for (auto _ : state) {
    processor->process_block(input.data(), output.data(), block);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}

}  // namespace zp::bench
