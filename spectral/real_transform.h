// The long suppressor frame's transform: the real discrete Fourier transform
// of REAL_TRANSFORM_SIZE samples, forward to bins 0..SIZE/2 and back, with
// the frame's windows and the bins' gains applied on the way and the frames
// overlap-added on the way back. Its twiddles
// come from portable_cos when it is made, so every platform holds the same
// bits; its vector loops are the real transform kernels
// (real_transform_kernel.h). It allocates nothing after it is made.
//   RealTransform t; t.forward(x, x + SIZE / 2, window, re, im, magnitude);
//   ...; t.inverse(re, im, gain, window, tail, out);
#pragma once

#include <cstddef>

#include "spectral/real_transform_kernel.h"
#include "spectral/simd_path.h"

namespace zp {

class RealTransform {
 public:
  static constexpr std::size_t SIZE = REAL_TRANSFORM_SIZE;
  static constexpr std::size_t BINS = SIZE / 2 + 1;

  // path: the kernels' instruction set.
  explicit RealTransform(SimdPath path = SimdPath::automatic);

  // X[k] = sum x[n] window[n] e^(-2 pi i k n / SIZE), k = 0..SIZE/2, into re
  // and im (im[0] and im[SIZE/2] are 0), and |X[k]| into magnitude, each of
  // BINS values; the frame x in two halves of SIZE/2, first and second.
  void forward(const double* first, const double* second, const double* window, double* re, double* im,
               double* magnitude) {
    kernels_->forward(tables_, work_, first, second, window, re, im, magnitude);
  }

  // The inverse of forward on the spectrum X[k] gain[k] (im[0] and
  // im[SIZE/2] taken as 0), each sample n times window[n] (before the
  // division by SIZE), overlap-added: out[n] = tail[n] + x[n] for n < SIZE/2,
  // then tail[n] = x[SIZE/2 + n]. out and tail hold SIZE/2 each, apart.
  void inverse(const double* re, const double* im, const double* gain, const double* window, double* tail,
               double* out) {
    kernels_->inverse(tables_, work_, re, im, gain, window, tail, out);
  }

 private:
  const RealTransformKernels* kernels_;
  RealTransformTables tables_;
  RealTransformWork work_;
};

}  // namespace zp
