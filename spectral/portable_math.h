// The exponential and the exponential integral that the suppressor needs,
// written in + - * / and sqrt only (plus exact scaling by powers of two), so
// that every platform, compiler and C library gives the same bits. Owns no
// state.
#pragma once

namespace zp {

// e^x for |x| <= 700, within a few ulps; 0 below -700, and x > 700 is taken
// as 700.
double portable_exp(double x);

// exp(E1(v) / 2) for v > 0, E1 the exponential integral: the factor of the
// log-spectral-amplitude gain. Relative error below 1e-5 (Abramowitz and
// Stegun 5.1.53 and 5.1.56); v is taken as at least 1e-12.
double half_exponential_integral_factor(double v);

}  // namespace zp
