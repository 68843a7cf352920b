// The origin rules rewrite zero_phase[0] and nothing else: the adjacent rule
// copies lag 1; the pitch rule takes the largest positive lag in its range,
// lags above 256 read as their mirror, with the 1/(1 + cos(2 pi T / 511))
// compensation, and leaves lag 0 alone when that estimate exceeds it. Every
// pitch case runs on both formulations: the reference's replace_origin_pitch
// and the fast engine's pitch_origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "spectral/engine_tables.h"
#include "spectral/pitch_origin.h"
#include "spectral/reference/workspace.h"

namespace zp {
namespace {

// An even zero-phase signal given by its lags 0..256 (lag 512 - u mirrors u).
using Lags = std::array<double, FRAME_SIZE / 2 + 1>;

double compensation(std::int32_t lag) {
  return 1.0 / (1.0 + std::cos(static_cast<double>(lag) * TWO_PI / 511.0));
}

// The new zero_phase[0] from each formulation, for the same signal.
struct Results {
  double reference;
  double fast;
};

Results pitch_rule(const Lags& lags, std::int32_t begin, std::int32_t end) {
  auto ws = std::make_unique<TransformWorkspace>();
  for (std::size_t u = 0; u < lags.size(); ++u) {
    ws->zero_phase[u] = lags[u];
    if (u > 0) ws->zero_phase[FRAME_SIZE - u] = lags[u];
  }
  const SlotArray before = ws->zero_phase;
  ws->replace_origin_pitch(begin, end);
  for (std::size_t n = 1; n < SLOT_COUNT; ++n) EXPECT_EQ(ws->zero_phase[n], before[n]) << n;
  return {ws->zero_phase[0], pitch_origin(lags.data(), begin, end)};
}

// Lag 0 large, every other lag negative: only what a case puts in can win.
Lags quiet_lags(double lag0 = 1e6) {
  Lags lags;
  lags.fill(-0.5);
  lags[0] = lag0;
  return lags;
}

std::size_t slot_of(std::int32_t lag) {
  return static_cast<std::size_t>(lag <= 256 ? lag : FRAME_SIZE - lag);
}

TEST(OriginRuleTest, AdjacentCopiesLagOneBitForBitAndNothingElse) {
  auto ws = std::make_unique<TransformWorkspace>();
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ws->zero_phase[n] = value(rng);
  const SlotArray before = ws->zero_phase;
  ws->apply_origin_rule(OriginRule::adjacent());
  EXPECT_EQ(std::bit_cast<std::uint64_t>(ws->zero_phase[0]),
            std::bit_cast<std::uint64_t>(before[1]));
  for (std::size_t n = 1; n < SLOT_COUNT; ++n) ASSERT_EQ(ws->zero_phase[n], before[n]);
}

// The factor at a lone positive peak of value 1; a lag above 256 is found
// through its mirror, in a range that holds the lag but not the mirror.
TEST(OriginRuleTest, PitchCompensationAtKnownLags) {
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
    Lags lags = quiet_lags();
    lags[slot_of(c.lag)] = 1.0;
    const Results r = c.lag <= 256 ? pitch_rule(lags, 1, 257) : pitch_rule(lags, 257, 513);
    EXPECT_NEAR(r.reference, c.factor, c.tolerance) << "lag " << c.lag;
    EXPECT_DOUBLE_EQ(r.fast, r.reference) << "lag " << c.lag;
  }
}

TEST(OriginRuleTest, PitchTieTakesTheSmallerLag) {
  Lags lags = quiet_lags(10.0);
  lags[60] = 2.0;
  lags[100] = 2.0;
  const Results r = pitch_rule(lags, 53, 160);
  EXPECT_EQ(r.reference, compensation(60) * 2.0);
  EXPECT_DOUBLE_EQ(r.fast, compensation(60) * 2.0);
}

// At 44.1 kHz the range 147..440 holds lag 200 and its mirror 312: both read
// the same double, so the smaller lag wins on every platform.
TEST(OriginRuleTest, PitchLagAndItsMirrorTieToTheSmallerLag) {
  Lags lags = quiet_lags(10.0);
  lags[200] = 1.5;
  const Results r = pitch_rule(lags, 147, 441);
  EXPECT_EQ(r.reference, compensation(200) * 1.5);
  EXPECT_DOUBLE_EQ(r.fast, compensation(200) * 1.5);
}

// Without a winner the lag is 0 and lag 0 is halved, read afresh.
TEST(OriginRuleTest, NoPositiveValueInRangeHalvesLagZero) {
  struct Case {
    const char* name;
    std::int32_t begin;
    std::int32_t end;
  };
  const Case cases[] = {
      {"empty range", 160, 53},      {"begin equals end", 53, 53},
      {"all non-positive", 53, 160}, {"rate below 100 Hz", 0, 0},
      {"negative rate", -147, -441},
  };
  for (const Case& c : cases) {
    const Results r = pitch_rule(quiet_lags(0.8), c.begin, c.end);
    EXPECT_EQ(r.reference, 0.4) << c.name;
    EXPECT_EQ(r.fast, 0.4) << c.name;
  }
  Lags silent{};
  const Results r = pitch_rule(silent, 53, 160);
  EXPECT_EQ(r.reference, 0.0);
  EXPECT_EQ(r.fast, 0.0);
  auto ws = std::make_unique<TransformWorkspace>();
  ws->apply_origin_rule(OriginRule::adjacent());
  EXPECT_EQ(ws->zero_phase[0], 0.0);
}

// Near lag 255.5 the compensation reaches 52,914: an estimate above lag 0
// would raise every bin of the frame, so lag 0 keeps its value instead.
TEST(OriginRuleTest, PitchEstimateAboveLagZeroLeavesLagZero) {
  for (const std::int32_t lag : {255, 256, 300}) {
    Lags lags = quiet_lags(0.8);
    lags[slot_of(lag)] = 0.4;  // below lag 0, but 52,914 x 0.4 is not
    const Results r = pitch_rule(lags, 147, 441);
    EXPECT_EQ(r.reference, 0.8) << lag;
    EXPECT_EQ(r.fast, 0.8) << lag;
  }
  // Exactly equal to lag 0 is still an estimate.
  Lags lags = quiet_lags(2.0);
  lags[0] = 2.0 * compensation(100);
  lags[100] = 2.0;
  const Results r = pitch_rule(lags, 53, 160);
  EXPECT_EQ(r.reference, lags[0]);
  EXPECT_EQ(r.fast, lags[0]);
}

// The edges of each program's range, as the programs take it: a peak at
// lag_begin and at lag_end - 1 is found, one at lag_end is not (lag 0 is then
// halved). The expected ranges are written out, so a changed constant fails.
TEST(OriginRuleTest, PitchSearchEdges) {
  struct Range {
    const char* name;
    OriginRule rule;
    std::int32_t begin;
    std::int32_t end;
  };
  const Range ranges[] = {
      {"offline 8 kHz", offline_pitch_rule(8000), 26, 80},
      {"offline 16 kHz", offline_pitch_rule(16000), 53, 160},
      {"offline 44.1 kHz", offline_pitch_rule(44100), 147, 441},
      {"offline 48 kHz", offline_pitch_rule(48000), 160, 480},
      {"live", LIVE_PITCH_RULE, 53, 160},
  };
  for (const Range& range : ranges) {
    ASSERT_EQ(range.rule.kind, OriginRule::Kind::pitch) << range.name;
    ASSERT_EQ(range.rule.lag_begin, range.begin) << range.name;
    ASSERT_EQ(range.rule.lag_end, range.end) << range.name;
  }
  for (const Range& range : ranges) {
    constexpr double LAG0 = 1e6;
    constexpr double PEAK = 3.0;
    const struct {
      std::int32_t lag;
      double expected;
    } peaks[] = {{range.begin, compensation(range.begin) * PEAK},
                 {range.end - 1, compensation(range.end - 1) * PEAK},
                 {range.end, LAG0 / 2}};
    for (const auto& peak : peaks) {
      Lags lags = quiet_lags(LAG0);
      lags[slot_of(peak.lag)] = PEAK;
      const Results r = pitch_rule(lags, range.begin, range.end);
      EXPECT_DOUBLE_EQ(r.reference, peak.expected) << range.name << " peak at " << peak.lag;
      EXPECT_DOUBLE_EQ(r.fast, peak.expected) << range.name << " peak at " << peak.lag;
    }
  }
}

// At 96 kHz the range is 320..960: the search stops at lag 512 (0.0), reads
// lags 320..511 as 192..1, and never reads past the signal.
TEST(OriginRuleTest, PitchSearchAt96kHzStaysInsideTheFrame) {
  const std::int32_t rate = 96000;
  const OriginRule rule = offline_pitch_rule(rate);
  ASSERT_EQ(rule.lag_end, 960);
  Results r = pitch_rule(quiet_lags(0.6), rule.lag_begin, rule.lag_end);
  EXPECT_EQ(r.reference, 0.3);
  EXPECT_EQ(r.fast, 0.3);

  Lags lags = quiet_lags(0.6);
  lags[112] = 0.25;  // lag 400's mirror
  r = pitch_rule(lags, rule.lag_begin, rule.lag_end);
  EXPECT_EQ(r.reference, compensation(400) * 0.25);
  EXPECT_DOUBLE_EQ(r.fast, compensation(400) * 0.25);
}

// The search runs on vectors; this is what it must give, lag by lag.
double scalar_pitch_origin(const Lags& lags, std::int32_t lag_begin, std::int32_t lag_end) {
  const auto value_at = [&](std::int32_t u) {
    return u <= 256 ? lags[static_cast<std::size_t>(u)] : u < 512 ? lags[slot_of(u)] : 0.0;
  };
  double peak_value = 0.0;
  std::int32_t peak_lag = 0;
  for (std::int32_t u = std::max(lag_begin, 0); u < std::min(lag_end, 513); ++u) {
    if (value_at(u) > peak_value) {
      peak_value = value_at(u);
      peak_lag = u;
    }
  }
  const double estimate =
      ENGINE_TABLES.compensation[static_cast<std::size_t>(peak_lag)] * value_at(peak_lag);
  return estimate > lags[0] ? lags[0] : estimate;
}

// Every range from below lag 0 to past lag 512, on signals whose largest
// value sits at a range's edges, in the mirror, on many lags at once, next
// to NaN and infinity: the same bits as the lag-by-lag search. Lag 0 is too
// large to cap an estimate, so each result tells its lag by its factor.
TEST(OriginRuleTest, PitchSearchMatchesTheLagByLagSearchOnEveryRange) {
  constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
  constexpr double INF = std::numeric_limits<double>::infinity();
  std::mt19937_64 rng(23);
  std::uniform_int_distribution<int> level(-4, 4);
  struct Signal {
    const char* name;
    Lags lags;
  };
  std::vector<Signal> signals;
  const auto add = [&](const char* name, auto value) {
    Signal s{name, {}};
    for (std::size_t u = 1; u < s.lags.size(); ++u) s.lags[u] = value(u);
    s.lags[0] = 1e300;
    signals.push_back(s);
  };
  add("few levels, many ties", [&](std::size_t) { return 0.25 * level(rng); });
  add("one plateau", [](std::size_t) { return 0.5; });
  add("rising to lag 256", [](std::size_t u) { return static_cast<double>(u); });
  add("falling from lag 1", [](std::size_t u) { return 1.0 / static_cast<double>(u); });
  add("signed zeros", [](std::size_t u) { return u % 2 == 0 ? 0.0 : -0.0; });
  add("NaN beside ties", [&](std::size_t u) { return u % 5 == 0 ? NAN_VALUE : 0.25 * level(rng); });
  add("NaN and infinity", [&](std::size_t u) {
    return u % 7 == 0 ? NAN_VALUE : u == 200 ? INF : 0.25 * level(rng);
  });
  for (const Signal& signal : signals) {
    for (std::int32_t begin = -2; begin < 516; ++begin) {
      for (std::int32_t end = -2; end < 516; ++end) {
        const double expected = scalar_pitch_origin(signal.lags, begin, end);
        const double got = pitch_origin(signal.lags.data(), begin, end);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
            << signal.name << ", lags " << begin << " to " << end;
      }
    }
  }
}

}  // namespace
}  // namespace zp
