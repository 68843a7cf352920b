// The long frame's transform against a direct DFT in long double at every
// size it is used at and a few small ones, and forward then inverse giving
// the frame back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "spectral/real_transform.h"

namespace zp {
namespace {

constexpr long double LONG_PI = 3.141592653589793238462643383279502884L;

std::vector<double> test_frame(std::size_t size) {
  std::vector<double> x(size);
  for (std::size_t n = 0; n < size; ++n) {
    const double t = static_cast<double>(n);
    x[n] = std::sin(0.37 * t * t + 0.1 * t) + 0.3 * std::cos(1.3 * t) + (n == size / 3 ? 2.0 : 0.0);
  }
  return x;
}

TEST(RealTransformTest, MatchesADirectTransformAndInvertsAtEverySize) {
  for (const std::size_t size : {std::size_t{4}, std::size_t{8}, std::size_t{64}, std::size_t{1024},
                                 REAL_TRANSFORM_MAX_SIZE}) {
    SCOPED_TRACE(size);
    RealTransform t(size);
    const std::vector<double> x = test_frame(size);
    std::vector<double> re(size / 2 + 1), im(size / 2 + 1), back(size);
    t.forward(x.data(), re.data(), im.data());
    long double largest = 0.0L, worst = 0.0L;
    for (std::size_t k = 0; k <= size / 2; ++k) {
      long double sum_re = 0.0L, sum_im = 0.0L;
      for (std::size_t n = 0; n < size; ++n) {
        const long double angle = -2.0L * LONG_PI * static_cast<long double>((k * n) % size) / size;
        sum_re += x[n] * std::cos(angle);
        sum_im += x[n] * std::sin(angle);
      }
      largest = std::fmax(largest, std::hypot(sum_re, sum_im));
      worst = std::fmax(worst, std::hypot(sum_re - re[k], sum_im - im[k]));
    }
    EXPECT_EQ(im[0], 0.0);
    EXPECT_EQ(im[size / 2], 0.0);
    EXPECT_LT(static_cast<double>(worst / largest), 1e-14);
    t.inverse(re.data(), im.data(), back.data());
    for (std::size_t n = 0; n < size; ++n) {
      EXPECT_NEAR(back[n] / static_cast<double>(size), x[n], 1e-14) << "sample " << n;
    }
  }
}

}  // namespace
}  // namespace zp
