// The crossfade between the input and the processed stream: exact streams
// outside a fade at every rate, the fade's length and raised-cosine weights,
// a switch during a fade turning back from where it is, and the step at a
// switch on a sine against the sine's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame/crossfade.h"

namespace zp {
namespace {

constexpr double PI = 3.141592653589793;

// The processed stream's weight at each sample, for a script of targets.
std::vector<double> weights(Crossfade& fade, const std::vector<bool>& processed) {
  std::vector<double> out;
  for (const bool target : processed) {
    fade.set_processed(target);
    out.push_back(fade.mix(0.0, 1.0));
  }
  return out;
}

TEST(CrossfadeTest, LengthIsFiveMillisecondsAtEveryRate) {
  const struct {
    std::int32_t rate;
    std::int32_t samples;
  } cases[] = {{1000, 5}, {8000, 40}, {16000, 80}, {44100, 221}, {48000, 240}, {768000, 3840}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(crossfade_length(c.rate), c.samples);
    // From settled on the input: L - 1 mixed samples, then the processed
    // stream alone; and back the same way.
    Crossfade fade(c.rate, false);
    std::vector<bool> script(static_cast<std::size_t>(2 * c.samples), true);
    script.resize(script.size() + static_cast<std::size_t>(2 * c.samples), false);
    const std::vector<double> w = weights(fade, script);
    const auto L = static_cast<std::size_t>(c.samples);
    for (std::size_t i = 0; i < w.size(); ++i) {
      const std::size_t p = i < 2 * L ? std::min(i + 1, L) : (i < 3 * L ? 3 * L - 1 - i : 0);
      const double expected = 0.5 * (1.0 - std::cos(PI * static_cast<double>(p) / c.samples));
      ASSERT_NEAR(w[i], expected, 1e-15) << "sample " << i;
      if (p == 0 || p == L) {
        ASSERT_EQ(w[i], p == 0 ? 0.0 : 1.0) << "sample " << i;
      }
    }
  }
}

// Settled, the output is the stream itself, bit for bit: NaN, infinities and
// values far beyond full scale included.
TEST(CrossfadeTest, SettledOutputIsOneStreamExactly) {
  const double values[] = {0.1, -1.75, 1e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (const bool processed : {false, true}) {
    Crossfade fade(16000, processed);
    for (const double a : values) {
      for (const double b : values) {
        const double out = fade.mix(a, b);
        const double want = processed ? b : a;
        EXPECT_TRUE(out == want || (std::isnan(out) && std::isnan(want)));
      }
    }
    EXPECT_TRUE(fade.settled());
  }
  // During a fade a stream that is not finite stays so.
  Crossfade fade(16000, false);
  fade.set_processed(true);
  EXPECT_EQ(fade.mix(std::numeric_limits<double>::infinity(), 0.5),
            std::numeric_limits<double>::infinity());
  EXPECT_FALSE(fade.settled());
}

// Switches faster than a fade: the weight never jumps, it turns back from
// where it is and stays between 0 and 1.
TEST(CrossfadeTest, ASwitchDuringAFadeTurnsBackFromWhereItIs) {
  Crossfade fade(16000, false);
  std::vector<bool> script;  // runs of alternating targets, the first towards processed
  bool target = true;
  for (const std::size_t run : {30u, 10u, 1u, 1u, 50u, 200u, 7u, 3u, 120u}) {
    script.resize(script.size() + run, target);
    target = !target;
  }
  const std::vector<double> w = weights(fade, script);
  const double most = PI / (2.0 * crossfade_length(16000));  // the raised cosine's steepest step
  double last = 0.0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_LE(std::abs(w[i] - last), most + 1e-15);
    if (script[i]) {
      ASSERT_TRUE(last == 1.0 ? w[i] == 1.0 : w[i] > last);
    } else {
      ASSERT_TRUE(last == 0.0 ? w[i] == 0.0 : w[i] < last);
    }
    last = w[i];
  }
  EXPECT_EQ(w.back(), 1.0);
}

// The worst case for a click: the two streams a sine and its opposite. At a
// switch the output's largest step stays within twice the sine's own.
TEST(CrossfadeTest, TheStepAtASwitchStaysWithinTwiceTheSinesOwn) {
  for (const double hertz : {100.0, 300.0, 1000.0}) {
    SCOPED_TRACE(hertz);
    const double A = 8231.0;  // -12 dBFS
    Crossfade fade(16000, false);
    double own = 0.0;
    double largest = 0.0;
    double last = 0.0;
    for (int n = 0; n < 4000; ++n) {
      if (n % 1000 == 500) fade.set_processed(!fade.processed());
      const double s = A * std::sin(2.0 * PI * hertz * n / 16000.0);
      const double out = fade.mix(s, -s);
      if (n > 0) {
        own = std::max(own, std::abs(s - A * std::sin(2.0 * PI * hertz * (n - 1) / 16000.0)));
        largest = std::max(largest, std::abs(out - last));
      }
      last = out;
    }
    EXPECT_LE(largest, 2.0 * own);
  }
}

}  // namespace
}  // namespace zp
