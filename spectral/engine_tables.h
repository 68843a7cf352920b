// The fast engine's constant tables (window, transform twiddles, the adjacent
// rule's lag weights, the pitch rule's compensation), computed by the compiler
// from a cosine in double-double arithmetic that uses only + - * /, so every
// platform and every compiler holds the same bits. Owns no state that changes:
// ENGINE_TABLES is built at compile time and only read afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "spectral/frame_constants.h"

namespace zp {

// Bins padded to whole vectors of up to eight lanes: bins 257..263 hold zeros.
inline constexpr int PADDED_BIN_COUNT = 264;

struct EngineTables {
  // cos(o * 2pi / M), the angle formed in double as o * TWO_PI / M, for the
  // two windows M = 511 and M = 512, o = 0..511.
  std::array<double, FRAME_SIZE> window_cos_511{};
  std::array<double, FRAME_SIZE> window_cos_512{};
  // What a sample is multiplied by: (1 - cos) * 0.5, that is w(o).
  alignas(64) std::array<double, FRAME_SIZE> window_511{};
  alignas(64) std::array<double, FRAME_SIZE> window_512{};
  // cos and sin of 2 pi j / 512, j = 0..512, from the exact angle.
  alignas(64) std::array<double, FRAME_SIZE + 1> cos512{};
  alignas(64) std::array<double, FRAME_SIZE + 1> sin512{};
  // Twiddles of the first radix-4 stage of the 256-point transform:
  // cos and sin of 2 pi r p / 256 for r = 1, 2, 3 (row r - 1), p = 0..63.
  alignas(64) std::array<std::array<double, 64>, 3> stage_cos{};
  alignas(64) std::array<std::array<double, 64>, 3> stage_sin{};
  // zero_phase[0] - zero_phase[1] = (1/512) sum of |X[k]| * weight[k] over
  // bins 0..256: 2 (1 - cos(2 pi k / 512)) for k = 1..255 (each stands for k
  // and 512 - k), 2 at k = 256, 0 at k = 0 and in the padding.
  alignas(64) std::array<double, PADDED_BIN_COUNT> adjacent_weight{};
  // cos(T * 2pi / 511), the angle formed in double as T * TWO_PI / 511, and
  // the pitch rule's compensation 1 / (1 + cos), T = 0..512.
  std::array<double, SLOT_COUNT> lag_cos{};
  std::array<double, SLOT_COUNT> compensation{};
};

// cos(angle) rounded to the nearest double, for any double angle of size up
// to 1e9 (NaN beyond, and for NaN). Pure arithmetic: the same bits on every
// platform, at compile time and at run time.
double portable_cos(double angle);

// The window w(o) = (1 - cos(o * TWO_PI / M)) * 0.5, o = 0..511, for any
// denominator M, with the cosine above.
std::array<double, FRAME_SIZE> portable_window(std::int32_t window_denominator);

extern const EngineTables ENGINE_TABLES;

}  // namespace zp
