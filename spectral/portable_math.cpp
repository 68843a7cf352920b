// Range reduction by ln 2 with a Taylor series on the remainder, and the
// two rational fits of the exponential integral on either side of 1.
#include "spectral/portable_math.h"

#include <cmath>

namespace zp {
namespace {

constexpr double LN2_HIGH = 0.693147180369123816490;  // the top 32 bits of ln 2
constexpr double LN2_LOW = 1.90821492927058770002e-10;
constexpr double INVERSE_LN2 = 1.44269504088896338700;

}  // namespace

double portable_exp(double x) {
  if (!(x > -700.0)) return 0.0;  // NaN too
  if (x > 700.0) x = 700.0;
  // n = x / ln 2 rounded to the nearest integer, then r in about +-0.35.
  const double scaled = x * INVERSE_LN2;
  const int n = static_cast<int>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
  const double r = (x - n * LN2_HIGH) - n * LN2_LOW;
  // e^r = sum of r^i / i!, i = 0..13, Horner from the top.
  double sum = 1.0 / 6227020800.0;  // 1/13!
  constexpr double INVERSE_FACTORIALS[13] = {
      1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
      1.0 / 5040.0,      1.0 / 720.0,      1.0 / 120.0,     1.0 / 24.0,     1.0 / 6.0,
      1.0 / 2.0,         1.0,              1.0};
  for (const double c : INVERSE_FACTORIALS) sum = sum * r + c;
  return std::ldexp(sum, n);  // exact
}

double half_exponential_integral_factor(double v) {
  if (!(v > 1e-12)) v = 1e-12;
  if (v <= 1.0) {
    // E1(v) + ln v = a0 + a1 v + ... + a5 v^5, so exp(E1 / 2) = exp(poly / 2) / sqrt(v).
    const double poly =
        -0.57721566 +
        v * (0.99999193 + v * (-0.24991055 + v * (0.05519968 + v * (-0.00976004 + v * 0.00107857))));
    return portable_exp(0.5 * poly) / std::sqrt(v);
  }
  if (v >= 40.0) return 1.0;  // E1 below 1e-19
  // v e^v E1(v) = (v^2 + a1 v + a2) / (v^2 + b1 v + b2).
  const double ratio = (v * (v + 2.334733) + 0.250621) / (v * (v + 3.330657) + 1.681534);
  const double e1 = portable_exp(-v) / v * ratio;
  return portable_exp(0.5 * e1);
}

FactorTable::FactorTable() {
  for (std::size_t i = 0; i < SIZE; ++i) {
    const int octave = FIRST_OCTAVE + static_cast<int>(i) / STEPS;
    const double middle = (static_cast<double>(static_cast<int>(i) % STEPS) + 0.5) / STEPS;
    values_[i] = half_exponential_integral_factor(std::ldexp(1.0 + middle, octave));
  }
}

const FactorTable& FactorTable::get() {
  static const FactorTable table;
  return table;
}

}  // namespace zp
