// The frame processor's schedule, for both formulations (the fast
// FrameProcessor and the reference): which inputs reach which output, the
// 512-sample delay, the first 257 zeros; for the reference also when frames
// complete and the window's end values, which it exposes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "frame/frame_processor.h"
#include "frame/reference/frame_processor.h"

namespace zp {
namespace {

enum class Formulation { reference, fast };

// One processor of either formulation; the reference's with its workspace.
struct Engine {
  Engine(Formulation formulation, std::int32_t denominator, OriginRule rule) {
    if (formulation == Formulation::fast) {
      fast = std::make_unique<FrameProcessor>(denominator, rule);
    } else {
      workspace.transform_init();
      processor = std::make_unique<ReferenceFrameProcessor>(workspace, denominator, rule);
    }
  }
  std::vector<double> run(const std::vector<double>& input) {
    std::vector<double> out;
    out.reserve(input.size());
    for (const double x : input) out.push_back(fast ? fast->push_sample(x) : processor->push_sample(x));
    return out;
  }
  TransformWorkspace workspace;
  std::unique_ptr<ReferenceFrameProcessor> processor;
  std::unique_ptr<FrameProcessor> fast;
};

std::unique_ptr<Engine> make_engine(Formulation formulation, std::int32_t denominator,
                                    OriginRule rule = OriginRule::adjacent()) {
  return std::make_unique<Engine>(formulation, denominator, rule);
}

std::unique_ptr<Engine> make_reference(std::int32_t denominator,
                                       OriginRule rule = OriginRule::adjacent()) {
  return make_engine(Formulation::reference, denominator, rule);
}

class FrameProcessorTest : public ::testing::TestWithParam<Formulation> {};

std::vector<double> random_signal(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> value(-0.5, 0.5);
  std::vector<double> out(count);
  for (double& x : out) x = value(rng);
  return out;
}

struct Config {
  const char* name;
  std::int32_t denominator;
  OriginRule rule;
};
const Config CONFIGS[] = {
    {"offline adjacent", 511, OriginRule::adjacent()},
    {"offline pitch 44.1 kHz", 511, offline_pitch_rule(44100)},
    {"real-time pitch", 512, LIVE_PITCH_RULE},
    {"real-time adjacent", 512, OriginRule::adjacent()},
};

TEST_P(FrameProcessorTest, First257OutputsAreZeroAndThenSignalFlows) {
  for (const Config& c : CONFIGS) {
    auto engine = make_engine(GetParam(), c.denominator, c.rule);
    const auto out = engine->run(random_signal(2048, 1));
    for (std::size_t n = 0; n <= 256; ++n) ASSERT_EQ(out[n], 0.0) << c.name << " call " << n;
    bool any = false;
    for (std::size_t n = 257; n < out.size(); ++n) any = any || out[n] != 0.0;
    EXPECT_TRUE(any) << c.name;
  }
}

TEST_P(FrameProcessorTest, FirstSampleNeverMatters) {
  auto input = random_signal(3000, 2);
  for (const Config& c : CONFIGS) {
    input[0] = 0.4;
    const auto a = make_engine(GetParam(), c.denominator, c.rule)->run(input);
    input[0] = -0.3;
    const auto b = make_engine(GetParam(), c.denominator, c.rule)->run(input);
    EXPECT_EQ(a, b) << c.name;
  }
}

// y_n is built from x_{n-1022} .. x_{n-2}: changing x_{n-1} and x_n leaves it,
// changing x_{n-2} (once a frame holds it) does not.
TEST_P(FrameProcessorTest, OutputNeverDependsOnItsOwnOrThePreviousSample) {
  const auto base = random_signal(1600, 3);
  const auto reference = make_engine(GetParam(), 511)->run(base);
  for (const std::size_t n : {256u, 257u, 300u, 512u, 513u, 768u, 1024u, 1025u}) {
    auto changed = base;
    changed[n - 1] += 0.25;
    changed[n] -= 0.25;
    const auto out = make_engine(GetParam(), 511)->run(changed);
    for (std::size_t i = 0; i <= n; ++i) ASSERT_EQ(out[i], reference[i]) << "n " << n << " i " << i;
  }
  // Sample 1023 sits at slot 511 of frame 4 (weight 0 for denominator 511, not
  // for 512) and first reaches an output at call 1025, its n - 2.
  const auto live_reference = make_engine(GetParam(), 512)->run(base);
  auto changed = base;
  changed[1023] += 0.25;
  const auto out = make_engine(GetParam(), 512)->run(changed);
  EXPECT_EQ(out[1024], live_reference[1024]);
  EXPECT_NE(out[1025], live_reference[1025]);
}

TEST(ReferenceFrameProcessorTest, FramesCompleteAtMultiplesOf256) {
  auto engine = make_reference(512, LIVE_PITCH_RULE);
  const auto input = random_signal(1300, 4);
  SlotArray last = engine->workspace.synthesis_output;
  for (std::size_t n = 0; n < input.size(); ++n) {
    engine->processor->push_sample(input[n]);
    const bool completed = engine->workspace.synthesis_output != last;
    EXPECT_EQ(completed, n >= 256 && n % 256 == 0) << "call " << n;
    EXPECT_EQ(engine->processor->hop_position, static_cast<std::int32_t>((n % 256) + 1));
    last = engine->workspace.synthesis_output;
  }
}

TEST_P(FrameProcessorTest, SilenceFromCallMGivesZeroFromCallMPlus1022) {
  constexpr std::size_t m = 1000;
  for (const Config& c : CONFIGS) {
    auto input = random_signal(m + 1600, 5);
    std::fill(input.begin() + m, input.end(), 0.0);
    const auto out = make_engine(GetParam(), c.denominator, c.rule)->run(input);
    EXPECT_TRUE(std::any_of(out.begin() + m, out.begin() + m + 1022, [](double y) { return y != 0.0; }))
        << c.name;
    for (std::size_t n = m + 1022; n < out.size(); ++n) ASSERT_EQ(out[n], 0.0) << c.name << n;
  }
  for (const Config& c : CONFIGS) {
    const auto out = make_engine(GetParam(), c.denominator, c.rule)->run(std::vector<double>(1500, 0.0));
    for (const double y : out) ASSERT_EQ(y, 0.0) << c.name;
  }
}

// Sample 255 sits in frame 1 at slot 511, the window's last slot. A pitch
// rule with an empty range halves lag 0, so the frame comes back at half its
// windowed value: 0 for denominator 511, 0.5 * w(511) = 3.8e-5 / 2 for 512.
TEST(ReferenceFrameProcessorTest, WindowEndValues) {
  for (const std::int32_t denominator : {511, 512}) {
    auto engine = make_reference(denominator, OriginRule::pitch(0, 0));
    std::vector<double> input(257, 0.0);
    input[255] = 1.0;
    engine->run(input);
    const double w511 = 0.5 * (1.0 - std::cos(511.0 * TWO_PI / denominator));
    const auto& s = engine->workspace.synthesis_output;
    if (denominator == 511) {
      for (std::size_t n = 0; n < FRAME_SIZE; ++n) ASSERT_EQ(s[n], 0.0) << n;
    } else {
      EXPECT_NEAR(w511, 3.8e-5, 1e-6);
      EXPECT_NEAR(s[511], 512.0 * 0.5 * w511, 1e-15);
      for (std::size_t n = 0; n < 511; ++n) ASSERT_NEAR(s[n], 0.0, 1e-15) << n;
    }
  }
}

// A pitch rule that finds no peak halves lag 0, which for an impulse (every
// magnitude equal, every other lag <= 0) halves the frame: with weights that
// sum to 1 the output is half the impulse, 512 samples later, and 0 elsewhere.
void expect_half_impulse_512_later(Engine& engine, std::size_t at) {
  std::vector<double> input(2000, 0.0);
  input[at] = 0.5;
  const auto out = engine.run(input);
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double expected = n == at + 512 ? 0.25 : 0.0;
    ASSERT_NEAR(out[n], expected, 1e-15) << n;
  }
}

// Input 768 sits at slot 256 of one frame (weight 1 for denominator 512) and
// slot 0 of the next (weight 0).
TEST_P(FrameProcessorTest, OutputFollowsInput512SamplesLater) {
  expect_half_impulse_512_later(*make_engine(GetParam(), 512, OriginRule::pitch(0, 0)), 768);
}

// Input 700 sits in two frames (slots 444 and 188) whose weights sum to 1.
// Only the reference: there the spectrum of an impulse off slot 256 has no
// bin with a real part of exactly 0, since its twiddles are not snapped; the
// fast engine's exact twiddles give such bins, and they keep their earlier
// phase as the rule says (ZeroPhaseEngineTest checks that rule).
TEST(ReferenceFrameProcessorTest, ImpulseBetweenTwoFramesFollows512SamplesLater) {
  expect_half_impulse_512_later(*make_reference(512, OriginRule::pitch(0, 0)), 700);
}

INSTANTIATE_TEST_SUITE_P(BothFormulations, FrameProcessorTest,
                         ::testing::Values(Formulation::reference, Formulation::fast),
                         [](const ::testing::TestParamInfo<Formulation>& param_info) {
                           return param_info.param == Formulation::fast ? "Fast" : "Reference";
                         });

}  // namespace
}  // namespace zp
