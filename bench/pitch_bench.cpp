// Cost of the pitch rule's two steps apart from the rest of the hop: the
// zero-phase lags of a frame's magnitudes (per kernel the CPU has) and the
// peak search over the lag range at 16 and 48 kHz, on the zero-phase signal
// of a frame of the benchmarks' test signal.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "spectral/engine_tables.h"
#include "spectral/kernel_dispatch.h"
#include "spectral/origin_rule.h"
#include "spectral/pitch_origin.h"

namespace zp {
namespace {

// A frame of the test signal analysed, its zero-phase lags computed.
FrameState analysed_frame(const FrameKernels& kernels) {
  const std::vector<double> frame = bench::test_input(FRAME_SIZE);
  FrameState state;
  kernels.analyze(state, ENGINE_TABLES.window_511.data(), frame.data());
  kernels.zero_phase_lags(state);
  return state;
}

void BM_ZeroPhaseLags(benchmark::State& state, SimdPath path) {
  const FrameKernels& kernels = frame_kernels_for(path);
  FrameState frame = analysed_frame(kernels);
  for (auto _ : state) {
    kernels.zero_phase_lags(frame);
    benchmark::DoNotOptimize(frame.zero_phase.data());
    benchmark::ClobberMemory();
  }
}
[[maybe_unused]] const bool registered_lags = bench::per_set("BM_ZeroPhaseLags", BM_ZeroPhaseLags);

void BM_PitchSearch(benchmark::State& state, std::int32_t sample_rate) {
  const FrameState frame = analysed_frame(frame_kernels_for(SimdPath::baseline));
  const OriginRule rule = offline_pitch_rule(sample_rate);
  for (auto _ : state) {
    const double* lags = frame.zero_phase.data();
    benchmark::DoNotOptimize(lags);
    benchmark::DoNotOptimize(pitch_origin(lags, rule.lag_begin, rule.lag_end));
  }
}
BENCHMARK_CAPTURE(BM_PitchSearch, 16kHz, 16000);
BENCHMARK_CAPTURE(BM_PitchSearch, 48kHz, 48000);

}  // namespace
}  // namespace zp
