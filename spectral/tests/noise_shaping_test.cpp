// The shaped step: with a flat noise spectrum it is the flat rule exactly; with
// a coloured one the new magnitudes are max(0, |X| + Δ N), so a frame shaped
// like the noise is removed whatever the colour.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>

#include "spectral/reference/noise_shaping.h"

namespace zp {
namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

void fill_random_frame(TransformWorkspace& ws, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> value(-0.5, 0.5);
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ws.fft_input[n] = value(rng);
}

BinArray pink_shape() {
  BinArray noise{};
  for (std::size_t k = 0; k < BIN_COUNT; ++k) noise[k] = 1.0 / std::sqrt(static_cast<double>(k + 1));
  return noise;
}

class NoiseShapingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reference->transform_init();
    shaped->transform_init();
  }
  std::unique_ptr<TransformWorkspace> reference = std::make_unique<TransformWorkspace>();
  std::unique_ptr<TransformWorkspace> shaped = std::make_unique<TransformWorkspace>();
};

// Scaling by a power of two is exact, so any such flat level gives the same
// doubles as the flat rule; another level gives them up to rounding.
TEST_F(NoiseShapingTest, FlatNoiseGivesTheFlatRule) {
  struct Case {
    OriginRule rule;
    double level;
    bool exact;
  };
  const Case cases[] = {
      {OriginRule::adjacent(), 1.0, true},     {LIVE_PITCH_RULE, 1.0, true},
      {OriginRule::adjacent(), 0.125, true},   {offline_pitch_rule(44100), 4.0, true},
      {OriginRule::adjacent(), 3.7, false},    {LIVE_PITCH_RULE, 0.3, false},
  };
  for (const Case& c : cases) {
    BinArray noise;
    noise.fill(c.level);
    std::mt19937_64 rng(3);
    for (int frame = 0; frame < 6; ++frame) {  // phases carry from frame to frame
      fill_random_frame(*reference, rng);
      shaped->fft_input = reference->fft_input;
      reference->zero_phase_analyze();
      reference->apply_origin_rule(c.rule);
      reference->zero_phase_synthesize();
      shaped->forward_transform();
      zero_phase_analyze_whitened(*shaped, noise);
      shaped->apply_origin_rule(c.rule);
      zero_phase_synthesize_shaped(*shaped, noise);
      for (std::size_t n = 0; n < SLOT_COUNT; ++n) {
        if (c.exact) {
          ASSERT_EQ(bits(shaped->synthesis_output[n]), bits(reference->synthesis_output[n]))
              << "level " << c.level << " frame " << frame << " slot " << n;
        } else {
          ASSERT_NEAR(shaped->synthesis_output[n], reference->synthesis_output[n], 1e-11)
              << "level " << c.level << " frame " << frame << " slot " << n;
        }
      }
    }
  }
}

// Steep noise (brown: magnitude 1/k) is held at its mean where it falls below;
// a flat one is left as it is, bit for bit.
TEST(WhiteningShapeTest, HoldsTheNoiseAtItsMeanAndLeavesAFlatOneAlone) {
  BinArray brown{};
  for (std::size_t k = 0; k < BIN_COUNT; ++k) brown[k] = 1.0 / static_cast<double>(k + 1);
  const double sum = sum_in_order(brown);
  BinArray shape{};
  whitening_shape(brown, shape);
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    ASSERT_EQ(shape[k], std::max(brown[k], sum / BIN_COUNT)) << "bin " << k;
  }
  EXPECT_EQ(shape[0], 1.0);
  EXPECT_EQ(shape[BIN_COUNT - 1], sum / BIN_COUNT);
  for (const double level : {1.0, 0.125, 0.3, 1e-12}) {
    BinArray flat;
    flat.fill(level);
    whitening_shape(flat, shape);
    for (std::size_t k = 0; k < BIN_COUNT; ++k) ASSERT_EQ(bits(shape[k]), bits(level));
  }
}

// The change Δ of the whitened lag 0 comes back in every bin scaled by that
// bin's noise, before the clamp.
TEST_F(NoiseShapingTest, NewMagnitudeIsTheOldPlusDeltaTimesTheNoise) {
  const BinArray noise = pink_shape();
  std::mt19937_64 rng(9);
  for (const OriginRule rule : {OriginRule::adjacent(), LIVE_PITCH_RULE}) {
    fill_random_frame(*shaped, rng);
    shaped->forward_transform();
    const SlotArray old_magnitude = shaped->magnitude;
    zero_phase_analyze_whitened(*shaped, noise);
    const double before = shaped->zero_phase[0];
    shaped->apply_origin_rule(rule);
    const double delta = shaped->zero_phase[0] - before;
    zero_phase_synthesize_shaped(*shaped, noise);
    EXPECT_LT(delta, 0.0);
    int clamped = 0;
    for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
      const double n = noise[k < BIN_COUNT ? k : FRAME_SIZE - k];
      const double expected = std::max(0.0, old_magnitude[k] + delta * n);
      ASSERT_NEAR(shaped->magnitude[k], expected, 1e-12) << "bin " << k;
      clamped += expected == 0.0;
    }
    EXPECT_GT(clamped, 0);  // the clamp was reached, so the test sees it
  }
}

// A frame whose magnitudes are the noise's shape (pink here, random phases) is
// taken out entirely by the adjacent rule when shaped; the flat rule takes
// out only its flat part and leaves most of the low bins.
TEST_F(NoiseShapingTest, AFrameShapedLikeTheNoiseIsRemoved) {
  const BinArray noise = pink_shape();
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    const std::size_t mirror = k < BIN_COUNT ? k : FRAME_SIZE - k;
    const double phi = (k == 0 || k == 256) ? 0.0 : angle(rng);
    reference->spectrum_re[k] = 0.02 * noise[mirror] * std::cos(phi);
    reference->spectrum_im[k] = 0.02 * noise[mirror] * std::sin(phi);
    if (k > 256) {  // conjugate symmetry: a real frame
      reference->spectrum_re[k] = reference->spectrum_re[FRAME_SIZE - k];
      reference->spectrum_im[k] = -reference->spectrum_im[FRAME_SIZE - k];
    }
  }
  reference->inverse_transform();
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    shaped->fft_input[n] = reference->fft_input[n] = reference->synthesis_output[n] / 512.0;
  }
  double energy = 0.0;
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) energy += shaped->fft_input[n] * shaped->fft_input[n];

  shaped->forward_transform();
  zero_phase_analyze_whitened(*shaped, noise);
  shaped->apply_origin_rule(OriginRule::adjacent());
  zero_phase_synthesize_shaped(*shaped, noise);
  reference->zero_phase_analyze();
  reference->apply_origin_rule(OriginRule::adjacent());
  reference->zero_phase_synthesize();

  double shaped_left = 0.0;
  double flat_left = 0.0;
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    shaped_left += std::pow(shaped->synthesis_output[n] / 512.0, 2.0);
    flat_left += std::pow(reference->synthesis_output[n] / 512.0, 2.0);
  }
  std::printf("energy left: shaped %.2e, flat %.2e of %.2e\n", shaped_left, flat_left, energy);
  EXPECT_LT(shaped_left, 1e-20 * energy);
  EXPECT_GT(flat_left, 0.1 * energy);
}

// The direct path an engine takes (whiten, zero-phase transform of the
// whitened bins, rule, reshape by Δ) gives the magnitudes of the literal one,
// frame after frame, while the estimate moves.
TEST_F(NoiseShapingTest, DirectPathMatchesTheLiteralOne) {
  for (const OriginRule rule : {OriginRule::adjacent(), LIVE_PITCH_RULE}) {
    NoiseShaper literal(16000);
    NoiseShaper direct(16000);
    std::mt19937_64 rng(17);
    double worst = 0.0;
    for (int frame = 0; frame < 40; ++frame) {
      fill_random_frame(*reference, rng);
      for (std::size_t n = 0; n < FRAME_SIZE; ++n) {  // a coloured, changing frame
        const auto step = static_cast<double>(n * static_cast<std::size_t>(frame));
        reference->fft_input[n] *= 1.0 + 0.5 * std::sin(0.01 * step);
      }
      shaped->fft_input = reference->fft_input;
      process_frame_shaped(*reference, rule, literal);

      shaped->forward_transform();
      BinArray magnitude;
      BinArray whitened;
      std::copy_n(shaped->magnitude.begin(), BIN_COUNT, magnitude.begin());
      direct.whiten(magnitude.data(), whitened.data());
      for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
        shaped->spectrum_re[k] = whitened[k < BIN_COUNT ? k : FRAME_SIZE - k];
        shaped->spectrum_im[k] = 0.0;
      }
      shaped->inverse_transform();
      for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
        shaped->zero_phase[n] = shaped->synthesis_output[n] * INVERSE_FRAME_SIZE;
      }
      const double before = shaped->zero_phase[0];
      shaped->apply_origin_rule(rule);
      BinArray out;
      direct.reshape(magnitude.data(), shaped->zero_phase[0] - before, out.data());
      for (std::size_t k = 0; k < BIN_COUNT; ++k) {
        worst = std::max(worst, std::abs(out[k] - reference->magnitude[k]) / (magnitude[k] + 1e-3));
      }
    }
    std::printf("direct against literal: largest relative difference %.2e\n", worst);
    EXPECT_LT(worst, 1e-12);
  }
}

}  // namespace
}  // namespace zp
