// The offline programs' two sample conversions between 16-bit PCM and the
// doubles the frame processor works on. On the way out a product beyond the
// 16-bit range saturates: wrapping would turn a loud sample of one sign into
// a full-scale sample of the other, a click.
#pragma once

#include <cstdint>

namespace zp {

inline constexpr double INPUT_SCALE = 32768.0;   // -32768 becomes exactly -1.0
inline constexpr double OUTPUT_FACTOR = 32767.0;

inline double to_input_sample(std::int16_t s) { return static_cast<double>(s) / INPUT_SCALE; }

// y x 32767 truncated toward zero, held to -32768..32767. The comparisons
// come before the integer conversion, which would be undefined out of range;
// a NaN, which no comparison passes, becomes silence.
inline std::int16_t to_output_sample(double y) {
  const double product = y * OUTPUT_FACTOR;
  if (product >= 32767.0) return 32767;
  if (product <= -32768.0) return -32768;
  if (!(product == product)) return 0;
  return static_cast<std::int16_t>(product);  // truncates toward zero
}

}  // namespace zp
