// Builds ENGINE_TABLES at compile time. Every cosine and sine comes from a
// Taylor series in double-double arithmetic (about 106 bits) after an exact
// reduction to |r| <= pi/4, then one rounding to double: correctly rounded
// except in cases too close to a rounding boundary to matter here. The
// library's cos is not used, since its last bit differs between platforms.
#include "spectral/engine_tables.h"

#include <cstddef>
#include <limits>

namespace zp {
namespace {

// A value hi + lo with |lo| <= half an ulp of hi.
struct DoubleDouble {
  double hi = 0.0;
  double lo = 0.0;
};

constexpr DoubleDouble two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

constexpr DoubleDouble quick_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's exact product, without fused multiply-add.
constexpr DoubleDouble two_product(double a, double b) {
  constexpr double SPLITTER = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ta = SPLITTER * a;
  const double a_hi = ta - (ta - a);
  const double a_lo = a - a_hi;
  const double tb = SPLITTER * b;
  const double b_hi = tb - (tb - b);
  const double b_lo = b - b_hi;
  return {p, ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}

constexpr DoubleDouble add(DoubleDouble a, DoubleDouble b) {
  DoubleDouble s = two_sum(a.hi, b.hi);
  const DoubleDouble t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return quick_two_sum(s.hi, s.lo);
}

constexpr DoubleDouble negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

constexpr DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
  DoubleDouble p = two_product(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quick_two_sum(p.hi, p.lo);
}

constexpr DoubleDouble divide(DoubleDouble a, double b) {
  const double q1 = a.hi / b;
  const DoubleDouble r1 = add(a, negate(two_product(q1, b)));
  const double q2 = r1.hi / b;
  const DoubleDouble r2 = add(r1, negate(two_product(q2, b)));
  const double q3 = r2.hi / b;
  return add(quick_two_sum(q1, q2), {q3, 0.0});
}

// pi/2 as three doubles: 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54,
// -0x1.f1976b7ed8fbcp-110.
constexpr double HALF_PI_HI = 1.5707963267948966;
constexpr double HALF_PI_MID = 6.123233995736766e-17;
constexpr double HALF_PI_LO = -1.4973849048591698e-33;

// 1/n! for n = 0..28 in double-double, for the Taylor series below.
constexpr std::array<DoubleDouble, 29> inverse_factorials() {
  std::array<DoubleDouble, 29> f{};
  f[0] = {1.0, 0.0};
  for (std::size_t n = 1; n < f.size(); ++n) f[n] = divide(f[n - 1], static_cast<double>(n));
  return f;
}
constexpr std::array<DoubleDouble, 29> INVERSE_FACTORIALS = inverse_factorials();

// cos and sin of r for |r| <= pi/4 (a little beyond is fine), by Horner's
// rule; the last terms, r^28/28! and r^27/27!, are below 2^-107.
struct CosSin {
  DoubleDouble c;
  DoubleDouble s;
};

constexpr DoubleDouble cos_small(DoubleDouble r2) {
  DoubleDouble sum = INVERSE_FACTORIALS[28];
  for (int n = 26; n >= 0; n -= 2) {
    const DoubleDouble term = INVERSE_FACTORIALS[static_cast<std::size_t>(n)];
    sum = add(negate(multiply(sum, r2)), term);
  }
  return sum;  // signs alternate: 1 - r^2/2! + r^4/4! ...
}

constexpr DoubleDouble sin_small(DoubleDouble r, DoubleDouble r2) {
  DoubleDouble sum = INVERSE_FACTORIALS[27];
  for (int n = 25; n >= 1; n -= 2) {
    const DoubleDouble term = INVERSE_FACTORIALS[static_cast<std::size_t>(n)];
    sum = add(negate(multiply(sum, r2)), term);
  }
  return multiply(sum, r);
}

constexpr CosSin cos_sin_small(DoubleDouble r) {
  const DoubleDouble r2 = multiply(r, r);
  return {cos_small(r2), sin_small(r, r2)};
}

// Rotates (cos r, sin r) by quadrant q * pi/2 and returns the cosine.
constexpr DoubleDouble cos_in_quadrant(const CosSin& cs, std::int64_t q) {
  switch (((q % 4) + 4) % 4) {
    case 0:
      return cs.c;
    case 1:
      return negate(cs.s);
    case 2:
      return negate(cs.c);
    default:
      return cs.s;
  }
}

constexpr double absolute(double x) { return x < 0.0 ? -x : x; }

constexpr double cos_of_double(double angle) {
  if (!(absolute(angle) <= 1e9)) return std::numeric_limits<double>::quiet_NaN();
  const double a = absolute(angle);  // cos is even
  // Nearest multiple of pi/2, then r = a - q pi/2 with pi/2 in three parts;
  // q pi/2's first two parts are exact products.
  const auto q = static_cast<std::int64_t>(a / HALF_PI_HI + 0.5);
  const auto qd = static_cast<double>(q);
  DoubleDouble r{a, 0.0};
  r = add(r, negate(two_product(qd, HALF_PI_HI)));
  r = add(r, negate(two_product(qd, HALF_PI_MID)));
  r = add(r, {-qd * HALF_PI_LO, 0.0});
  const DoubleDouble r2 = multiply(r, r);
  const bool odd_quadrant = (q % 2) != 0;
  const CosSin cs = odd_quadrant ? CosSin{{}, sin_small(r, r2)} : CosSin{cos_small(r2), {}};
  return cos_in_quadrant(cs, q).hi;
}

// cos and sin of 2 pi j / 512 from the exact angle: j / 128 quarter turns.
constexpr CosSin cos_sin_of_512th(int j) {
  const int quadrant = j / 128;
  const int rest = j % 128;
  const bool upper = rest > 64;  // past pi/4: use the complement
  const double steps = upper ? 128.0 - rest : rest;
  const DoubleDouble r = divide(multiply({HALF_PI_HI, HALF_PI_MID}, {steps, 0.0}), 128.0);
  CosSin cs = cos_sin_small(r);
  if (upper) cs = {cs.s, cs.c};
  return {cos_in_quadrant(cs, quadrant), cos_in_quadrant(cs, quadrant - 1)};
}

constexpr std::array<double, FRAME_SIZE> window_cos(double denominator) {
  std::array<double, FRAME_SIZE> c{};
  for (std::size_t o = 0; o < c.size(); ++o) {
    c[o] = cos_of_double(static_cast<double>(o) * TWO_PI / denominator);
  }
  return c;
}

constexpr std::array<double, FRAME_SIZE> window_weights(const std::array<double, FRAME_SIZE>& c) {
  std::array<double, FRAME_SIZE> h{};
  for (std::size_t o = 0; o < h.size(); ++o) h[o] = (1.0 - c[o]) * 0.5;
  return h;
}

struct Twiddles {
  std::array<double, FRAME_SIZE + 1> c{};
  std::array<double, FRAME_SIZE + 1> s{};
};

constexpr Twiddles twiddles() {
  Twiddles t;
  for (int j = 0; j <= FRAME_SIZE; ++j) {
    const CosSin cs = cos_sin_of_512th(j);
    t.c[static_cast<std::size_t>(j)] = cs.c.hi + 0.0;  // + 0.0: no negative zeros
    t.s[static_cast<std::size_t>(j)] = cs.s.hi + 0.0;
  }
  return t;
}

constexpr std::array<double, PADDED_BIN_COUNT> adjacent_weights() {
  std::array<double, PADDED_BIN_COUNT> w{};
  for (int k = 1; k < FRAME_SIZE / 2; ++k) {
    // 1 - cos in double-double, so small angles keep their precision.
    const DoubleDouble one_minus = add({1.0, 0.0}, negate(cos_sin_of_512th(k).c));
    w[static_cast<std::size_t>(k)] = 2.0 * one_minus.hi;
  }
  w[FRAME_SIZE / 2] = 2.0;
  return w;
}

constexpr std::array<double, SLOT_COUNT> lag_cosines() {
  std::array<double, SLOT_COUNT> c{};
  for (std::size_t lag = 0; lag < c.size(); ++lag) {
    c[lag] = cos_of_double(static_cast<double>(lag) * TWO_PI / COMPENSATION_DENOMINATOR);
  }
  return c;
}

// Each piece is its own constant evaluation, which keeps every one within
// the compilers' limits on the steps of one evaluation.
constexpr std::array<double, FRAME_SIZE> WINDOW_COS_511 = window_cos(511.0);
constexpr std::array<double, FRAME_SIZE> WINDOW_COS_512 = window_cos(512.0);
constexpr Twiddles TWIDDLES = twiddles();
constexpr std::array<double, PADDED_BIN_COUNT> ADJACENT_WEIGHTS = adjacent_weights();
constexpr std::array<double, SLOT_COUNT> LAG_COSINES = lag_cosines();

constexpr EngineTables build_tables() {
  EngineTables t;
  t.window_cos_511 = WINDOW_COS_511;
  t.window_cos_512 = WINDOW_COS_512;
  t.window_511 = window_weights(WINDOW_COS_511);
  t.window_512 = window_weights(WINDOW_COS_512);
  t.cos512 = TWIDDLES.c;
  t.sin512 = TWIDDLES.s;
  for (std::size_t r = 1; r <= 3; ++r) {
    for (std::size_t p = 0; p < 64; ++p) {
      t.stage_cos[r - 1][p] = TWIDDLES.c[2 * r * p];
      t.stage_sin[r - 1][p] = TWIDDLES.s[2 * r * p];
    }
  }
  t.adjacent_weight = ADJACENT_WEIGHTS;
  t.lag_cos = LAG_COSINES;
  for (std::size_t lag = 0; lag < t.lag_cos.size(); ++lag) {
    const double s = 1.0 + t.lag_cos[lag];
    t.compensation[lag] = (s != 0.0) ? 1.0 / s : 0.0;
  }
  return t;
}

}  // namespace

extern constexpr EngineTables ENGINE_TABLES = build_tables();

double portable_cos(double angle) { return cos_of_double(angle); }

std::array<double, FRAME_SIZE> portable_window(std::int32_t window_denominator) {
  if (window_denominator == 511) return ENGINE_TABLES.window_511;
  if (window_denominator == 512) return ENGINE_TABLES.window_512;
  return window_weights(window_cos(static_cast<double>(window_denominator)));
}

}  // namespace zp
