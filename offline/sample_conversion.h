// The offline programs' output conversion: the frame processor's double
// times 32767, saturated to 16 bits (frame/sample_conversion.h).
#pragma once

#include <cstdint>

#include "frame/sample_conversion.h"

namespace zp {

inline constexpr double OUTPUT_FACTOR = 32767.0;

inline std::int16_t to_output_sample(double y) { return saturate_to_int16(y * OUTPUT_FACTOR); }

}  // namespace zp
