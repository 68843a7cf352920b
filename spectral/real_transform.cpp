// The twiddles, from portable_cos: sin(a) is taken as cos(a - pi/2).
#include "spectral/real_transform.h"

#include "spectral/engine_tables.h"
#include "spectral/frame_constants.h"
#include "spectral/kernel_dispatch.h"

namespace zp {

RealTransform::RealTransform(SimdPath path) : kernels_(&real_transform_kernels_for(path)) {
  const double size = static_cast<double>(SIZE);
  for (std::size_t j = 0; j <= REAL_TRANSFORM_HALF; ++j) {
    tables_.cos[j] = portable_cos(static_cast<double>(j) * TWO_PI / size);
    // sin(2 pi j / size) = cos(2 pi (j - size/4) / size)
    tables_.sin[j] = portable_cos((static_cast<double>(j) - static_cast<double>(SIZE / 4)) * TWO_PI / size);
  }
  for (std::size_t span = 2; span <= REAL_TRANSFORM_HALF; span *= 2) {
    const std::size_t stride = SIZE / span;
    const std::size_t middle = span / 2;
    for (std::size_t j = 0; j < middle; ++j) {
      tables_.span_cos[middle + j] = tables_.cos[j * stride];
      tables_.span_sin[middle + j] = tables_.sin[j * stride];
      tables_.span_minus_sin[middle + j] = -1.0 * tables_.sin[j * stride];
    }
  }
}

}  // namespace zp
