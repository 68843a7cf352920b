// The origin rules rewrite zero_phase[0] and nothing else: the adjacent rule
// copies lag 1, the pitch rule takes the largest positive lag in its range
// with the 1/(1 + cos(2 pi T / 511)) compensation.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>

#include "spectral/origin_rule.h"

namespace zp {
namespace {

class OriginRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ws->transform_init();
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (std::size_t n = 0; n < FRAME_SIZE; ++n) ws->zero_phase[n] = value(rng);
  }
  std::unique_ptr<TransformWorkspace> ws = std::make_unique<TransformWorkspace>();
};

TEST_F(OriginRuleTest, AdjacentCopiesLagOneBitForBitAndNothingElse) {
  const SlotArray before = ws->zero_phase;
  OriginRule::adjacent().apply(*ws);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(ws->zero_phase[0]),
            std::bit_cast<std::uint64_t>(before[1]));
  for (std::size_t n = 1; n < SLOT_COUNT; ++n) ASSERT_EQ(ws->zero_phase[n], before[n]);
}

// The factor at a lone positive peak of value 1 in the searched range.
TEST_F(OriginRuleTest, PitchCompensationAtKnownLags) {
  struct Case {
    std::int32_t lag;
    double factor;
    double tolerance;
  };
  const Case cases[] = {
      {53, 0.5571, 1e-4}, {159, 1.5996, 1e-4}, {147, 1.3063, 1e-4},
      {255, 52914.0, 1.0}, {256, 52914.0, 1.0}, {440, 0.6088, 1e-4},
  };
  for (const Case& c : cases) {
    ws->zero_phase.fill(-0.5);
    ws->zero_phase[FRAME_SIZE] = 0.0;
    ws->zero_phase[static_cast<std::size_t>(c.lag)] = 1.0;
    ws->replace_origin_pitch(1, 513);
    EXPECT_NEAR(ws->zero_phase[0], c.factor, c.tolerance) << "lag " << c.lag;
  }
}

TEST_F(OriginRuleTest, PitchTieTakesTheSmallerLag) {
  ws->zero_phase.fill(0.0);
  ws->zero_phase[60] = 2.0;
  ws->zero_phase[100] = 2.0;
  const SlotArray before = ws->zero_phase;
  ws->replace_origin_pitch(53, 160);
  const double at60 = 1.0 / (1.0 + std::cos(60.0 * TWO_PI / 511.0)) * 2.0;
  EXPECT_EQ(ws->zero_phase[0], at60);
  for (std::size_t n = 1; n < SLOT_COUNT; ++n) ASSERT_EQ(ws->zero_phase[n], before[n]);
}

// Without a winner peak_lag stays 0 and lag 0 is halved, read afresh.
TEST_F(OriginRuleTest, NoPositiveValueInRangeHalvesLagZero) {
  struct Case {
    const char* name;
    std::int32_t begin;
    std::int32_t end;
  };
  const Case cases[] = {
      {"empty range", 160, 53},     {"begin equals end", 53, 53},
      {"all non-positive", 53, 160}, {"rate below 100 Hz", 0, 0},
      {"negative rate", -147, -441},
  };
  for (const Case& c : cases) {
    for (std::size_t n = 1; n < FRAME_SIZE; ++n) ws->zero_phase[n] = -std::abs(ws->zero_phase[n]);
    ws->zero_phase[0] = 0.8;
    ws->replace_origin_pitch(c.begin, c.end);
    EXPECT_EQ(ws->zero_phase[0], 0.4) << c.name;
  }
  ws->zero_phase.fill(0.0);
  ws->replace_origin_pitch(53, 160);
  EXPECT_EQ(ws->zero_phase[0], 0.0);
  OriginRule::adjacent().apply(*ws);
  EXPECT_EQ(ws->zero_phase[0], 0.0);
}

// At 96 kHz the range is 320..960; the search must stop at slot 512 (0.0) and
// never read the fields that follow zero_phase, one of which is positive.
TEST_F(OriginRuleTest, PitchSearchAt96kHzStaysInsideZeroPhase) {
  const std::int32_t rate = 96000;
  const OriginRule rule = OriginRule::pitch(rate / 300, rate / 100);
  ASSERT_EQ(rule.lag_end, 960);
  for (std::size_t n = 1; n < FRAME_SIZE; ++n) ws->zero_phase[n] = -std::abs(ws->zero_phase[n]);
  ws->zero_phase[0] = 0.6;
  rule.apply(*ws);
  EXPECT_EQ(ws->zero_phase[0], 0.3);

  ws->zero_phase[400] = 0.25;
  rule.apply(*ws);
  EXPECT_EQ(ws->zero_phase[0], 1.0 / (1.0 + std::cos(400.0 * TWO_PI / 511.0)) * 0.25);
}

}  // namespace
}  // namespace zp
