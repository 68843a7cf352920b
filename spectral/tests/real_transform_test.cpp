// The long frame's transform against a direct DFT in long double, forward
// then inverse giving the frame back, the windows and gains it applies on the
// way exactly as applied apart, and every instruction set giving the same
// doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "spectral/real_transform.h"

namespace zp {
namespace {

constexpr long double LONG_PI = 3.141592653589793238462643383279502884L;
constexpr std::size_t SIZE = RealTransform::SIZE;
constexpr std::size_t BINS = RealTransform::BINS;

std::vector<double> test_frame() {
  std::vector<double> x(SIZE);
  for (std::size_t n = 0; n < SIZE; ++n) {
    const double t = static_cast<double>(n);
    x[n] = std::sin(0.37 * t * t + 0.1 * t) + 0.3 * std::cos(1.3 * t) + (n == SIZE / 3 ? 2.0 : 0.0);
  }
  return x;
}

// A window and gains with no simple structure, every value below 1.
std::vector<double> test_weights(std::size_t count, double step) {
  std::vector<double> w(count);
  for (std::size_t n = 0; n < count; ++n) w[n] = 0.5 + 0.49 * std::sin(step * static_cast<double>(n * n % 997));
  return w;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct Result {
  std::vector<double> re, im, magnitude, back;
};

// The frame back from a zero tail: out, then the next tail after it.
std::vector<double> inverse_from_zero(RealTransform& t, const std::vector<double>& re, const std::vector<double>& im,
                                      const std::vector<double>& gain, const std::vector<double>& window) {
  std::vector<double> back(SIZE, 0.0);
  t.inverse(re.data(), im.data(), gain.data(), window.data(), back.data() + SIZE / 2, back.data());
  return back;
}

Result run(SimdPath path, const std::vector<double>& x, const std::vector<double>& window,
           const std::vector<double>& gain, const std::vector<double>& synthesis_window) {
  auto t = std::make_unique<RealTransform>(path);
  Result r{std::vector<double>(BINS), std::vector<double>(BINS), std::vector<double>(BINS), {}};
  t->forward(x.data(), x.data() + SIZE / 2, window.data(), r.re.data(), r.im.data(), r.magnitude.data());
  r.back = inverse_from_zero(*t, r.re, r.im, gain, synthesis_window);
  return r;
}

TEST(RealTransformTest, MatchesADirectTransformAndInvertsOnEverySet) {
  const std::vector<double> x = test_frame();
  const std::vector<double> ones(SIZE, 1.0);
  std::vector<long double> dft_re(BINS), dft_im(BINS);
  long double largest = 0.0L;
  for (std::size_t k = 0; k < BINS; ++k) {
    long double sum_re = 0.0L, sum_im = 0.0L;
    for (std::size_t n = 0; n < SIZE; ++n) {
      const long double angle = -2.0L * LONG_PI * static_cast<long double>((k * n) % SIZE) / SIZE;
      sum_re += x[n] * std::cos(angle);
      sum_im += x[n] * std::sin(angle);
    }
    dft_re[k] = sum_re;
    dft_im[k] = sum_im;
    largest = std::fmax(largest, std::hypot(sum_re, sum_im));
  }
  for (const SimdPath path : SIMD_SETS) {
    if (!simd_path_available(path)) continue;
    SCOPED_TRACE(static_cast<int>(path));
    const Result r = run(path, x, ones, ones, ones);
    long double worst = 0.0L;
    for (std::size_t k = 0; k < BINS; ++k) {
      worst = std::fmax(worst, std::hypot(dft_re[k] - r.re[k], dft_im[k] - r.im[k]));
      EXPECT_NEAR(r.magnitude[k], std::hypot(r.re[k], r.im[k]), 1e-13) << "bin " << k;
    }
    EXPECT_EQ(r.im[0], 0.0);
    EXPECT_EQ(r.im[BINS - 1], 0.0);
    EXPECT_LT(static_cast<double>(worst / largest), 1e-14);
    for (std::size_t n = 0; n < SIZE; ++n) {
      EXPECT_NEAR(r.back[n], x[n], 1e-14) << "sample " << n;
    }
  }
}

// The window on the way in is the signal multiplied by it first, the gains
// the spectrum multiplied by them, the window on the way out the samples
// multiplied by it before the division by SIZE, the halves of the frame
// wherever they stand, the overlap-add the tail plus the frame's first half,
// bit for bit; the imaginary parts of bins 0 and SIZE/2 are not read; and
// every set gives the baseline's doubles.
TEST(RealTransformTest, WindowsAndGainsAreAppliedExactlyAndEverySetAgrees) {
  const std::vector<double> x = test_frame();
  const std::vector<double> ones(SIZE, 1.0);
  const std::vector<double> window = test_weights(SIZE, 0.01);
  const std::vector<double> gain = test_weights(BINS, 0.03);
  const std::vector<double> synthesis_window = test_weights(SIZE, 0.05);
  const Result baseline = run(SimdPath::baseline, x, window, gain, synthesis_window);
  for (const SimdPath path : SIMD_SETS) {
    if (!simd_path_available(path)) continue;
    SCOPED_TRACE(static_cast<int>(path));
    const Result r = run(path, x, window, gain, synthesis_window);
    EXPECT_TRUE(same_bits(r.re, baseline.re) && same_bits(r.im, baseline.im) &&
                same_bits(r.magnitude, baseline.magnitude) && same_bits(r.back, baseline.back));

    std::vector<double> windowed = x;
    for (std::size_t n = 0; n < SIZE; ++n) windowed[n] *= window[n];
    const Result apart = run(path, windowed, ones, ones, ones);
    EXPECT_TRUE(same_bits(apart.re, r.re) && same_bits(apart.im, r.im));

    auto t = std::make_unique<RealTransform>(path);
    const std::vector<double> first(x.begin(), x.begin() + SIZE / 2), second(x.begin() + SIZE / 2, x.end());
    std::vector<double> re(BINS), im(BINS), magnitude(BINS);
    t->forward(first.data(), second.data(), window.data(), re.data(), im.data(), magnitude.data());
    EXPECT_TRUE(same_bits(re, r.re) && same_bits(im, r.im) && same_bits(magnitude, r.magnitude));

    for (std::size_t k = 0; k < BINS; ++k) {
      re[k] *= gain[k];
      im[k] *= gain[k];
    }
    im[0] = 5.0;
    im[BINS - 1] = -7.0;
    std::vector<double> back = inverse_from_zero(*t, re, im, ones, ones);
    for (std::size_t n = 0; n < SIZE; ++n) {
      back[n] = back[n] * static_cast<double>(SIZE) * synthesis_window[n] / static_cast<double>(SIZE);
    }
    EXPECT_TRUE(same_bits(back, r.back));

    // A tail of no simple structure: out is it plus the first half, the new
    // tail the second half as from a zero tail.
    std::vector<double> tail = test_weights(SIZE / 2, 0.07), out(SIZE / 2);
    const std::vector<double> old_tail = tail;
    t->inverse(r.re.data(), r.im.data(), gain.data(), synthesis_window.data(), tail.data(), out.data());
    for (std::size_t n = 0; n < SIZE / 2; ++n) {
      EXPECT_EQ(out[n], old_tail[n] + r.back[n]) << "sample " << n;
      EXPECT_EQ(tail[n], r.back[SIZE / 2 + n]) << "sample " << SIZE / 2 + n;
    }
  }
}

}  // namespace
}  // namespace zp
