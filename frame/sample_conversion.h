// Between 16-bit PCM samples and the doubles the frame processor works on,
// for every program and the library. Each caller brings its own output
// factor (32767 offline and in the library, 32768 live); this file only owns
// the scaling in and the saturating conversion out.
#pragma once

#include <cstdint>

namespace zp {

inline constexpr double INPUT_SCALE = 32768.0;  // -32768 becomes exactly -1.0

inline double to_input_sample(std::int16_t s) { return static_cast<double>(s) / INPUT_SCALE; }

// product (y x the caller's output factor) truncated toward zero, held to
// -32768..32767: wrapping would turn a loud sample of one sign into a
// full-scale sample of the other, a click. The comparisons come before the
// integer conversion, which would be undefined out of range; a NaN, which no
// comparison passes, becomes silence.
inline std::int16_t saturate_to_int16(double product) {
  if (product >= 32767.0) return 32767;
  if (product <= -32768.0) return -32768;
  if (!(product == product)) return 0;
  return static_cast<std::int16_t>(product);  // truncates toward zero
}

}  // namespace zp
