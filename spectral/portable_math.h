// The exponential and the exponential integral that the suppressor needs,
// written in + - * / and sqrt only (plus exact scaling by powers of two), so
// that every platform, compiler and C library gives the same bits. Owns no
// state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zp {

// e^x for |x| <= 700, within a few ulps; 0 below -700, and x > 700 is taken
// as 700.
double portable_exp(double x);

// exp(E1(v) / 2) for v > 0, E1 the exponential integral: the factor of the
// log-spectral-amplitude gain. Relative error below 1e-5 (Abramowitz and
// Stegun 5.1.53 and 5.1.56); v is taken as at least 1e-12.
double half_exponential_integral_factor(double v);

// The same factor from a table, for the per-bin loop: straight lines
// between 16 points an octave from 2^-24 to 2^6 (relative error below 1e-3),
// the end values beyond. The index comes from v's bits, so no library call.
class FactorTable {
 public:
  static constexpr int FIRST_OCTAVE = -24;
  static constexpr int LAST_OCTAVE = 6;
  static constexpr int CELL_BITS = 4;
  static constexpr int CELLS = 1 << CELL_BITS;
  static constexpr std::size_t SIZE = static_cast<std::size_t>((LAST_OCTAVE - FIRST_OCTAVE) * CELLS + 1);

  // The one table, built on first use and only read afterwards.
  static const FactorTable& get();

  double operator()(double v) const {
    constexpr double LOWEST = 0x1p-24;
    constexpr double HIGHEST = 0x1p6;
    constexpr int MANTISSA_BITS = 52;
    constexpr int EXPONENT_BIAS = 1023;
    if (!(v > LOWEST)) return values_[0];
    if (v >= HIGHEST) return values_[SIZE - 1];
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const int octave = static_cast<int>(bits >> MANTISSA_BITS) - EXPONENT_BIAS;
    const std::uint64_t below_cell = (std::uint64_t{1} << (MANTISSA_BITS - CELL_BITS)) - 1;
    const auto cell = static_cast<int>((bits >> (MANTISSA_BITS - CELL_BITS)) & (CELLS - 1));
    // Where v lies in its cell, 0..1: the mantissa bits below the cell's, exactly.
    const double within = static_cast<double>(bits & below_cell) * 0x1p-48;
    const auto i = static_cast<std::size_t>((octave - FIRST_OCTAVE) * CELLS + cell);
    return values_[i] + within * (values_[i + 1] - values_[i]);
  }

 private:
  FactorTable();
  std::array<double, SIZE> values_{};
};

}  // namespace zp
