// Cost of the processing itself: one hop (one frame through the engine) and
// one second of 16 kHz samples through process_block, for both origin rules
// and each kernel the CPU has, beside the reference formulation's hop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "frame/frame_processor.h"
#include "frame/reference/frame_processor.h"

namespace zp {
namespace {

using bench::run_blocks;
using bench::SAMPLES_PER_SECOND;
using bench::test_input;

void BM_Hop(benchmark::State& state, OriginRule rule, SimdPath path) {
  run_blocks(state, rule, path, HOP_SIZE, false);
}
void BM_Second(benchmark::State& state, OriginRule rule, SimdPath path) {
  run_blocks(state, rule, path, SAMPLES_PER_SECOND, false);
}

[[maybe_unused]] const bool registered_hop = bench::per_rule_and_set("BM_Hop", BM_Hop);
[[maybe_unused]] const bool registered_second = bench::per_rule_and_set("BM_Second", BM_Second);

// The reference formulation's hop, for scale: what the programs ran before.
void BM_ReferenceHop(benchmark::State& state, OriginRule rule) {
  auto workspace = std::make_unique<TransformWorkspace>();
  workspace->transform_init();
  auto processor = std::make_unique<ReferenceFrameProcessor>(*workspace, 512, rule);
  const std::vector<double> input = test_input(HOP_SIZE);
  std::vector<double> output(HOP_SIZE);
  for (auto _ : state) {
    processor->process_block(input.data(), output.data(), HOP_SIZE);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * HOP_SIZE);
}
BENCHMARK_CAPTURE(BM_ReferenceHop, adjacent, OriginRule::adjacent());
BENCHMARK_CAPTURE(BM_ReferenceHop, pitch, LIVE_PITCH_RULE);

}  // namespace
}  // namespace zp
