// Cost of the denoise mode: the suppressor alone on one frame's magnitudes
// (the engine's and the long one's),
// a hop of the frame processor with the suppressor on (to set beside
// frame_bench's BM_Hop), the long frame's transform there and back, and a
// hop at 48 kHz as the library runs it there (the engine taking only clicks
// out, then the long frame) and the engine's part of it alone, for each kernel
// set the CPU has.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "frame/frame_processor.h"
#include "frame/long_frame_suppressor.h"
#include "spectral/denoiser.h"
#include "spectral/real_transform.h"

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
  alignas(64) PowerBins<BIN_COUNT> magnitude{};
  alignas(64) PowerBins<BIN_COUNT> power{};
  std::size_t f = 0;
  for (auto _ : state) {
    magnitude = spectra[f++ % spectra.size()];
    for (std::size_t k = 0; k < BIN_COUNT; ++k) power[k] = magnitude[k] * magnitude[k];
    // A crest of 1: no click.
    denoiser.process(power, 1.0, 1.0 / FRAME_SIZE, -0.01, magnitude.data());
    benchmark::DoNotOptimize(magnitude.data());
  }
}
[[maybe_unused]] const bool registered_per_frame = bench::per_set("BM_DenoiserPerFrame", BM_DenoiserPerFrame);

// The long frame's suppressor alone on one frame's magnitudes at 48 kHz: the
// powers, the estimate and the gain over its 1025 bins.
void BM_LongSuppressorPerFrame(benchmark::State& state, SimdPath path) {
  auto denoiser = std::make_unique<Denoiser<LONG_BIN_COUNT>>(48000, path);
  std::vector<PowerBins<LONG_BIN_COUNT>> spectra(8);
  for (std::size_t f = 0; f < spectra.size(); ++f) {
    for (std::size_t k = 0; k < LONG_BIN_COUNT; ++k) {
      spectra[f][k] = (1.0 + static_cast<double>((f * 5) % 8)) / static_cast<double>(k + 1);
    }
  }
  std::size_t f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(denoiser->suppress(spectra[f++ % spectra.size()].data()).data());
  }
}
[[maybe_unused]] const bool registered_long_per_frame =
    bench::per_set("BM_LongSuppressorPerFrame", BM_LongSuppressorPerFrame);

void BM_DenoisedHop(benchmark::State& state, OriginRule rule, SimdPath path) {
  bench::run_blocks(state, rule, path, HOP_SIZE, false, true);
}
[[maybe_unused]] const bool registered_hop = bench::per_rule_and_set("BM_DenoisedHop", BM_DenoisedHop);

// One forward and one inverse transform of the long frame, windowed, with
// gains, overlap-added.
void BM_LongFrameTransform(benchmark::State& state, SimdPath path) {
  auto transform = std::make_unique<RealTransform>(path);
  const std::vector<double> x = bench::test_input(RealTransform::SIZE);
  const std::vector<double> window(RealTransform::SIZE, 0.5);
  const std::vector<double> gain(RealTransform::BINS, 0.75);
  std::vector<double> re(RealTransform::BINS), im(RealTransform::BINS), magnitude(RealTransform::BINS);
  std::vector<double> tail(RealTransform::SIZE / 2), y(RealTransform::SIZE / 2);
  for (auto _ : state) {
    transform->forward(x.data(), x.data() + RealTransform::SIZE / 2, window.data(), re.data(), im.data(),
                       magnitude.data());
    transform->inverse(re.data(), im.data(), gain.data(), window.data(), tail.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
}
[[maybe_unused]] const bool registered_transform = bench::per_set("BM_LongFrameTransform", BM_LongFrameTransform);

// 256 samples at 48 kHz through the engine, which takes only clicks out
// there, and the long frame after it: the library's denoise mode at that
// rate, per hop of the engine.
void BM_DenoisedHop48k(benchmark::State& state, SimdPath path) {
  constexpr int rate = 48000;
  auto frames = std::make_unique<FrameProcessor>(511, OriginRule::adjacent(), path);
  frames->start_denoiser(rate, true);
  auto long_frame = std::make_unique<LongFrameSuppressor>(rate, FRAME_SIZE, path);
  const std::vector<double> input = bench::test_input(HOP_SIZE);
  std::vector<double> output(HOP_SIZE);
  for (auto _ : state) {
    frames->process_block(input.data(), output.data(), HOP_SIZE);
    long_frame->process_block(output.data(), output.data(), HOP_SIZE);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * HOP_SIZE);
}
[[maybe_unused]] const bool registered_hop_48k = bench::per_set("BM_DenoisedHop48k", BM_DenoisedHop48k);

// The engine's part of BM_DenoisedHop48k alone: 256 samples at 48 kHz
// through the engine taking only clicks out.
void BM_ClicksOnlyHop48k(benchmark::State& state, SimdPath path) {
  auto frames = std::make_unique<FrameProcessor>(511, OriginRule::adjacent(), path);
  frames->start_denoiser(48000, true);
  const std::vector<double> input = bench::test_input(HOP_SIZE);
  std::vector<double> output(HOP_SIZE);
  for (auto _ : state) {
    frames->process_block(input.data(), output.data(), HOP_SIZE);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * HOP_SIZE);
}
[[maybe_unused]] const bool registered_clicks_only_48k = bench::per_set("BM_ClicksOnlyHop48k", BM_ClicksOnlyHop48k);

}  // namespace
}  // namespace zp
