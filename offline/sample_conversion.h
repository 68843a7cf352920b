// The offline programs' frame processor settings, which the library shares:
// the window's denominator, and the output conversion, the frame processor's
// double times 32767 saturated to 16 bits (frame/sample_conversion.h).
#pragma once

#include <cstdint>

#include "frame/sample_conversion.h"

namespace zp {

inline constexpr std::int32_t OFFLINE_WINDOW_DENOMINATOR = 511;  // the window is 1 - cos(2 pi o / 511)
inline constexpr double OUTPUT_FACTOR = 32767.0;

inline std::int16_t to_output_sample(double y) { return saturate_to_int16(y * OUTPUT_FACTOR); }

}  // namespace zp
