// Sample conversions: exact on the way in; on the way out x 32767, truncated
// toward zero, saturated at the 16-bit range instead of wrapping.
#include <gtest/gtest.h>

#include <limits>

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
}

TEST(SampleConversionTest, InputIsExact) {
  EXPECT_EQ(to_input_sample(-32768), -1.0);
  EXPECT_EQ(to_input_sample(32767), 32767.0 / 32768.0);
  EXPECT_EQ(to_input_sample(1), 1.0 / 32768.0);
  EXPECT_EQ(to_input_sample(0), 0.0);
}

}  // namespace
}  // namespace zp
