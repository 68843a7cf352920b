// The STOI scorer on a speech-like signal (voiced syllables with pauses): 1
// for the clean signal at any gain, rising with the SNR in white noise, about
// 0 against other syllables; and the resampler it uses.
#include "bench/quality/stoi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double PI = 3.141592653589793;

// 3 s of syllables: 150 ms to 300 ms of a harmonic tone, its pitch and two
// formants changing from syllable to syllable, with pauses between.
std::vector<double> syllables(int rate, std::uint32_t seed) {
  std::vector<double> x(static_cast<std::size_t>(3 * rate), 0.0);
  std::uint32_t state = seed;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  std::size_t start = static_cast<std::size_t>(0.1 * rate);
  while (true) {
    const auto length = static_cast<std::size_t>((0.15 + 0.15 * next()) * rate);
    if (start + length >= x.size()) break;
    const double f0 = 100.0 + 120.0 * next();
    const double formant1 = 300.0 + 500.0 * next();
    const double formant2 = 900.0 + 1600.0 * next();
    for (std::size_t i = 0; i < length; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double envelope = std::sin(PI * static_cast<double>(i) / static_cast<double>(length));
      double v = 0.0;
      for (int h = 1; h * f0 < std::min(4000.0, rate / 2.0); ++h) {
        const double f = h * f0;
        const double a = 1.0 / (1.0 + std::pow((f - formant1) / 150.0, 2)) +
                         0.5 / (1.0 + std::pow((f - formant2) / 250.0, 2));
        v += a * std::sin(2.0 * PI * f * t);
      }
      x[start + i] = 0.1 * envelope * v;
    }
    start += length + static_cast<std::size_t>((0.05 + 0.2 * next()) * rate);
  }
  return x;
}

double power(const std::vector<double>& x) {
  double s = 0.0;
  for (const double v : x) s += v * v;
  return s / static_cast<double>(x.size());
}

std::vector<double> white(std::size_t n, std::uint32_t seed) {
  std::vector<double> w(n);
  std::uint32_t state = seed;
  for (double& v : w) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
  return w;
}

std::vector<double> with_noise(const std::vector<double>& x, double snr_db) {
  const auto n = white(x.size(), 7);
  const double g = std::sqrt(power(x) / power(n) / std::pow(10.0, snr_db / 10.0));
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i] + g * n[i];
  return y;
}

class StoiAtRate : public testing::TestWithParam<int> {};

TEST_P(StoiAtRate, CleanAgainstItselfAtAnyGainIsOne) {
  const int rate = GetParam();
  const auto x = syllables(rate, 1);
  EXPECT_NEAR(zpq::stoi(x, x, rate), 1.0, 1e-9);
  auto quieter = x;
  for (double& v : quieter) v *= 0.2;
  EXPECT_NEAR(zpq::stoi(x, quieter, rate), 1.0, 1e-9);
}

TEST_P(StoiAtRate, RisesWithTheSnr) {
  const int rate = GetParam();
  const auto x = syllables(rate, 1);
  double previous = -1.0;
  for (const double snr_db : {-10.0, -5.0, 0.0, 5.0, 10.0, 20.0}) {
    const double d = zpq::stoi(x, with_noise(x, snr_db), rate);
    EXPECT_GT(d, previous + 0.01) << snr_db << " dB";
    previous = d;
  }
  EXPECT_GT(previous, 0.9);
}

// Noise alone is not 0: where the clean envelope dips, the clipping makes the
// noise's envelope follow it. It is still below any mix with the speech in.
TEST_P(StoiAtRate, UnrelatedSignalsScoreLowest) {
  const int rate = GetParam();
  const auto x = syllables(rate, 1);
  EXPECT_NEAR(zpq::stoi(x, syllables(rate, 99), rate), 0.0, 0.1);
  EXPECT_LT(zpq::stoi(x, white(x.size(), 3), rate), zpq::stoi(x, with_noise(x, -10.0), rate) - 0.05);
}

INSTANTIATE_TEST_SUITE_P(Rates, StoiAtRate, testing::Values(8000, 16000, 48000));

TEST(Resample, KeepsATonePassedAndItsLength) {
  // 1 kHz at 48 kHz to 10 kHz and 8 kHz to 10 kHz: the same tone, the same duration.
  for (const auto& [from, to] : {std::pair{48000, 10000}, std::pair{8000, 10000}, std::pair{16000, 10000}}) {
    std::vector<double> x(static_cast<std::size_t>(from));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2.0 * PI * 1000.0 * static_cast<double>(i) / from);
    const auto y = zpq::resample(x, from, to);
    ASSERT_EQ(y.size(), static_cast<std::size_t>(to));
    double worst = 0.0;
    for (std::size_t n = 100; n + 100 < y.size(); ++n) {
      worst = std::max(worst, std::abs(y[n] - std::sin(2.0 * PI * 1000.0 * static_cast<double>(n) / to)));
    }
    EXPECT_LT(worst, 1e-3) << from << " to " << to;
  }
}

}  // namespace
