// The denoise kernels' factor lookup on every kernel set: each lane's step is
// the FactorTable's own, at the steps' edges, beyond both ends of the table
// and for arguments no frame gives (0, subnormal, infinite, NaN, negative).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "spectral/kernel_dispatch.h"

namespace zp {
namespace {

std::vector<const DenoiseKernels<BIN_COUNT>*> kernel_sets() {
  std::vector<const DenoiseKernels<BIN_COUNT>*> sets = {&BASELINE_DENOISE_KERNELS};
#if defined(ZP_HAVE_AVX2_KERNELS)
  if (simd_path_available(SimdPath::avx2)) sets.push_back(&AVX2_DENOISE_KERNELS);
#endif
#if defined(ZP_HAVE_AVX512_KERNELS)
  if (simd_path_available(SimdPath::avx512)) sets.push_back(&AVX512_DENOISE_KERNELS);
#endif
  return sets;
}

double with_bits(std::int64_t bits) {
  double v = 0.0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

TEST(DenoiseKernelTest, EveryLaneLooksUpTheTablesOwnStep) {
  const FactorTable& table = FactorTable::get();
  // Each step's first and last bits, around both ends of the table, and the
  // arguments no frame gives.
  std::vector<double> arguments;
  const std::int64_t first_bits = FactorTable::INDEX_FIRST << FactorTable::INDEX_SHIFT;
  const std::int64_t step = std::int64_t{1} << FactorTable::INDEX_SHIFT;
  for (std::int64_t i = -2; i <= static_cast<std::int64_t>(FactorTable::SIZE) + 2; ++i) {
    arguments.push_back(with_bits(first_bits + i * step));
    arguments.push_back(with_bits(first_bits + i * step - 1));
  }
  constexpr double INF = std::numeric_limits<double>::infinity();
  for (const double v : {0.0, -0.0, 5e-324, 1e-300, 1e300, INF, -INF, -1.0, -1e-30,
                         std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}) {
    arguments.push_back(v);
  }
  while (arguments.size() % PADDED_BIN_COUNT != 0) arguments.push_back(1.0);

  for (const DenoiseKernels<BIN_COUNT>* kernels : kernel_sets()) {
    for (std::size_t at = 0; at < arguments.size(); at += PADDED_BIN_COUNT) {
      auto bins = std::make_unique<GainBins<BIN_COUNT>>();
      PowerBins<BIN_COUNT> power{};
      PowerBins<BIN_COUNT> gain{};
      // A Wiener gain of 2^-12 keeps wiener * factor below 1 (the factor
      // stays under 2^12), so the gain is the factor, scaled exactly.
      bins->wiener.fill(0x1p-12);
      power.fill(1.0);
      for (std::size_t k = 0; k < PADDED_BIN_COUNT; ++k) bins->argument[k] = arguments[at + k];
      kernels->gain_final(*bins, table, power.data(), 0.0, gain.data());
      for (std::size_t k = 0; k < PADDED_BIN_COUNT; ++k) {
        const double v = arguments[at + k];
        ASSERT_EQ(gain[k], 0x1p-12 * table(v)) << "argument " << std::hexfloat << v;
      }
    }
  }
}

}  // namespace
}  // namespace zp
