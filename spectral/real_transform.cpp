// Radix-2 decimation in time on the packed signal z[n] = x[2n] + i x[2n+1],
// then the split into the even and odd samples' spectra E and O:
// X[k] = E[k] + W^k O[k], W = e^(-2 pi i / size); back the same way.
#include "spectral/real_transform.h"

#include "spectral/engine_tables.h"
#include "spectral/frame_constants.h"

namespace zp {

RealTransform::RealTransform(std::size_t size) : size_(size), half_(size / 2) {
  for (std::size_t j = 0; j <= half_; ++j) {
    const double angle = static_cast<double>(j) * TWO_PI / static_cast<double>(size_);
    cos_[j] = portable_cos(angle);
    // sin(a) = cos(a - pi/2) = cos(2 pi (j - size/4) / size)
    sin_[j] = portable_cos((static_cast<double>(j) - static_cast<double>(size_ / 4)) * TWO_PI /
                           static_cast<double>(size_));
  }
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < half_) ++bits;
  for (std::size_t n = 0; n < half_; ++n) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) r |= ((n >> b) & 1U) << (bits - 1 - b);
    reversed_[n] = r;
  }
}

void RealTransform::complex_transform(double sign) {
  // Butterflies of span 2, 4, ..., half on the bit-reversed order; the
  // twiddle of step j in a span s is W_s^j = W_size^(j size / s).
  for (std::size_t span = 2; span <= half_; span *= 2) {
    const std::size_t stride = size_ / span;
    const std::size_t middle = span / 2;
    for (std::size_t start = 0; start < half_; start += span) {
      for (std::size_t j = 0; j < middle; ++j) {
        const double c = cos_[j * stride];
        const double s = sign * sin_[j * stride];
        const std::size_t a = start + j;
        const std::size_t b = a + middle;
        const double tr = work_re_[b] * c - work_im_[b] * s;
        const double ti = work_re_[b] * s + work_im_[b] * c;
        work_re_[b] = work_re_[a] - tr;
        work_im_[b] = work_im_[a] - ti;
        work_re_[a] = work_re_[a] + tr;
        work_im_[a] = work_im_[a] + ti;
      }
    }
  }
}

void RealTransform::forward(const double* x, double* re, double* im) {
  for (std::size_t n = 0; n < half_; ++n) {
    work_re_[reversed_[n]] = x[2 * n];
    work_im_[reversed_[n]] = x[2 * n + 1];
  }
  complex_transform(-1.0);
  // E[k] = (Z[k] + conj Z[M-k]) / 2, O[k] = (Z[k] - conj Z[M-k]) / 2i.
  for (std::size_t k = 0; k <= half_; ++k) {
    const std::size_t a = k % half_;
    const std::size_t b = (half_ - k) % half_;
    const double even_re = 0.5 * (work_re_[a] + work_re_[b]);
    const double even_im = 0.5 * (work_im_[a] - work_im_[b]);
    const double odd_re = 0.5 * (work_im_[a] + work_im_[b]);
    const double odd_im = -0.5 * (work_re_[a] - work_re_[b]);
    // W^k = cos - i sin
    re[k] = even_re + (odd_re * cos_[k] + odd_im * sin_[k]);
    im[k] = even_im + (odd_im * cos_[k] - odd_re * sin_[k]);
  }
  im[0] = 0.0;
  im[half_] = 0.0;
}

void RealTransform::inverse(const double* re, const double* im, double* x) {
  // E[k] = (X[k] + conj X[M-k]) / 2, W^k O[k] = (X[k] - conj X[M-k]) / 2,
  // Z[k] = E[k] + i O[k]; the factor 2 of the packing is left in, so that
  // the inverse transform of Z gives size x.
  for (std::size_t k = 0; k < half_; ++k) {
    const std::size_t m = half_ - k;
    const double xr = re[k];
    const double xi = k == 0 ? 0.0 : im[k];
    const double mr = re[m];
    const double mi = m == half_ ? 0.0 : im[m];
    const double even_re = xr + mr;
    const double even_im = xi - mi;
    const double diff_re = xr - mr;
    const double diff_im = xi + mi;
    // O[k] = W^-k (diff) with W^-k = cos + i sin
    const double odd_re = diff_re * cos_[k] - diff_im * sin_[k];
    const double odd_im = diff_re * sin_[k] + diff_im * cos_[k];
    work_re_[reversed_[k]] = even_re - odd_im;
    work_im_[reversed_[k]] = even_im + odd_re;
  }
  complex_transform(1.0);
  for (std::size_t n = 0; n < half_; ++n) {
    x[2 * n] = work_re_[n];
    x[2 * n + 1] = work_im_[n];
  }
}

}  // namespace zp
