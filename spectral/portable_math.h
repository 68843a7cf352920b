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

// The same factor from a table, for the per-bin loop: 64 steps an octave
// from 2^-24 to 2^6, each holding the factor at its middle (within 0.6%, so
// within 0.05 dB of gain), the end steps beyond. The step is the top bits
// of v's exponent and mantissa, so no library call.
class FactorTable {
 public:
  static constexpr int FIRST_OCTAVE = -24;
  static constexpr int LAST_OCTAVE = 6;
  static constexpr int STEP_BITS = 6;
  static constexpr int STEPS = 1 << STEP_BITS;  // an octave
  static constexpr std::size_t SIZE = static_cast<std::size_t>((LAST_OCTAVE - FIRST_OCTAVE) * STEPS);

  // The one table, built on first use and only read afterwards.
  static const FactorTable& get();

  // The step of v > 0 is its bits shifted right by INDEX_SHIFT (exponent and
  // the mantissa's top STEP_BITS bits) less INDEX_FIRST, held to 0..SIZE - 1.
  static constexpr int INDEX_SHIFT = 52 - STEP_BITS;
  static constexpr std::int64_t INDEX_FIRST = static_cast<std::int64_t>(1023 + FIRST_OCTAVE) << STEP_BITS;

  // The step that holds v.
  static std::size_t index(double v) {
    constexpr std::int64_t LAST = static_cast<std::int64_t>(SIZE) - 1;
    std::int64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);  // v > 0: the sign bit is clear
    std::int64_t i = (bits >> INDEX_SHIFT) - INDEX_FIRST;
    i = i < 0 ? 0 : i;
    i = i > LAST ? LAST : i;
    return static_cast<std::size_t>(i);
  }

  // The factor of each step, SIZE of them.
  const double* values() const { return values_.data(); }

  double operator()(double v) const { return values_[index(v)]; }

 private:
  FactorTable();
  std::array<double, SIZE> values_{};
};

}  // namespace zp
