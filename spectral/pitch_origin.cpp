// Peak search over the pitch lags with the mirror read and the cut range.
#include "spectral/pitch_origin.h"

#include <algorithm>
#include <cstddef>

#include "spectral/engine_tables.h"

namespace zp {
namespace {

double lag_value(const double* zero_phase, std::int32_t u) {
  if (u <= FRAME_SIZE / 2) return zero_phase[u];
  if (u < FRAME_SIZE) return zero_phase[FRAME_SIZE - u];
  return 0.0;  // lag 512: outside the frame
}

}  // namespace

double pitch_origin(const double* zero_phase, std::int32_t lag_begin, std::int32_t lag_end) {
  const std::int32_t begin = std::max(lag_begin, 0);
  const std::int32_t end = std::min(lag_end, SLOT_COUNT);
  double peak_value = 0.0;
  std::int32_t peak_lag = 0;
  for (std::int32_t u = begin; u < end; ++u) {
    const double value = lag_value(zero_phase, u);
    if (value > peak_value) {  // strict: the smaller lag keeps a tie
      peak_value = value;
      peak_lag = u;
    }
  }
  const double estimate = ENGINE_TABLES.compensation[static_cast<std::size_t>(peak_lag)] *
                          lag_value(zero_phase, peak_lag);
  return estimate > zero_phase[0] ? zero_phase[0] : estimate;
}

}  // namespace zp
