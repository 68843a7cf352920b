// The noise estimate on streams of known noise: flat and at the right level
// for white noise, following a step of the noise level within its window,
// and held down by the pauses between loud voiced bursts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "spectral/noise_estimate.h"
#include "spectral/reference/workspace.h"

namespace zp {
namespace {

// E|X[k]|^2 of white noise of unit variance through the raised-cosine window:
// the sum of the squared weights, 512 * 3/8.
const double WHITE_MAGNITUDE = std::sqrt(192.0);

double db(double ratio) { return 20.0 * std::log10(ratio); }

// Runs a stream through windowed 512-sample frames every 256 samples and the
// estimate; calls `check(frame_index, estimate)` after each frame.
template <typename Check>
void run_frames(const std::vector<double>& x, NoiseEstimate& estimate, Check check) {
  auto ws = std::make_unique<TransformWorkspace>();
  ws->transform_init();
  for (std::size_t start = 0, frame = 0; start + FRAME_SIZE <= x.size();
       start += HOP_SIZE, ++frame) {
    for (std::size_t o = 0; o < FRAME_SIZE; ++o) {
      const double w = 0.5 * (1.0 - std::cos(static_cast<double>(o) * TWO_PI / 512.0));
      ws->fft_input[o] = w * x[start + o];
    }
    ws->forward_transform();
    estimate.update(ws->magnitude.data());
    check(frame, estimate);
  }
}

std::vector<double> white(std::size_t count, double sigma, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, sigma);
  std::vector<double> x(count);
  for (double& v : x) v = normal(rng);
  return x;
}

// Mean over bins 1..255 of the estimate in dB relative to `level`, and the
// spread (largest minus smallest) across those bins, in dB.
struct Shape {
  double mean_db;
  double spread_db;
};
Shape shape(const BinArray& n, double level) {
  double sum = 0.0;
  double lo = 1e300;
  double hi = -1e300;
  for (std::size_t k = 1; k < BIN_COUNT - 1; ++k) {
    const double v = db(n[k] / level);
    sum += v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {sum / (BIN_COUNT - 2), hi - lo};
}

TEST(NoiseEstimateTest, BeforeAnyFrameAndOnSilenceTheEstimateIsTheFloor) {
  NoiseEstimate estimate(16000);
  for (const double n : estimate.noise()) ASSERT_EQ(n, NOISE_FLOOR_ABSOLUTE);
  const BinArray zeros{};
  for (int f = 0; f < 200; ++f) estimate.update(zeros.data());
  for (const double n : estimate.noise()) ASSERT_EQ(n, NOISE_FLOOR_ABSOLUTE);
}

TEST(NoiseEstimateTest, WhiteNoiseGivesAFlatEstimateAtItsLevelAtEveryRate) {
  for (const std::int32_t rate : {8000, 16000, 48000}) {
    NoiseEstimate estimate(rate);
    const double sigma = 0.01;
    const auto x = white(static_cast<std::size_t>(rate) * 6, sigma, 7);
    Shape last{};
    run_frames(x, estimate, [&](std::size_t, const NoiseEstimate& e) {
      last = shape(e.noise(), WHITE_MAGNITUDE * sigma);
    });
    std::printf("rate %d: window %d frames, level %+.2f dB, spread %.2f dB\n", rate,
                estimate.subwindow_frames() * NOISE_SUBWINDOWS, last.mean_db,
                last.spread_db);
    EXPECT_NEAR(last.mean_db, 0.0, 1.5) << "rate " << rate;
    EXPECT_LT(last.spread_db, 4.0) << "rate " << rate;
  }
}

// From far below one 16-bit step (24-bit quiet) to float files scaled to
// +-32768, the level is right; beyond any real level the estimate stays
// finite, held at its ceiling.
TEST(NoiseEstimateTest, KeepsItsLevelOverTheWholeRangeAndStaysFiniteBeyond) {
  const std::int32_t rate = 16000;
  for (const double sigma : {1e-7, 1e4}) {
    NoiseEstimate estimate(rate);
    Shape last{};
    run_frames(white(static_cast<std::size_t>(rate) * 6, sigma, 5), estimate,
               [&](std::size_t, const NoiseEstimate& e) {
                 last = shape(e.noise(), WHITE_MAGNITUDE * sigma);
               });
    EXPECT_NEAR(last.mean_db, 0.0, 1.5) << "sigma " << sigma;
    EXPECT_LT(last.spread_db, 4.0) << "sigma " << sigma;
  }
  NoiseEstimate estimate(rate);
  run_frames(white(static_cast<std::size_t>(rate) * 6, 1e12, 5), estimate,
             [](std::size_t, const NoiseEstimate&) {});
  for (const double n : estimate.noise()) {
    ASSERT_TRUE(std::isfinite(n) && n > 0.0) << n;
  }
  const double ceiling = std::sqrt(NOISE_POWER_CEILING);
  EXPECT_GT(estimate.noise()[100], 0.5 * ceiling);
  BinArray huge{};
  huge.fill(std::numeric_limits<double>::infinity());
  for (int f = 0; f < 400; ++f) estimate.update(huge.data());
  for (const double n : estimate.noise()) ASSERT_TRUE(std::isfinite(n) && n > 0.0) << n;
}

// Up 12 dB: the minimum holds the old level until the quiet frames leave the
// window, then follows at the next publication. Down 12 dB: sooner, as the
// minimum falls at once.
TEST(NoiseEstimateTest, FollowsAStepOfTheNoiseLevelWithinItsWindow) {
  const std::int32_t rate = 16000;
  const double frame_seconds = 256.0 / rate;
  for (const double factor : {4.0, 0.25}) {
    auto x = white(static_cast<std::size_t>(rate) * 5, 0.01, 11);
    const auto after = white(static_cast<std::size_t>(rate) * 5, 0.01 * factor, 12);
    const std::size_t step = x.size();
    x.insert(x.end(), after.begin(), after.end());
    NoiseEstimate estimate(rate);
    double followed_at = -1.0;  // seconds after the step when within 2 dB of the new level
    run_frames(x, estimate, [&](std::size_t frame, const NoiseEstimate& e) {
      const double t = static_cast<double>(frame * HOP_SIZE + FRAME_SIZE) - static_cast<double>(step);
      if (t <= 0 || followed_at >= 0.0) return;
      if (std::abs(shape(e.noise(), WHITE_MAGNITUDE * 0.01 * factor).mean_db) < 2.0) {
        followed_at = t / rate;
      }
    });
    std::printf("step x%.2f followed after %.2f s\n", factor, followed_at);
    ASSERT_GE(followed_at, 0.0) << "never followed the step x" << factor;
    // The estimate is published once per sub-window: one more may pass.
    const double window = (NOISE_SUBWINDOWS + 1) * estimate.subwindow_frames() * frame_seconds;
    EXPECT_LE(followed_at, window) << "step x" << factor;
  }
}

// Voiced bursts of 20 harmonics about 30 dB above the noise in their bins,
// 0.5 s on and 0.3 s off: the estimate, averaged over the bins, rises by less
// than 4 dB above what the noise alone gives.
TEST(NoiseEstimateTest, LoudVoicedBurstsWithPausesBarelyLiftTheEstimate) {
  const std::int32_t rate = 16000;
  const double sigma = 0.01;
  const auto noise = white(static_cast<std::size_t>(rate) * 10, sigma, 13);
  auto x = noise;
  const double amplitude = sigma * std::sqrt(10.0);
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    if (std::fmod(t, 0.8) >= 0.5) continue;
    for (int h = 1; h <= 20; ++h) x[n] += amplitude * std::sin(TWO_PI * 140.0 * h * t);
  }
  const auto highest_level = [&](const std::vector<double>& signal) {
    NoiseEstimate estimate(rate);
    double worst = -1e300;
    run_frames(signal, estimate, [&](std::size_t frame, const NoiseEstimate& e) {
      if (frame * HOP_SIZE < static_cast<std::size_t>(rate) * 4) return;  // window filled
      worst = std::max(worst, shape(e.noise(), WHITE_MAGNITUDE * sigma).mean_db);
    });
    return worst;
  };
  const double alone = highest_level(noise);
  const double with_bursts = highest_level(x);
  std::printf("highest mean level: noise alone %+.2f dB, with voiced bursts %+.2f dB\n", alone,
              with_bursts);
  EXPECT_LT(with_bursts - alone, 4.0);
}

}  // namespace
}  // namespace zp
