// Cost of the processing itself: one frame through the spectral engine, and a
// second of 16 kHz samples through push_sample, for both origin rules.
#include <benchmark/benchmark.h>

#include <memory>

#include "frame/frame_processor.h"

namespace zp {
namespace {

void BM_Transform(benchmark::State& state) {
  auto ws = std::make_unique<TransformWorkspace>();
  ws->transform_init();
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ws->fft_input[n] = static_cast<double>(n % 17) / 17.0;
  for (auto _ : state) {
    ws->forward_transform();
    ws->inverse_transform();
    benchmark::DoNotOptimize(ws->synthesis_output.data());
  }
}
BENCHMARK(BM_Transform);

void BM_PushSample(benchmark::State& state, OriginRule rule) {
  auto ws = std::make_unique<TransformWorkspace>();
  ws->transform_init();
  FrameProcessor processor(*ws, 512, rule);
  double x = 0.1;
  for (auto _ : state) {
    for (int n = 0; n < 16000; ++n) {  // one second of real-time input
      x = x * 1.7 - static_cast<int>(x * 1.7);
      benchmark::DoNotOptimize(processor.push_sample(x));
    }
  }
  state.SetItemsProcessed(state.iterations() * 16000);
}
BENCHMARK_CAPTURE(BM_PushSample, adjacent, OriginRule::adjacent());
BENCHMARK_CAPTURE(BM_PushSample, pitch, OriginRule::pitch(53, 160));

}  // namespace
}  // namespace zp
