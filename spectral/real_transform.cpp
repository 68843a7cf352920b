// Radix-2 decimation in time on the packed signal z[n] = x[2n] + i x[2n+1],
// then the split into the even and odd samples' spectra E and O:
// X[k] = E[k] + W^k O[k], W = e^(-2 pi i / size); back the same way.
#include "spectral/real_transform.h"

#include <cstring>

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
  for (std::size_t span = 2; span <= half_; span *= 2) {
    const std::size_t stride = size_ / span;
    const std::size_t middle = span / 2;
    for (std::size_t j = 0; j < middle; ++j) {
      span_cos_[middle - 1 + j] = cos_[j * stride];
      span_sin_[middle - 1 + j] = sin_[j * stride];
    }
  }
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < half_) ++bits;
  for (std::size_t n = 0; n < half_; ++n) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) r |= ((n >> b) & 1U) << (bits - 1 - b);
    reversed_[n] = r;
  }
}

namespace {

// Two doubles, for the butterflies two steps at a time: the same operations
// lane by lane as one step alone, so the same bits.
typedef double Pair __attribute__((vector_size(16)));

Pair load(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

void RealTransform::complex_transform(double sign) {
  // Butterflies of span 2, 4, ..., half on the bit-reversed order, with the
  // twiddle W_span^j of step j read from the span's own row; from span 4 on
  // two steps at a time (a span of 2 has one step).
  const double first_cos = span_cos_[0];
  const double first_sin = sign * span_sin_[0];
  for (std::size_t start = 0; start < half_; start += 2) {
    const double tr = work_re_[start + 1] * first_cos - work_im_[start + 1] * first_sin;
    const double ti = work_re_[start + 1] * first_sin + work_im_[start + 1] * first_cos;
    work_re_[start + 1] = work_re_[start] - tr;
    work_im_[start + 1] = work_im_[start] - ti;
    work_re_[start] = work_re_[start] + tr;
    work_im_[start] = work_im_[start] + ti;
  }
  const Pair signs = {sign, sign};
  for (std::size_t span = 4; span <= half_; span *= 2) {
    const std::size_t middle = span / 2;
    const double* twiddle_cos = span_cos_.data() + (middle - 1);
    const double* twiddle_sin = span_sin_.data() + (middle - 1);
    for (std::size_t start = 0; start < half_; start += span) {
      double* a_re = work_re_.data() + start;
      double* a_im = work_im_.data() + start;
      double* b_re = a_re + middle;
      double* b_im = a_im + middle;
      for (std::size_t j = 0; j < middle; j += 2) {
        const Pair c = load(twiddle_cos + j);
        const Pair s = signs * load(twiddle_sin + j);
        const Pair br = load(b_re + j);
        const Pair bi = load(b_im + j);
        const Pair ar = load(a_re + j);
        const Pair ai = load(a_im + j);
        const Pair tr = br * c - bi * s;
        const Pair ti = br * s + bi * c;
        store(b_re + j, ar - tr);
        store(b_im + j, ai - ti);
        store(a_re + j, ar + tr);
        store(a_im + j, ai + ti);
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
