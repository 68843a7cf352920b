// The 512-point transform against a naive DFT in long double, and the exact
// cases that pin its conventions (exponent sign, no 1/512, slot 512).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>

#include "spectral/reference/workspace.h"

namespace zp {
namespace {

using LongComplex = std::complex<long double>;
// A double's pi is about 1.2e-16 off, an error that would enter the expected values, so the
// reference carries more digits.
constexpr long double LONG_PI = 3.141592653589793238462643383279502884L;

// X[k] = sum_n x[n] e^(sign * 2 pi i k n / 512), evaluated in long double.
std::array<LongComplex, FRAME_SIZE> naive_dft(const std::array<LongComplex, FRAME_SIZE>& x,
                                              int sign) {
  std::array<LongComplex, FRAME_SIZE> out{};
  for (int k = 0; k < FRAME_SIZE; ++k) {
    LongComplex sum = 0;
    for (int n = 0; n < FRAME_SIZE; ++n) {
      // k * n is reduced modulo 512 first, which changes nothing because the exponential repeats
      // every 512 steps, and keeps the angle below one turn. For k = n = 511 the product 261,121
      // still fits an int and reduces to 1.
      const long double angle = sign * 2 * LONG_PI * static_cast<long double>((k * n) % FRAME_SIZE) /
                                FRAME_SIZE;
      sum += x[static_cast<std::size_t>(n)] * LongComplex(std::cos(angle), std::sin(angle));
    }
    out[static_cast<std::size_t>(k)] = sum;
  }
  return out;
}

// Each test gets a new fixture, and so a workspace whose arrays start at 0.0; a test sets only the
// slots it needs. transform_init must come first: with stage_count still 0 no butterfly stage
// would run.
class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override { ws->transform_init(); }
  std::unique_ptr<TransformWorkspace> ws = std::make_unique<TransformWorkspace>();
};

TEST_F(TransformTest, InitSetsStageCountAngleStepBitReversalAndUnsnappedTwiddles) {
  // 2^9 = 512, so there are nine stages; truncating the logarithm quotient without its added 0.5
  // would give 8.
  EXPECT_EQ(ws->stage_count, 9);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(ws->angle_step), 0x3F8921FB54442D18u);
  // Indices reversed as 9-bit numbers: 1 is 000000001 and becomes 100000000 = 256, 3 becomes
  // 110000000 = 384.
  const std::array<std::int32_t, 8> first{0, 256, 128, 384, 64, 320, 192, 448};
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(ws->bit_reverse[i], first[i]);
  EXPECT_EQ(ws->bit_reverse[511], 511);
  // Reversal is its own inverse. That also makes the table a permutation, so the loading loops
  // fill each work slot exactly once.
  for (std::size_t i = 0; i < FRAME_SIZE; ++i) {
    ASSERT_EQ(ws->bit_reverse[static_cast<std::size_t>(ws->bit_reverse[i])], static_cast<int>(i));
  }
  EXPECT_EQ(ws->cos_table[0], 1.0);
  EXPECT_EQ(ws->sin_table[0], 0.0);
  EXPECT_EQ(ws->sin_table[128], 1.0);
  EXPECT_GT(ws->cos_table[128], 0.0);  // cosine of the double nearest pi/2, not snapped
  EXPECT_LT(ws->cos_table[128], 1e-16);
  for (std::size_t i = TWIDDLE_COUNT; i < SLOT_COUNT; ++i) {
    EXPECT_EQ(ws->cos_table[i], 0.0);
    EXPECT_EQ(ws->sin_table[i], 0.0);
  }
}

// Relative RMS error against the naive DFT, over several random frames; the
// margin is printed so a reader sees it.
TEST_F(TransformTest, ForwardAndInverseMatchNaiveDft) {
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  long double forward_err = 0, forward_ref = 0, inverse_err = 0, inverse_ref = 0;
  for (int trial = 0; trial < 8; ++trial) {
    std::array<LongComplex, FRAME_SIZE> real_frame{};
    std::array<LongComplex, FRAME_SIZE> spectrum{};
    // The spectrum is random without mirror symmetry, so the inverse is tested as a fully complex
    // transform, imaginary output included.
    for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
      ws->fft_input[n] = value(rng);
      real_frame[n] = ws->fft_input[n];
      ws->spectrum_re[n] = value(rng);
      ws->spectrum_im[n] = value(rng);
      spectrum[n] = LongComplex(ws->spectrum_re[n], ws->spectrum_im[n]);
    }
    // The inverse goes first because forward_transform overwrites its input, spectrum_re and
    // spectrum_im; inverse_transform leaves fft_input untouched for the forward run.
    const auto expected_inverse = naive_dft(spectrum, +1);
    ws->inverse_transform();
    for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
      // Only the real part is copied out of the butterflies; the imaginary part stays in work_im.
      const LongComplex got(ws->synthesis_output[n], ws->work_im[n]);
      inverse_err += std::norm(got - expected_inverse[n]);
      inverse_ref += std::norm(expected_inverse[n]);
    }

    const auto expected_forward = naive_dft(real_frame, -1);
    ws->forward_transform();
    for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
      const LongComplex got(ws->spectrum_re[k], ws->spectrum_im[k]);
      forward_err += std::norm(got - expected_forward[k]);
      forward_ref += std::norm(expected_forward[k]);
      ASSERT_EQ(ws->work_re[k], ws->spectrum_re[k]);
      ASSERT_EQ(ws->work_im[k], ws->spectrum_im[k]);
      ASSERT_NEAR(ws->magnitude[k], static_cast<double>(std::abs(expected_forward[k])), 1e-12);
    }
  }
  const double forward_rel = static_cast<double>(std::sqrt(forward_err / forward_ref));
  const double inverse_rel = static_cast<double>(std::sqrt(inverse_err / inverse_ref));
  std::printf("relative RMS error against long double DFT: forward %.3e, inverse %.3e\n",
              forward_rel, inverse_rel);
  EXPECT_LE(forward_rel, 1e-13);
  EXPECT_LE(inverse_rel, 1e-13);
}

// Exact because the twiddle products are all 0 here: the single 1.0 is only copied, from one slot
// to 2, 4 and at last 512.
TEST_F(TransformTest, UnitImpulseAtZeroGivesExactlyOneInEveryBin) {
  ws->fft_input[0] = 1.0;
  ws->forward_transform();
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    ASSERT_EQ(ws->spectrum_re[k], 1.0) << k;
    ASSERT_EQ(ws->spectrum_im[k], 0.0) << k;
    ASSERT_EQ(ws->magnitude[k], 1.0) << k;
  }
}

// Equal inputs cancel as v - v = 0 in the first stage and the remaining value only doubles, both
// without rounding: 0.75 grows through 1.5 and 3 to 384.
TEST_F(TransformTest, ConstantFrameGivesExactZerosOutsideBinZero) {
  for (const double v : {0.75, -0.25, 3.0}) {
    ws->fft_input.fill(v);
    ws->fft_input[FRAME_SIZE] = 0.0;
    ws->forward_transform();
    EXPECT_EQ(ws->spectrum_re[0], 512.0 * v);
    EXPECT_EQ(ws->magnitude[0], 512.0 * std::abs(v));
    for (std::size_t k = 1; k < FRAME_SIZE; ++k) {
      ASSERT_EQ(ws->spectrum_re[k], 0.0) << k;
      ASSERT_EQ(ws->spectrum_im[k], 0.0) << k;
    }
  }
}

// x[1] = 1 gives X[k] = e^(-2 pi i k / 512), so bin 1 has a negative imaginary part; the opposite
// convention would fail here.
TEST_F(TransformTest, ForwardExponentIsNegative) {
  ws->fft_input[1] = 1.0;
  ws->forward_transform();
  EXPECT_NEAR(ws->spectrum_re[1], std::cos(ANGLE_STEP), 1e-15);
  EXPECT_NEAR(ws->spectrum_im[1], -std::sin(ANGLE_STEP), 1e-15);
  EXPECT_LT(ws->spectrum_im[1], 0.0);
}

TEST_F(TransformTest, InverseHasNoScaleFactor) {
  ws->spectrum_re[0] = 1.0;
  ws->inverse_transform();
  // A built-in 1/512 would give 0.001953125 here; zero_phase_analyze applies its scale itself.
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ASSERT_EQ(ws->synthesis_output[n], 1.0) << n;
}

TEST_F(TransformTest, RoundTripGives512TimesTheFrameAndLeavesSlot512) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ws->fft_input[n] = value(rng);
  const SlotArray frame = ws->fft_input;
  // Rounds do not compound: forward_transform reads fft_input afresh, so after three the result is
  // still 512 times the frame, not 512^3 times.
  for (int round = 0; round < 3; ++round) {
    ws->forward_transform();
    ws->inverse_transform();
  }
  EXPECT_EQ(ws->fft_input, frame);  // the forward transform leaves its input alone
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    ASSERT_NEAR(ws->synthesis_output[n], 512.0 * frame[n], 1e-11) << n;
    ASSERT_NEAR(ws->work_im[n], 0.0, 1e-11) << n;
  }
  // The loading loops and butterflies stop at index 511, so slot 512 keeps its initial 0.0.
  for (const SlotArray* array : {&ws->work_re, &ws->work_im, &ws->spectrum_re, &ws->spectrum_im,
                                 &ws->magnitude, &ws->synthesis_output}) {
    EXPECT_EQ((*array)[FRAME_SIZE], 0.0);
  }
}

}  // namespace
}  // namespace zp
