// The long frame's real transform on vectors of doubles, one table of
// function pointers per instruction set (baseline SSE2, AVX2, AVX-512), all
// built from real_transform_kernel.inc and giving the same doubles bit for
// bit, and the twiddles and working arrays they run on. RealTransform
// (real_transform.h) owns both; kernel_dispatch.h picks the table.
#pragma once

#include <array>
#include <cstddef>

namespace zp {

inline constexpr std::size_t REAL_TRANSFORM_SIZE = 2048;                    // real samples
inline constexpr std::size_t REAL_TRANSFORM_HALF = REAL_TRANSFORM_SIZE / 2;  // complex points
// The arrays' length: the points and room for a vector of eight lanes past
// them.
inline constexpr std::size_t REAL_TRANSFORM_SLOTS = REAL_TRANSFORM_HALF + 264;

struct RealTransformTables {
  // cos and sin of 2 pi j / REAL_TRANSFORM_SIZE, j = 0..REAL_TRANSFORM_HALF.
  alignas(64) std::array<double, REAL_TRANSFORM_SLOTS> cos{};
  alignas(64) std::array<double, REAL_TRANSFORM_SLOTS> sin{};
  // The butterflies' twiddles span by span, each span's in a row of its own:
  // cos, sin and -1 times sin of 2 pi j / span for j < span / 2 at
  // [span / 2 + j], so that the rows of 8 and more start on a vector's
  // boundary.
  alignas(64) std::array<double, REAL_TRANSFORM_HALF> span_cos{};
  alignas(64) std::array<double, REAL_TRANSFORM_HALF> span_sin{};
  alignas(64) std::array<double, REAL_TRANSFORM_HALF> span_minus_sin{};
};

// The complex transform's two ping-pong buffers; slot REAL_TRANSFORM_HALF of
// the first repeats slot 0 after a forward transform, so that the split can
// read point HALF - k as a vector.
struct RealTransformWork {
  alignas(64) std::array<double, REAL_TRANSFORM_SLOTS> re{};
  alignas(64) std::array<double, REAL_TRANSFORM_SLOTS> im{};
  alignas(64) std::array<double, REAL_TRANSFORM_SLOTS> other_re{};
  alignas(64) std::array<double, REAL_TRANSFORM_SLOTS> other_im{};
};

struct RealTransformKernels {
  // X[k], k = 0..HALF, of x[n] window[n], n < SIZE, into re and im (im[0] and
  // im[HALF] 0), and |X[k]| into magnitude[0..HALF]; x[n] is first[n] for
  // n < HALF, second[n - HALF] after.
  void (*forward)(const RealTransformTables& tables, RealTransformWork& work, const double* first,
                  const double* second, const double* window, double* re, double* im, double* magnitude);
  // x[n] = (y[n] window[n]) / SIZE, y SIZE times the inverse of the real
  // signal's spectrum X[k] gain[k], k = 0..HALF (im[0] and im[HALF] taken as
  // 0), overlap-added: out[n] = tail[n] + x[n] for n < HALF, then tail[n] =
  // x[HALF + n]. out and tail do not overlap.
  void (*inverse)(const RealTransformTables& tables, RealTransformWork& work, const double* re,
                  const double* im, const double* gain, const double* window, double* tail, double* out);
};

}  // namespace zp
