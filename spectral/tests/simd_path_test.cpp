// The choice of kernel set: a path runs its own set where the CPU has it,
// otherwise the best set the CPU has below it, never one the CPU lacks.
// Under emulated_cpu.sh the CPU's best set is known and held to as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "spectral/kernel_dispatch.h"

namespace zp {
namespace {

std::string set_name(SimdPath path) {
  switch (path) {
    case SimdPath::automatic:
      return "automatic";
    case SimdPath::baseline:
      return "baseline";
    case SimdPath::avx2:
      return "avx2";
    case SimdPath::avx512:
      return "avx512";
  }
  return "?";
}

TEST(SimdPathTest, APathRunsItsSetOrTheBestTheCpuHasBelowIt) {
  SimdPath best = SimdPath::baseline;
  for (const SimdPath path : SIMD_SETS) {
    if (simd_path_available(path)) best = path;
  }
  if (const char* expected = std::getenv("ZP_EMULATED_CPU_BEST")) {
    EXPECT_EQ(set_name(best), expected) << "the emulated CPU's best set";
  }
  EXPECT_TRUE(simd_path_available(SimdPath::automatic));
  for (const SimdPath path : SIMD_SETS) {
    for (const SimdPath fastest : SIMD_SETS) {
      const SimdPath forced = simd_path_run(path, fastest);
      EXPECT_EQ(set_name(forced), set_name(simd_path_available(path) ? path : best))
          << set_name(path) << " forced";
      const SimdPath automatic = simd_path_run(SimdPath::automatic, fastest);
      EXPECT_EQ(set_name(automatic), set_name(simd_path_available(fastest) ? fastest : best))
          << "automatic, " << set_name(fastest) << " the fastest";
    }
    // The tables follow the set that runs.
    const SimdPath run = simd_path_available(path) ? path : best;
    EXPECT_EQ(&frame_kernels_for(path), &frame_kernels_for(run)) << set_name(path);
    EXPECT_EQ(&noise_kernels_for(path), &noise_kernels_for(run)) << set_name(path);
    EXPECT_EQ(&denoise_kernels_for<BIN_COUNT>(path), &denoise_kernels_for<BIN_COUNT>(run)) << set_name(path);
    EXPECT_EQ(&denoise_kernels_for<LONG_BIN_COUNT>(path), &denoise_kernels_for<LONG_BIN_COUNT>(run))
        << set_name(path);
    EXPECT_EQ(&sample_kernels_for(path), &sample_kernels_for(run)) << set_name(path);
  }
  EXPECT_EQ(&frame_kernels_for(SimdPath::baseline), &BASELINE_KERNELS);
  EXPECT_EQ(&noise_kernels_for(SimdPath::baseline), &BASELINE_NOISE_KERNELS);
  EXPECT_EQ(&sample_kernels_for(SimdPath::baseline), &BASELINE_SAMPLE_KERNELS);
}

}  // namespace
}  // namespace zp
