// The noise shape, and the shaped rule's per-bin steps through the noise
// kernels.
#include "spectral/noise_shaping.h"

#include <algorithm>
#include <cstddef>

#include "spectral/kernel_dispatch.h"

namespace zp {

// The mean, rounded, may exceed every bin of a flat noise by an ulp; held at
// most at the loudest bin, a flat noise stays exactly itself.
void whitening_shape(const BinArray& noise, BinArray& shape) {
  const double loudest = *std::max_element(noise.begin(), noise.end());
  const double mean = sum_in_order(noise) / BIN_COUNT;
  const double hold = mean < loudest ? mean : loudest;
  for (std::size_t k = 0; k < BIN_COUNT; ++k) shape[k] = noise[k] < hold ? hold : noise[k];
}

NoiseShaper::NoiseShaper(std::int32_t sample_rate, SimdPath path)
    : estimate_(sample_rate, path), kernels_(&noise_kernels_for(path)) {
  reset();
}

void NoiseShaper::reset() {
  estimate_.reset();
  take_shape();
}

void NoiseShaper::update(const double* magnitude) {
  if (estimate_.update(magnitude)) take_shape();
}

void NoiseShaper::take_shape() {
  whitening_shape(estimate_.noise(), shape_);
  for (std::size_t k = 0; k < BIN_COUNT; ++k) inverse_shape_[k] = 1.0 / shape_[k];
}

void NoiseShaper::whiten(const double* magnitude, double* whitened) {
  update(magnitude);
  kernels_->scale_bins(magnitude, inverse_shape_.data(), whitened);
}

void NoiseShaper::reshape(const double* magnitude, double delta, double* out) const {
  kernels_->shift_bins(magnitude, delta, shape_.data(), out);
}

void NoiseShapingSwitch::set(bool on, std::int32_t sample_rate) {
  if (!on) {
    shaper_.reset();
  } else if (!shaper_ || sample_rate_ != sample_rate) {
    shaper_.emplace(sample_rate, path_);
    sample_rate_ = sample_rate;
  }
}

}  // namespace zp
