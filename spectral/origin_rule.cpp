// The two rewrites of zero_phase[0]. Because a value at lag 0 alone transforms
// to the same value in every bin, either rule raises or lowers all magnitudes
// of the frame by one amount.
#include "spectral/origin_rule.h"

#include <algorithm>
#include <cmath>

namespace zp {

void TransformWorkspace::replace_origin_adjacent() { zero_phase[0] = zero_phase[1]; }

void TransformWorkspace::replace_origin_pitch(std::int32_t lag_begin, std::int32_t lag_end) {
  // The search stays inside the 513 slots of zero_phase (lags 0..512). An
  // offline range taken from a sample rate of 51,400 Hz or more ends past
  // slot 512; it is cut there, which changes no result, since slot 512 holds
  // 0.0 and only a positive value can win. A negative begin is cut at lag 0.
  const std::int32_t begin = std::max(lag_begin, 0);
  const std::int32_t end = std::min(lag_end, SLOT_COUNT);

  double peak_value = 0.0;
  std::int32_t peak_lag = 0;
  for (std::int32_t u = begin; u < end; ++u) {
    // Strict test: among equal largest values the smallest lag wins.
    if (zero_phase[static_cast<std::size_t>(u)] > peak_value) {
      peak_value = zero_phase[static_cast<std::size_t>(u)];
      peak_lag = u;
    }
  }
  // The compensation undoes the lag window 1 + cos(2 pi T / 511), the same
  // denominator for every program.
  const double s = 1.0 + std::cos(static_cast<double>(peak_lag) * TWO_PI / 511.0);
  const double peak_compensation = (s != 0.0) ? 1.0 / s : 0.0;
  // Read afresh: at peak_lag 0 this halves the old zero_phase[0].
  zero_phase[0] = peak_compensation * zero_phase[static_cast<std::size_t>(peak_lag)];
}

void OriginRule::apply(TransformWorkspace& workspace) const {
  switch (kind) {
    case Kind::adjacent:
      workspace.replace_origin_adjacent();
      break;
    case Kind::pitch:
      workspace.replace_origin_pitch(lag_begin, lag_end);
      break;
  }
}

}  // namespace zp
