// Cost of the 24-bit sample conversions on each kernel set: a piece of a
// stereo block as the tool converts it (each channel's samples read from
// the interleaved bytes, each channel's results as 24-bit values, the two
// framed as bytes again), per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "spectral/kernel_dispatch.h"

namespace zp {
namespace {

constexpr std::size_t PIECE = 8192;  // frames, as the tool's pieces
constexpr std::size_t CHANNELS = 2;

void BM_Pcm24StereoPiece(benchmark::State& state, SimdPath path) {
  const SampleKernels& kernels = sample_kernels_for(path);
  const std::vector<double> signal = bench::test_input(CHANNELS * PIECE);
  std::vector<std::int32_t> values(CHANNELS * PIECE);
  kernels.pcm24_out(signal.data(), 1.0, values.data(), values.size());
  std::vector<unsigned char> bytes(3 * CHANNELS * PIECE + 4);
  const std::int32_t* channels[CHANNELS] = {values.data(), values.data() + PIECE};
  kernels.pcm24_frames(channels, CHANNELS, bytes.data(), PIECE);
  std::vector<double> in(PIECE);
  std::vector<double> results(signal.begin(), signal.begin() + PIECE);
  std::vector<std::int32_t> out(CHANNELS * PIECE);
  const std::int32_t* out_channels[CHANNELS] = {out.data(), out.data() + PIECE};
  for (auto _ : state) {
    for (std::size_t c = 0; c < CHANNELS; ++c) {
      kernels.pcm24_in(bytes.data() + 3 * c, 3 * CHANNELS, in.data(), PIECE);
      benchmark::DoNotOptimize(in.data());
      kernels.pcm24_out(results.data(), 1.0, out.data() + c * PIECE, PIECE);
    }
    kernels.pcm24_frames(out_channels, CHANNELS, bytes.data(), PIECE);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PIECE));
}
[[maybe_unused]] const bool registered_pcm24 = bench::per_set("BM_Pcm24StereoPiece", BM_Pcm24StereoPiece);

}  // namespace
}  // namespace zp
