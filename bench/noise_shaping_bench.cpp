// Cost of noise shaping per hop on its own: the estimate's update, the
// whitening and the reshaping by delta over bins 0..256, what an engine adds
// to each frame when shaping is on.
#include <benchmark/benchmark.h>

#include <array>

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

}  // namespace
}  // namespace zp
