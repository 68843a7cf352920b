// Zero-phase analysis and synthesis: the identity when nothing is changed, the
// phase bookkeeping (kept where a bin's real part is exactly zero), and frames
// whose zero-phase signal is known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "spectral/reference/workspace.h"

namespace zp {
namespace {

// The stored phases start at 0.0 in each test. Bins with a zero real part keep what is stored, so
// tests about that fill the array first.
class ZeroPhaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ws->transform_init(); }
  // Synthesis needs the phase and zero_phase that analysis has just written. It also loads
  // zero_phase into fft_input, so a test that compares with its frame must keep a copy.
  void analyze_and_synthesize() {
    ws->zero_phase_analyze();
    ws->zero_phase_synthesize();
  }
  std::unique_ptr<TransformWorkspace> ws = std::make_unique<TransformWorkspace>();
};

TEST_F(ZeroPhaseTest, UnchangedZeroPhaseSignalGivesBack512TimesTheFrame) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> value(-0.5, 0.5);
  double worst = 0.0;
  for (int trial = 0; trial < 8; ++trial) {
    SlotArray frame{};
    for (std::size_t n = 0; n < FRAME_SIZE; ++n) frame[n] = ws->fft_input[n] = value(rng);
    ws->zero_phase_analyze();
    // Real and even, with lag 0 the mean magnitude.
    double mean_magnitude = 0.0;
    for (std::size_t k = 0; k < FRAME_SIZE; ++k) mean_magnitude += ws->magnitude[k];
    EXPECT_NEAR(ws->zero_phase[0], mean_magnitude / 512.0, 1e-14);
    // A real frame has equal magnitudes in bins k and 512 - k, which makes the signal even. Lag 0
    // is left out: its mirror would be slot 512, outside the transform.
    for (std::size_t n = 1; n < FRAME_SIZE; ++n) {
      ASSERT_NEAR(ws->zero_phase[n], ws->zero_phase[FRAME_SIZE - n], 1e-15);
    }
    ws->zero_phase_synthesize();
    for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
      worst = std::max(worst, std::abs(ws->synthesis_output[n] / 512.0 - frame[n]));
    }
  }
  std::printf("zero-phase identity: largest error of synthesis_output/512 %.3e\n", worst);
  EXPECT_LT(worst, 1e-15);
  EXPECT_EQ(ws->synthesis_output[FRAME_SIZE], 0.0);
  EXPECT_EQ(ws->zero_phase[FRAME_SIZE], 0.0);
}

TEST_F(ZeroPhaseTest, SineLosesItsPhaseInZeroPhaseSignalAndGetsItBack) {
  // Five whole cycles put the sine in bins 5 and 507 alone, as -256i and +256i. Their magnitudes
  // give (256 + 256) / 512 = 1, a cosine of amplitude 1, and their phases are -pi/2 and +pi/2.
  constexpr std::size_t k0 = 5;
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    ws->fft_input[n] = std::sin(TWO_PI * static_cast<double>(k0 * n) / 512.0);
  }
  const SlotArray sine = ws->fft_input;
  ws->zero_phase_analyze();
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    ASSERT_NEAR(ws->zero_phase[n], std::cos(TWO_PI * static_cast<double>(k0 * n) / 512.0), 1e-13);
  }
  EXPECT_NEAR(ws->phase[k0], -std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(ws->phase[FRAME_SIZE - k0], std::numbers::pi / 2, 1e-12);
  ws->zero_phase_synthesize();
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    ASSERT_NEAR(ws->synthesis_output[n], 512.0 * sine[n], 1e-10);
  }
}

// Bin 0 is 512 * -0.25 = -128 and the other bins are exactly 0. Magnitude 128 over 512 gives a
// flat 0.25, and the phase atan2(0, -128) = pi restores the sign. The other bins keep the marker,
// which only ever multiplies a zero magnitude.
TEST_F(ZeroPhaseTest, ConstantNegativeFrame) {
  constexpr double marker = 0.7;  // a phase no frame here would produce
  ws->phase.fill(marker);
  ws->phase[FRAME_SIZE] = 0.0;
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ws->fft_input[n] = -0.25;
  analyze_and_synthesize();
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    ASSERT_EQ(ws->zero_phase[n], 0.25) << n;
    ASSERT_DOUBLE_EQ(ws->synthesis_output[n], -128.0) << n;
  }
  EXPECT_EQ(ws->phase[0], std::numbers::pi);
  for (std::size_t k = 1; k < FRAME_SIZE; ++k) ASSERT_EQ(ws->phase[k], marker) << k;
}

// Zero real parts skip atan2, so the stored phases survive, and their cos and sin are multiplied
// by magnitude 0.
TEST_F(ZeroPhaseTest, AllZeroFrameGivesSilenceWhateverPhasesAreStored) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> angle(-3.0, 3.0);
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) ws->phase[k] = angle(rng);
  const SlotArray phases = ws->phase;
  analyze_and_synthesize();
  EXPECT_EQ(ws->phase, phases);
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    ASSERT_EQ(ws->zero_phase[n], 0.0);
    ASSERT_EQ(ws->synthesis_output[n], 0.0);
  }
}

// A bin whose real part comes out exactly 0 keeps the phase an earlier frame
// stored, even where its imaginary part is not 0. An odd frame (x[1] = 1,
// x[511] = -1) has such bins; the test finds them instead of assuming which.
TEST_F(ZeroPhaseTest, BinWithZeroRealPartKeepsItsEarlierPhase) {
  ws->fft_input[1] = 1.0;
  ws->fft_input[FRAME_SIZE - 1] = -1.0;
  ws->forward_transform();
  // Copied now because zero_phase_analyze replaces spectrum_re by the magnitudes and spectrum_im
  // by 0. It repeats the same transform on the same input, so the exact comparisons below hold.
  const SlotArray real_part = ws->spectrum_re;
  const SlotArray imaginary_part = ws->spectrum_im;
  bool zero_real_nonzero_imaginary = false;
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    zero_real_nonzero_imaginary |= real_part[k] == 0.0 && imaginary_part[k] != 0.0;
  }
  // Without such a bin the loop below would not show that a nonzero imaginary part alone leaves
  // the phase untouched.
  ASSERT_TRUE(zero_real_nonzero_imaginary);

  constexpr double marker = -2.5;
  ws->phase.fill(marker);
  ws->zero_phase_analyze();
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    if (real_part[k] == 0.0) {
      EXPECT_EQ(ws->phase[k], marker) << k;
    } else {
      EXPECT_EQ(ws->phase[k], std::atan2(imaginary_part[k], real_part[k])) << k;
    }
  }
}

TEST_F(ZeroPhaseTest, UnitImpulseAtOneThenAdjacentLagSilencesTheFrame) {
  ws->fft_input[1] = 1.0;
  ws->zero_phase_analyze();
  EXPECT_NEAR(ws->zero_phase[0], 1.0, 1e-15);
  for (std::size_t n = 1; n < FRAME_SIZE; ++n) ASSERT_NEAR(ws->zero_phase[n], 0.0, 1e-15);
  EXPECT_NEAR(ws->phase[1], -ANGLE_STEP, 1e-15);
  // Bin 256 lies at half a turn, where pi and -pi are the same angle and the sign of a tiny
  // imaginary part decides which comes out.
  EXPECT_NEAR(std::abs(ws->phase[256]), std::numbers::pi, 1e-15);
  EXPECT_NEAR(ws->phase[511], ANGLE_STEP, 1e-15);
  // The same rewrite as replace_origin_adjacent. It removes the only peak and leaves rounding
  // residue, hence a bound instead of exact 0.
  ws->zero_phase[0] = ws->zero_phase[1];
  ws->zero_phase_synthesize();
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ASSERT_LT(std::abs(ws->synthesis_output[n]), 1e-14);
}

TEST_F(ZeroPhaseTest, ChangeAtLagZeroShiftsEveryBinAlike) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> value(-0.5, 0.5);
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ws->fft_input[n] = value(rng);
  ws->zero_phase_analyze();
  const SlotArray magnitude = ws->magnitude;
  // Positive, so the shift itself pushes no bin down to the clamp at zero.
  constexpr double delta = 0.125;
  ws->zero_phase[0] += delta;
  ws->zero_phase_synthesize();
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    ASSERT_NEAR(ws->magnitude[k], magnitude[k] + delta, 1e-13) << k;
  }
  // Far enough down, every bin is clamped to silence.
  ws->zero_phase_analyze();
  // fft_input now holds the rewritten zero-phase signal, so the second analysis worked on that.
  // Its magnitudes are at most about 512 * 0.5 + 0.125 = 256.125, so lowering each by 1000 takes
  // every bin below zero.
  ws->zero_phase[0] -= 1e3;
  ws->zero_phase_synthesize();
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) ASSERT_EQ(ws->magnitude[k], 0.0) << k;
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ASSERT_EQ(ws->synthesis_output[n], 0.0) << n;
}

}  // namespace
}  // namespace zp
