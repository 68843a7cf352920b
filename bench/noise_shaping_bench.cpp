// Cost of noise shaping: per hop on its own (the estimate's update, the
// whitening and the reshaping by delta over bins 0..256), and a hop of the
// frame processor with shaping on, to set beside frame_bench's BM_Hop.
#include <benchmark/benchmark.h>

#include <array>

#include "bench/bench_support.h"
#include "frame/frame_processor.h"
#include "spectral/noise_shaping.h"

namespace zp {
namespace {

void BM_NoiseShaperPerHop(benchmark::State& state) {
  NoiseShaper shaper(16000);
  // A few spectra of changing level in turn, so the minimum tracking does
  // real work.
  std::array<BinArray, 8> spectra{};
  for (std::size_t f = 0; f < spectra.size(); ++f) {
    for (std::size_t k = 0; k < BIN_COUNT; ++k) {
      spectra[f][k] = (1.0 + static_cast<double>((f * 5) % 8)) / static_cast<double>(k + 1);
    }
  }
  BinArray whitened{};
  BinArray out{};
  std::size_t f = 0;
  for (auto _ : state) {
    const BinArray& magnitude = spectra[f++ % spectra.size()];
    shaper.whiten(magnitude.data(), whitened.data());
    shaper.reshape(magnitude.data(), -0.8, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_NoiseShaperPerHop);

// The same blocks as BM_Hop's, shaping on.
void BM_ShapedHop(benchmark::State& state, OriginRule rule, SimdPath path) {
  bench::run_blocks(state, rule, path, HOP_SIZE, true);
}
[[maybe_unused]] const bool registered_shaped_hop = bench::per_rule_and_set("BM_ShapedHop", BM_ShapedHop);

}  // namespace
}  // namespace zp
