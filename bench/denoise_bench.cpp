// Cost of the denoise mode: a hop of the frame processor with the suppressor
// on, for both origin rules and each kernel set the CPU has, to set beside
// frame_bench's BM_Hop.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "frame/frame_processor.h"

namespace zp {
namespace {

void BM_DenoisedHop(benchmark::State& state, OriginRule rule, SimdPath path) {
  bench::run_blocks(state, rule, path, HOP_SIZE, false, true);
}
BENCHMARK_CAPTURE(BM_DenoisedHop, adjacent_baseline, OriginRule::adjacent(), SimdPath::baseline);
BENCHMARK_CAPTURE(BM_DenoisedHop, adjacent_avx2, OriginRule::adjacent(), SimdPath::avx2);
BENCHMARK_CAPTURE(BM_DenoisedHop, adjacent_avx512, OriginRule::adjacent(), SimdPath::avx512);
BENCHMARK_CAPTURE(BM_DenoisedHop, pitch_baseline, LIVE_PITCH_RULE, SimdPath::baseline);
BENCHMARK_CAPTURE(BM_DenoisedHop, pitch_avx2, LIVE_PITCH_RULE, SimdPath::avx2);
BENCHMARK_CAPTURE(BM_DenoisedHop, pitch_avx512, LIVE_PITCH_RULE, SimdPath::avx512);

}  // namespace
}  // namespace zp
