// Sample conversions: exact on the way in; on the way out x 32767, truncated
// toward zero, low 16 bits, no clipping.
#include <gtest/gtest.h>

#include "offline/sample_conversion.h"

namespace zp {
namespace {

TEST(SampleConversionTest, OutputTruncatesAndWraps) {
  struct Case {
    double y;
    std::int16_t sample;
  };
  const Case cases[] = {
      {1.0, 32767},
      {-1.0, -32767},
      {1.1, -29493},                 // 36043 wrapped
      {-32768.3 / 32767.0, -32768},  // a product of -32768.3
      {0.99999, 32766},              // 32766.67 truncated
      {-0.9 / 32767.0, 0},           // toward zero, not down
      {2.0, -2},                     // 65534 wrapped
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
