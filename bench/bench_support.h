// What the engine's benchmarks share: the deterministic test signal, the
// loop that runs blocks of it through a FrameProcessor, with or without noise
// shaping or the denoise mode, and the registration of a benchmark for each
// kernel set (and origin rule). A measuring tool only: nothing of the library depends on it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

// The name a kernel set's runs take.
inline const char* set_name(SimdPath path) {
  switch (path) {
    case SimdPath::baseline: return "baseline";
    case SimdPath::avx2: return "avx2";
    case SimdPath::avx512: return "avx512";
    case SimdPath::automatic: break;
  }
  return "automatic";
}

// Registers run(state, path) as `name` followed by the set's name, for every
// kernel set in order; a set the CPU lacks is reported skipped.
template <class Run>
void register_sets(const std::string& name, Run run) {
  for (const SimdPath path : SIMD_SETS) {
    benchmark::RegisterBenchmark((name + set_name(path)).c_str(), [run, path](benchmark::State& state) {
      if (!simd_path_available(path)) {
        state.SkipWithError("this CPU lacks the kernel");
        return;
      }
      run(state, path);
    });
  }
}

// `name`/<set> for every kernel set. True, for the static that registers it.
inline bool per_set(const char* name, void (*run)(benchmark::State&, SimdPath)) {
  register_sets(std::string(name) + "/", run);
  return true;
}

// `name`/<rule>_<set> for the adjacent lag and the live pitch rule, each on
// every kernel set. True, for the static that registers it.
inline bool per_rule_and_set(const char* name, void (*run)(benchmark::State&, OriginRule, SimdPath)) {
  const std::pair<const char*, OriginRule> rules[] = {{"adjacent", OriginRule::adjacent()},
                                                      {"pitch", LIVE_PITCH_RULE}};
  for (const auto& [rule_name, rule] : rules) {
    register_sets(std::string(name) + "/" + rule_name + "_",
                  [run, rule](benchmark::State& state, SimdPath path) { run(state, rule, path); });
  }
  return true;
}

}  // namespace zp::bench
