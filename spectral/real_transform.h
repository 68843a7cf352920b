// The long suppressor frame's transform: a real discrete Fourier transform of
// a power-of-two size up to REAL_TRANSFORM_MAX_SIZE, forward to bins
// 0..size/2 and back, as one complex transform of half the size. Its twiddles
// come from portable_cos when it is made, so every platform holds the same
// bits; it allocates nothing after that.
//   RealTransform t(2048); t.forward(x, re, im); ...; t.inverse(re, im, x);
#pragma once

#include <array>
#include <cstddef>

namespace zp {

inline constexpr std::size_t REAL_TRANSFORM_MAX_SIZE = 2048;

class RealTransform {
 public:
  // size: a power of two, 4..REAL_TRANSFORM_MAX_SIZE.
  explicit RealTransform(std::size_t size);

  std::size_t size() const { return size_; }

  // x[0..size-1] to X[k] = sum x[n] e^(-2 pi i k n / size), k = 0..size/2
  // (re and im hold size/2 + 1 values; im[0] and im[size/2] are 0).
  void forward(const double* x, double* re, double* im);

  // The inverse of forward times size: bins 0..size/2 of a real signal's
  // spectrum (im[0] and im[size/2] are taken as 0) to x[0..size-1].
  void inverse(const double* re, const double* im, double* x);

 private:
  static constexpr std::size_t MAX_HALF = REAL_TRANSFORM_MAX_SIZE / 2;

  // The half-size complex transform in place, sign -1 (forward) or +1.
  void complex_transform(double sign);

  std::size_t size_;
  std::size_t half_;
  // cos and sin of 2 pi j / size, j = 0..size/2.
  std::array<double, MAX_HALF + 1> cos_{};
  std::array<double, MAX_HALF + 1> sin_{};
  // The butterflies' twiddles span by span, each span's in a row of its own:
  // cos and sin of 2 pi j / span for j < span / 2 at [span / 2 - 1 + j].
  std::array<double, MAX_HALF> span_cos_{};
  std::array<double, MAX_HALF> span_sin_{};
  std::array<std::size_t, MAX_HALF> reversed_{};  // bit reversal of 0..half-1
  std::array<double, MAX_HALF> work_re_{};
  std::array<double, MAX_HALF> work_im_{};
};

}  // namespace zp
