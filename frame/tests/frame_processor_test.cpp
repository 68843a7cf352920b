// The frame processor's schedule: when frames complete, which inputs reach
// which output, the 512-sample delay, and the window's end values.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "frame/frame_processor.h"

namespace zp {
namespace {

// A workspace and a processor together, as a program's entry point holds them.
struct Engine {
  explicit Engine(std::int32_t denominator, OriginRule rule = OriginRule::adjacent())
      : processor(init(workspace), denominator, rule) {}
  static TransformWorkspace& init(TransformWorkspace& w) {
    w.transform_init();
    return w;
  }
  std::vector<double> run(const std::vector<double>& input) {
    std::vector<double> out;
    out.reserve(input.size());
    for (const double x : input) out.push_back(processor.push_sample(x));
    return out;
  }
  TransformWorkspace workspace;
  FrameProcessor processor;
};

std::unique_ptr<Engine> make_engine(std::int32_t denominator,
                                    OriginRule rule = OriginRule::adjacent()) {
  return std::make_unique<Engine>(denominator, rule);
}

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
    {"offline pitch 44.1 kHz", 511, OriginRule::pitch(147, 441)},
    {"real-time pitch", 512, OriginRule::pitch(53, 160)},
    {"real-time adjacent", 512, OriginRule::adjacent()},
};

TEST(FrameProcessorTest, First257OutputsAreZeroAndThenSignalFlows) {
  for (const Config& c : CONFIGS) {
    auto engine = make_engine(c.denominator, c.rule);
    const auto out = engine->run(random_signal(2048, 1));
    for (std::size_t n = 0; n <= 256; ++n) ASSERT_EQ(out[n], 0.0) << c.name << " call " << n;
    bool any = false;
    for (std::size_t n = 257; n < out.size(); ++n) any = any || out[n] != 0.0;
    EXPECT_TRUE(any) << c.name;
  }
}

TEST(FrameProcessorTest, FirstSampleNeverMatters) {
  auto input = random_signal(3000, 2);
  for (const Config& c : CONFIGS) {
    input[0] = 0.4;
    const auto a = make_engine(c.denominator, c.rule)->run(input);
    input[0] = -0.3;
    const auto b = make_engine(c.denominator, c.rule)->run(input);
    EXPECT_EQ(a, b) << c.name;
  }
}

// y_n is built from x_{n-1022} .. x_{n-2}: changing x_{n-1} and x_n leaves it,
// changing x_{n-2} (once a frame holds it) does not.
TEST(FrameProcessorTest, OutputNeverDependsOnItsOwnOrThePreviousSample) {
  const auto base = random_signal(1600, 3);
  const auto reference = make_engine(511)->run(base);
  for (const std::size_t n : {256u, 257u, 300u, 512u, 513u, 768u, 1024u, 1025u}) {
    auto changed = base;
    changed[n - 1] += 0.25;
    changed[n] -= 0.25;
    const auto out = make_engine(511)->run(changed);
    for (std::size_t i = 0; i <= n; ++i) ASSERT_EQ(out[i], reference[i]) << "n " << n << " i " << i;
  }
  // Sample 1023 sits at slot 511 of frame 4 (weight 0 for denominator 511, not
  // for 512) and first reaches an output at call 1025, its n - 2.
  const auto live_reference = make_engine(512)->run(base);
  auto changed = base;
  changed[1023] += 0.25;
  const auto out = make_engine(512)->run(changed);
  EXPECT_EQ(out[1024], live_reference[1024]);
  EXPECT_NE(out[1025], live_reference[1025]);
}

TEST(FrameProcessorTest, FramesCompleteAtMultiplesOf256) {
  auto engine = make_engine(512, OriginRule::pitch(53, 160));
  const auto input = random_signal(1300, 4);
  SlotArray last = engine->workspace.synthesis_output;
  for (std::size_t n = 0; n < input.size(); ++n) {
    engine->processor.push_sample(input[n]);
    const bool completed = engine->workspace.synthesis_output != last;
    EXPECT_EQ(completed, n >= 256 && n % 256 == 0) << "call " << n;
    EXPECT_EQ(engine->processor.hop_position, static_cast<std::int32_t>((n % 256) + 1));
    last = engine->workspace.synthesis_output;
  }
}

TEST(FrameProcessorTest, SilenceFromCallMGivesZeroFromCallMPlus1022) {
  constexpr std::size_t m = 1000;
  for (const Config& c : CONFIGS) {
    auto input = random_signal(m + 1600, 5);
    std::fill(input.begin() + m, input.end(), 0.0);
    const auto out = make_engine(c.denominator, c.rule)->run(input);
    EXPECT_TRUE(std::any_of(out.begin() + m, out.begin() + m + 1022, [](double y) { return y != 0.0; }))
        << c.name;
    for (std::size_t n = m + 1022; n < out.size(); ++n) ASSERT_EQ(out[n], 0.0) << c.name << n;
  }
  for (const Config& c : CONFIGS) {
    const auto out = make_engine(c.denominator, c.rule)->run(std::vector<double>(1500, 0.0));
    for (const double y : out) ASSERT_EQ(y, 0.0) << c.name;
  }
}

// Sample 255 sits in frame 1 at slot 511, the window's last slot. A pitch
// rule with an empty range halves lag 0, so the frame comes back at half its
// windowed value: 0 for denominator 511, 0.5 * w(511) = 3.8e-5 / 2 for 512.
TEST(FrameProcessorTest, WindowEndValues) {
  for (const std::int32_t denominator : {511, 512}) {
    auto engine = make_engine(denominator, OriginRule::pitch(0, 0));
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

// With denominator 512 the two weights meeting at an output sum to 1; a
// pitch rule that finds no peak halves every frame, so the output is half the
// input 512 samples earlier (for a frame whose zero-phase lags are all <= 0
// apart from lag 0: an impulse).
TEST(FrameProcessorTest, OutputFollowsInput512SamplesLater) {
  auto engine = make_engine(512, OriginRule::pitch(0, 0));
  std::vector<double> input(2000, 0.0);
  input[700] = 0.5;
  const auto out = engine->run(input);
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double expected = n == 1212 ? 0.25 : 0.0;
    ASSERT_NEAR(out[n], expected, 1e-15) << n;
  }
}

}  // namespace
}  // namespace zp
