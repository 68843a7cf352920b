// Sample conversions: exact on the way in; on the way out x 32767, truncated
// toward zero, saturated at the 16-bit range instead of wrapping, one at a
// time and over a block.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "offline/offline_run.h"

namespace zp {
namespace {

TEST(SampleConversionTest, OutputTruncatesAndSaturates) {
  struct Case {
    double y;
    std::int16_t sample;
  };
  const Case cases[] = {
      {1.0, 32767},
      {-1.0, -32767},
      {1.1, 32767},                  // 36043 would wrap to -29493
      {-1.1, -32768},
      {-32768.3 / 32767.0, -32768},  // a product of -32768.3
      {-32768.9 / 32767.0, -32768},
      {32767.9 / 32767.0, 32767},
      {0.99999, 32766},              // 32766.67 truncated
      {-0.9 / 32767.0, 0},           // toward zero, not down
      {2.0, 32767},                  // 65534 would wrap to -2
      {-2.0, -32768},
      {1e300, 32767},                // beyond any integer type
      {-std::numeric_limits<double>::infinity(), -32768},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(to_output_sample(c.y), c.sample) << c.y;
  // A block gives the same, whichever lane of the vector loop or of the
  // rest a case falls in.
  constexpr std::size_t N = std::size(cases);
  for (std::size_t shift = 0; shift < 8; ++shift) {
    std::vector<double> y(3 * N);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = cases[(i + shift) % N].y;
    std::vector<std::int16_t> samples(y.size());
    to_saturated_int16(y.data(), OFFLINE_OUTPUT_FACTOR, samples.data(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i) EXPECT_EQ(samples[i], cases[(i + shift) % N].sample) << y[i];
  }
}

TEST(SampleConversionTest, InputIsExact) {
  EXPECT_EQ(to_input_sample(-32768), -1.0);
  EXPECT_EQ(to_input_sample(32767), 32767.0 / 32768.0);
  EXPECT_EQ(to_input_sample(1), 1.0 / 32768.0);
  EXPECT_EQ(to_input_sample(0), 0.0);
}

}  // namespace
}  // namespace zp
