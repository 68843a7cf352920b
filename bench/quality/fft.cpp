/*
 * Computes complex FFTs in place: the constructor tabulates cosines and sines, then transform
 * reorders the points by bit reversal and merges ever longer sub-transforms with them. One plan
 * serves many calls of its size.
 */
#include "bench/quality/fft.h"

#include <cmath>
#include <utility>

namespace zpq {

Fft::Fft(std::size_t n) : n_(n), cos_(n / 2), sin_(n / 2) {
  constexpr double PI = 3.141592653589793;
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double angle = 2.0 * PI * static_cast<double>(k) / static_cast<double>(n);
    cos_[k] = std::cos(angle);
    sin_[k] = std::sin(angle);
  }
}

// The butterflies in real arithmetic: std::complex's product checks for
// infinities and NaNs on every call.
void Fft::transform(std::vector<std::complex<double>>& a, bool inverse) const {
  const std::size_t n = n_;
  // j counts in bit-reversed order, carrying from the top bit down: for n = 8 it runs 4, 2, 6, 1.
  // Testing i < j swaps each pair once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // The standard lays a complex out as real, then imaginary part.
  double* d = reinterpret_cast<double*>(a.data());
  const double sign = inverse ? 1.0 : -1.0;
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t half = len / 2;
    // One table serves every length: for n = 8, len = 4 takes entries 0 and 2, angles 0 and pi /
    // 2.
    const std::size_t stride = n / len;
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < half; ++k) {
        const double wr = cos_[k * stride];
        const double wi = sign * sin_[k * stride];
        double* u = d + 2 * (i + k);
        double* v = d + 2 * (i + k + half);
        const double vr = v[0] * wr - v[1] * wi;
        const double vi = v[0] * wi + v[1] * wr;
        v[0] = u[0] - vr;
        v[1] = u[1] - vi;
        u[0] += vr;
        u[1] += vi;
      }
    }
  }
}

void fft(std::vector<std::complex<double>>& a, bool inverse) { Fft(a.size()).transform(a, inverse); }

std::size_t fft_size(std::size_t n) {
  std::size_t size = 1;
  while (size < n) size <<= 1;
  return size;
}

}  // namespace zpq
