// The transform the quality benchmark's signals and scores share: an in-place
// radix-2 complex FFT in double precision, planned once per size. A measuring
// tool only. Typical usage: Fft f(n); f.transform(bins, false); ...; f.transform(bins, true);
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace zpq {

class Fft {
 public:
  // A transform of n points (a power of two).
  explicit Fft(std::size_t n);
  // Transforms a (n points) in place; inverse: the conjugate transform
  // without the 1/n.
  void transform(std::vector<std::complex<double>>& a, bool inverse) const;
  std::size_t size() const { return n_; }

 private:
  std::size_t n_;
  std::vector<double> cos_;  // cos(2 pi k / n), k < n / 2
  std::vector<double> sin_;
};

// The same, planned for this one call.
void fft(std::vector<std::complex<double>>& a, bool inverse);

// The smallest power of two >= n.
std::size_t fft_size(std::size_t n);

}  // namespace zpq
