// The long suppressor frame's transform: the real discrete Fourier transform
// of REAL_TRANSFORM_SIZE samples, forward to bins 0..SIZE/2 and back, with
// the frame's windows and the bins' gains applied on the way. Its twiddles
// come from portable_cos when it is made, so every platform holds the same
// bits; its vector loops are the real transform kernels
// (real_transform_kernel.h). It allocates nothing after it is made.
//   RealTransform t; t.forward(x, window, re, im, magnitude); ...;
//   t.inverse(re, im, gain, window, x);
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
  // BINS values.
  void forward(const double* x, const double* window, double* re, double* im, double* magnitude) {
    kernels_->forward(tables_, work_, x, window, re, im, magnitude);
  }

  // The inverse of forward times SIZE, on the spectrum X[k] gain[k]
  // (im[0] and im[SIZE/2] taken as 0), each sample n then times window[n]:
  // x[0..SIZE-1].
  void inverse(const double* re, const double* im, const double* gain, const double* window, double* x) {
    kernels_->inverse(tables_, work_, re, im, gain, window, x);
  }

 private:
  const RealTransformKernels* kernels_;
  RealTransformTables tables_;
  RealTransformWork work_;
};

}  // namespace zp
