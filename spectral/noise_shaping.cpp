// The noise shape and the shaped rule's per-bin steps. Every loop runs over
// the bins without branches, so that it vectorizes.
#include "spectral/noise_shaping.h"

#include <algorithm>
#include <cstddef>

namespace zp {

namespace {

// The two per-bin steps of every frame, built for AVX2 and for the baseline
// and chosen at run time; the same doubles either way.
ZP_VECTOR_CLONES void scale_bins(const double* magnitude, const double* factor, double* out) {
  for (std::size_t k = 0; k < BIN_COUNT; ++k) out[k] = magnitude[k] * factor[k];
}

ZP_VECTOR_CLONES void shift_bins(const double* magnitude, double delta, const double* shape,
                                 double* out) {
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    const double m = magnitude[k] + delta * shape[k];
    out[k] = m > 0.0 ? m : 0.0;
  }
}

}  // namespace

// The mean, rounded, may exceed every bin of a flat noise by an ulp; held at
// most at the loudest bin, a flat noise stays exactly itself.
void whitening_shape(const BinArray& noise, BinArray& shape) {
  const double loudest = *std::max_element(noise.begin(), noise.end());
  const double mean = sum_in_order(noise) / BIN_COUNT;
  const double hold = mean < loudest ? mean : loudest;
  for (std::size_t k = 0; k < BIN_COUNT; ++k) shape[k] = noise[k] < hold ? hold : noise[k];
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
  scale_bins(magnitude, inverse_shape_.data(), whitened);
}

void NoiseShaper::reshape(const double* magnitude, double delta, double* out) const {
  shift_bins(magnitude, delta, shape_.data(), out);
}

void NoiseShapingSwitch::set(bool on, std::int32_t sample_rate) {
  if (!on) {
    shaper_.reset();
  } else if (!shaper_ || sample_rate_ != sample_rate) {
    shaper_.emplace(sample_rate);
    sample_rate_ = sample_rate;
  }
}

}  // namespace zp
