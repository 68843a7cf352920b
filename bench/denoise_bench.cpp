// Cost of the denoise mode: the suppressor alone on one frame's magnitudes,
// and a hop of the frame processor with the suppressor on (to set beside
// frame_bench's BM_Hop), for each kernel set the CPU has.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <vector>

#include "bench/bench_support.h"
#include "frame/frame_processor.h"
#include "spectral/denoiser.h"

namespace zp {
namespace {

void BM_DenoiserPerFrame(benchmark::State& state, SimdPath path) {
  Denoiser<BIN_COUNT> denoiser(bench::SAMPLES_PER_SECOND, path);
  // A few spectra of changing level in turn, so that the estimate and the
  // gain meet both noise and louder frames.
  std::array<PowerBins<BIN_COUNT>, 8> spectra{};
  for (std::size_t f = 0; f < spectra.size(); ++f) {
    for (std::size_t k = 0; k < BIN_COUNT; ++k) {
      spectra[f][k] = (1.0 + static_cast<double>((f * 5) % 8)) / static_cast<double>(k + 1);
    }
  }
  const std::vector<double> frame = bench::test_input(FRAME_SIZE);
  std::array<double, FRAME_SIZE> window{};
  window.fill(0.5);
  alignas(64) PowerBins<BIN_COUNT> magnitude{};
  std::size_t f = 0;
  for (auto _ : state) {
    magnitude = spectra[f++ % spectra.size()];
    denoiser.process(frame.data(), window.data(), -0.01, magnitude.data());
    benchmark::DoNotOptimize(magnitude.data());
  }
}
[[maybe_unused]] const bool registered_per_frame = bench::per_set("BM_DenoiserPerFrame", BM_DenoiserPerFrame);

void BM_DenoisedHop(benchmark::State& state, OriginRule rule, SimdPath path) {
  bench::run_blocks(state, rule, path, HOP_SIZE, false, true);
}
[[maybe_unused]] const bool registered_hop = bench::per_rule_and_set("BM_DenoisedHop", BM_DenoisedHop);

}  // namespace
}  // namespace zp
