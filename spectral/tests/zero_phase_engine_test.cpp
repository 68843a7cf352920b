// The fast engine on its own: its build-time tables against long double, an
// unchanged frame coming back as 512 times the windowed frame on each kernel,
// the denoise mode's analysis with its measures against the separate passes,
// its result against a direct long double evaluation of analysis and
// synthesis, and the rule that a bin whose real part is 0 keeps the phase of
// an earlier frame.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "spectral/engine_tables.h"
#include "spectral/kernel_dispatch.h"
#include "spectral/zero_phase_engine.h"

namespace zp {
namespace {

using LongComplex = std::complex<long double>;
constexpr long double LONG_PI = 3.141592653589793238462643383279502884L;
using Frame = std::array<double, FRAME_SIZE>;

// |table - exact| within half an ulp of the table value, with a margin for
// long double's own rounding (64-bit significand) and for values near 0.
::testing::AssertionResult correctly_rounded(double table, long double exact) {
  const long double ulp = std::nextafter(std::fabs(table), INFINITY) - std::fabs(table);
  const long double error = std::fabs(static_cast<long double>(table) - exact);
  if (error <= 0.5L * ulp + std::fabs(exact) * 0x1p-62L + 2e-18L) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << table << " against " << static_cast<double>(exact)
                                       << ", error " << static_cast<double>(error);
}

TEST(EngineTablesTest, EveryCosineIsCorrectlyRoundedAgainstLongDouble) {
  const EngineTables& t = ENGINE_TABLES;
  for (int j = 0; j <= FRAME_SIZE; ++j) {
    const long double angle = 2 * LONG_PI * j / FRAME_SIZE;
    const auto i = static_cast<std::size_t>(j);
    ASSERT_TRUE(correctly_rounded(t.cos512[i], std::cos(angle))) << "cos512 " << j;
    ASSERT_TRUE(correctly_rounded(t.sin512[i], std::sin(angle))) << "sin512 " << j;
  }
  // Angles formed in double as the reference forms them, then cos exactly.
  int differ_from_library = 0;
  for (std::size_t o = 0; o < FRAME_SIZE; ++o) {
    for (const double m : {511.0, 512.0}) {
      const double angle = static_cast<double>(o) * TWO_PI / m;
      const double c = m == 511.0 ? t.window_cos_511[o] : t.window_cos_512[o];
      ASSERT_TRUE(correctly_rounded(c, std::cos(static_cast<long double>(angle)))) << o;
      const double half = m == 511.0 ? t.window_511[o] : t.window_512[o];
      ASSERT_EQ(half, (1.0 - c) * 0.5) << o;
      differ_from_library += c != std::cos(angle);
    }
  }
  for (std::size_t lag = 0; lag < SLOT_COUNT; ++lag) {
    const double angle = static_cast<double>(lag) * TWO_PI / 511.0;
    ASSERT_TRUE(correctly_rounded(t.lag_cos[lag], std::cos(static_cast<long double>(angle)))) << lag;
    ASSERT_EQ(t.compensation[lag], 1.0 / (1.0 + t.lag_cos[lag])) << lag;
    differ_from_library += t.lag_cos[lag] != std::cos(angle);
  }
  std::printf("window and lag cosines that differ from this platform's cos: %d\n",
              differ_from_library);
  for (std::size_t k = 1; k < 256; ++k) {
    const long double exact = 2 * (1 - std::cos(2 * LONG_PI * static_cast<long double>(k) / 512));
    ASSERT_TRUE(correctly_rounded(t.adjacent_weight[k], exact)) << k;
  }
  EXPECT_EQ(t.adjacent_weight[0], 0.0);
  EXPECT_EQ(t.adjacent_weight[256], 2.0);
  for (std::size_t k = 257; k < PADDED_BIN_COUNT; ++k) EXPECT_EQ(t.adjacent_weight[k], 0.0);
  EXPECT_EQ(portable_window(511), t.window_511);
  EXPECT_EQ(portable_window(512), t.window_512);
  EXPECT_TRUE(std::isnan(portable_cos(INFINITY)));
}

Frame random_frame(std::uint64_t seed, double amplitude) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> value(-amplitude, amplitude);
  Frame f{};
  for (std::size_t n = 1; n < FRAME_SIZE; ++n) f[n] = value(rng);
  return f;
}

Frame windowed(const Frame& f, std::int32_t m) {
  const std::array<double, FRAME_SIZE> h = portable_window(m);
  Frame w{};
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) w[n] = h[n] * f[n];
  return w;
}

// X[k] = sum of x[n] e^(-2 pi i k n / 512), in long double.
std::array<LongComplex, FRAME_SIZE> long_spectrum(const Frame& x) {
  std::array<LongComplex, FRAME_SIZE> spectrum{};
  for (int k = 0; k < FRAME_SIZE; ++k) {
    for (int n = 0; n < FRAME_SIZE; ++n) {
      const long double a = -2 * LONG_PI * ((k * n) % FRAME_SIZE) / FRAME_SIZE;
      spectrum[static_cast<std::size_t>(k)] +=
          static_cast<long double>(x[static_cast<std::size_t>(n)]) * std::polar(1.0L, a);
    }
  }
  return spectrum;
}

// With lag 0 left as it is (a shift of 0), synthesis gives back 512 times the
// windowed frame: the transforms' round trip alone, on each kernel.
TEST(ZeroPhaseEngineTest, UnchangedFrameComesBack512TimesOnEachKernel) {
  std::vector<const FrameKernels*> kernels;
  for (const SimdPath path : SIMD_SETS) {
    if (simd_path_available(path)) kernels.push_back(&frame_kernels_for(path));
  }
  const std::array<double, FRAME_SIZE> window = portable_window(511);
  for (const FrameKernels* k : kernels) {
    auto state = std::make_unique<FrameState>();
    double worst = 0.0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      const Frame f = random_frame(seed, 0.5);
      Frame out{};
      k->analyze(*state, window.data(), f.data());
      k->synthesize(*state, 0.0, out.data());
      const Frame w = windowed(f, 511);
      for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
        worst = std::max(worst, std::abs(out[n] / 512.0 - w[n]));
      }
    }
    std::printf("unchanged frame: largest error of synthesis/512 %.3e\n", worst);
    EXPECT_LT(worst, 1e-15);
  }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The largest square of the windowed frame, in turn from 0.
double plain_peak(const Frame& frame, const Frame& window) {
  double peak = 0.0;
  for (std::size_t o = 0; o < FRAME_SIZE; ++o) {
    const double x = frame[o] * window[o];
    const double p = x * x;
    peak = p > peak ? p : peak;
  }
  return peak;
}

// power[k] = magnitude[k]^2 over the padded bins, and the frame's energy from
// them in the measured analysis's order: 1/512 of the sum over all 512 bins,
// each of 1..255 standing for its mirror too, as four running sums over bins
// 1..252 (sum j taking bins 1+j, 5+j, ...), paired, then 253, 254, 255.
double plain_powers(const PaddedBins& magnitude, PaddedBins& power) {
  for (std::size_t k = 0; k < PADDED_BIN_COUNT; ++k) power[k] = magnitude[k] * magnitude[k];
  constexpr std::size_t LAST = BIN_COUNT - 1;
  double sums[4] = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t k = 1; k < LAST - 3; k += 4) {
    for (std::size_t j = 0; j < 4; ++j) sums[j] += power[k + j];
  }
  const double inner =
      ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((power[LAST - 3] + power[LAST - 2]) + power[LAST - 1]);
  return (power[0] + power[LAST] + 2.0 * inner) * (1.0 / static_cast<double>(2 * LAST));
}

// The denoise mode's analysis with its measures, on each kernel, against the
// separate passes (the baseline's analysis and adjacent rule's delta, the
// powers and peak written plainly), frame after frame in one state, through
// frames that test the sums' and the maximum's orders: the peak of a frame
// whose energy is NaN is not read, and is left out.
TEST(ZeroPhaseEngineTest, AnalysisWithMeasuresGivesTheSeparatePassesBits) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Frame frame;
  };
  const auto with = [](Frame f, std::size_t at, double v) {
    f[at] = v;
    return f;
  };
  const Case cases[] = {
      {"noise", random_frame(31, 0.5)},
      {"click", with(random_frame(32, 0.01), 250, 3.0)},
      {"silence", Frame{}},
      {"tiny", with(Frame{}, 7, 4.9e-324)},
      {"NaN", with(random_frame(33, 0.5), 300, std::numeric_limits<double>::quiet_NaN())},
      {"after NaN", random_frame(34, 0.5)},
      {"infinite", with(random_frame(35, 0.5), 200, INF)},
      {"infinite where the window is 0", with(random_frame(36, 0.5), 0, -INF)},
      {"impulse", with(Frame{}, 128, 0.8)},
  };
  const FrameKernels& base = frame_kernels_for(SimdPath::baseline);
  const Frame window = portable_window(511);
  for (const SimdPath path : SIMD_SETS) {
    if (!simd_path_available(path)) continue;
    const FrameKernels& k = frame_kernels_for(path);
    auto state = std::make_unique<FrameState>();
    auto expected = std::make_unique<FrameState>();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(path) << ", " << c.name);
      Frame synthesis{};
      const FrameMeasures got = k.analyze_measured(*state, window.data(), c.frame.data(), synthesis.data());
      base.analyze(*expected, window.data(), c.frame.data());
      alignas(64) PaddedBins power{};
      const double energy = plain_powers(expected->magnitude, power);
      EXPECT_TRUE(same_bits(got.delta, base.adjacent_delta(*expected))) << got.delta;
      EXPECT_TRUE(same_bits(got.energy, energy)) << got.energy << " against " << energy;
      if (!std::isnan(energy)) {
        const double peak = plain_peak(c.frame, window);
        EXPECT_TRUE(same_bits(got.peak, peak)) << got.peak << " against " << peak;
      }
      EXPECT_EQ(std::memcmp(state->power.data(), power.data(), sizeof power), 0);
      for (const auto array : {&FrameState::magnitude, &FrameState::spectrum_re, &FrameState::spectrum_im,
                               &FrameState::memory_re, &FrameState::memory_im, &FrameState::memory_magnitude}) {
        EXPECT_EQ(std::memcmp(((*state).*array).data(), ((*expected).*array).data(), sizeof(PaddedBins)), 0);
      }
    }
  }
}

// The denoise mode taking clicks only (as at high rates, before the long
// frame): a frame without a click comes back exactly as 512 times the
// windowed frame, with either rule and on each kernel, also after a frame
// whose click it took out.
TEST(ZeroPhaseEngineTest, ClicksOnlyLeavesAFrameWithoutAClickExactly) {
  const Frame click_frame = [] {
    Frame f = random_frame(40, 0.05);
    f[300] += 4.0;
    return f;
  }();
  for (const SimdPath path : SIMD_SETS) {
    if (!simd_path_available(path)) continue;
    for (const OriginRule rule : {OriginRule::adjacent(), offline_pitch_rule(48000)}) {
      SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(path) << ", rule "
                                      << (rule.kind == OriginRule::Kind::pitch ? "pitch" : "lag1"));
      ZeroPhaseEngine engine(511, rule, path);
      engine.start_denoiser(48000, true);
      const std::array<double, FRAME_SIZE> window = portable_window(511);
      for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const Frame f = seed == 4 ? click_frame : random_frame(seed, 0.5);
        Frame out{};
        engine.process_frame(f.data(), out.data());
        if (seed == 4) {
          // The click is lowered (the long frame after it takes the rest).
          EXPECT_LT(std::fabs(out[300]), 0.7 * 512.0 * std::fabs(window[300] * f[300]));
          continue;
        }
        for (std::size_t o = 0; o < FRAME_SIZE; ++o) {
          ASSERT_EQ(out[o], 512.0 * (f[o] * window[o])) << "frame " << seed << ", sample " << o;
        }
      }
    }
  }
}

// One frame evaluated directly in long double: spectrum, the adjacent rule's
// shift zero_phase[1] - zero_phase[0], clamp, the frame's own phases.
TEST(ZeroPhaseEngineTest, AdjacentFrameMatchesLongDoubleEvaluation) {
  const Frame f = random_frame(21, 0.5);
  const std::array<LongComplex, FRAME_SIZE> spectrum = long_spectrum(windowed(f, 512));
  long double delta = 0;
  for (int k = 0; k < FRAME_SIZE; ++k) {
    delta += std::abs(spectrum[static_cast<std::size_t>(k)]) *
             (std::cos(2 * LONG_PI * k / FRAME_SIZE) - 1) / FRAME_SIZE;
  }
  std::array<long double, FRAME_SIZE> expected{};
  for (int n = 0; n < FRAME_SIZE; ++n) {
    for (int k = 0; k < FRAME_SIZE; ++k) {
      const LongComplex& s = spectrum[static_cast<std::size_t>(k)];
      const long double a = std::max(0.0L, std::abs(s) + delta);
      expected[static_cast<std::size_t>(n)] +=
          a * std::cos(std::arg(s) + 2 * LONG_PI * ((k * n) % FRAME_SIZE) / FRAME_SIZE);
    }
  }
  ZeroPhaseEngine engine(512, OriginRule::adjacent());
  Frame out{};
  engine.process_frame(f.data(), out.data());
  double worst = 0.0;
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    worst = std::max(worst, static_cast<double>(std::fabs(out[n] - expected[n])) / 512.0);
  }
  std::printf("adjacent frame against long double: largest error of synthesis/512 %.3e\n", worst);
  EXPECT_LT(worst, 1e-14);
}

// An impulse at slot 128 has X[k] = a (-i)^k: every odd bin's real part is
// exactly 0, so those bins keep the phases of the frame before, while the
// even bins take their own. With no pitch peak lag 0 is halved: every bin's
// magnitude becomes a/2.
TEST(ZeroPhaseEngineTest, BinWithZeroRealPartKeepsThePhaseOfAnEarlierFrame) {
  ZeroPhaseEngine engine(512, OriginRule::pitch(0, 0));
  const Frame first = random_frame(5, 0.5);
  Frame out{};
  engine.process_frame(first.data(), out.data());
  const std::array<LongComplex, FRAME_SIZE> first_spectrum = long_spectrum(windowed(first, 512));

  Frame impulse{};
  impulse[128] = 0.8;
  engine.process_frame(impulse.data(), out.data());
  const long double a = windowed(impulse, 512)[128];
  std::array<long double, FRAME_SIZE> expected{};
  for (int k = 0; k < FRAME_SIZE; ++k) {
    const long double phase = k % 2 == 1 ? std::arg(first_spectrum[static_cast<std::size_t>(k)])
                                         : -LONG_PI / 2 * (k % 4);
    for (int n = 0; n < FRAME_SIZE; ++n) {
      expected[static_cast<std::size_t>(n)] +=
          a / 2 * std::cos(phase + 2 * LONG_PI * ((k * n) % FRAME_SIZE) / FRAME_SIZE);
    }
  }
  double worst = 0.0;
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    worst = std::max(worst, static_cast<double>(std::fabs(out[n] - expected[n])));
  }
  EXPECT_LT(worst, 1e-12);
}

}  // namespace
}  // namespace zp
