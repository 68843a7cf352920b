// The offline programs' two sample conversions between 16-bit PCM and the
// doubles the frame processor works on. No clipping on the way out: a
// product beyond the 16-bit range wraps around.
#pragma once

#include <cstdint>

namespace zp {

inline constexpr double INPUT_SCALE = 32768.0;   // -32768 becomes exactly -1.0
inline constexpr double OUTPUT_FACTOR = 32767.0;

inline double to_input_sample(std::int16_t s) { return static_cast<double>(s) / INPUT_SCALE; }

// y x 32767 truncated toward zero to 64 bits; the low 16 bits, read as signed,
// are the sample (the integer conversion is modular).
inline std::int16_t to_output_sample(double y) {
  return static_cast<std::int16_t>(static_cast<std::int64_t>(y * OUTPUT_FACTOR));
}

}  // namespace zp
