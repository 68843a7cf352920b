// The two rewrites of zero_phase[0]. Because a value at lag 0 alone transforms
// to the same value in every bin, either rule raises or lowers all magnitudes
// of the frame by one amount.
#include <algorithm>
#include <cmath>

#include "spectral/reference/workspace.h"

namespace zp {

void TransformWorkspace::replace_origin_adjacent() { zero_phase[0] = zero_phase[1]; }

void TransformWorkspace::replace_origin_pitch(std::int32_t lag_begin, std::int32_t lag_end) {
  // The search stays inside lags 0..512. An offline range taken from a sample
  // rate of 51,400 Hz or more ends past lag 512; it is cut there, which changes
  // no result, since lag 512 holds 0.0 and only a positive value can win. A
  // negative begin is cut at lag 0.
  const std::int32_t begin = std::max(lag_begin, 0);
  const std::int32_t end = std::min(lag_end, SLOT_COUNT);
  // The zero-phase signal is even: a lag u in 257..511 is read as lag 512 - u,
  // so a lag and its mirror hold the very same double and the strict test
  // below, not the last bit of the arithmetic, picks the smaller one.
  const auto lag_value = [this](std::int32_t u) {
    const std::int32_t slot = (u > FRAME_SIZE / 2 && u < FRAME_SIZE) ? FRAME_SIZE - u : u;
    return zero_phase[static_cast<std::size_t>(slot)];
  };

  double peak_value = 0.0;
  std::int32_t peak_lag = 0;
  for (std::int32_t u = begin; u < end; ++u) {
    // Strict test: among equal largest values the smallest lag wins.
    if (lag_value(u) > peak_value) {
      peak_value = lag_value(u);
      peak_lag = u;
    }
  }
  // The compensation undoes the lag window 1 + cos(2 pi T / 511), the same
  // denominator for every program.
  const double s =
      1.0 + std::cos(static_cast<double>(peak_lag) * TWO_PI / COMPENSATION_DENOMINATOR);
  const double peak_compensation = (s != 0.0) ? 1.0 / s : 0.0;
  // Read afresh: at peak_lag 0 this halves the old zero_phase[0].
  const double estimate = peak_compensation * lag_value(peak_lag);
  // Lag 0 is the largest value of a zero-phase signal, so an estimate above it
  // is no estimate (near lag 255.5 the compensation reaches 52,914): the frame
  // then passes unchanged.
  if (estimate > zero_phase[0]) return;
  zero_phase[0] = estimate;
}

void TransformWorkspace::apply_origin_rule(const OriginRule& rule) {
  switch (rule.kind) {
    case OriginRule::Kind::adjacent:
      replace_origin_adjacent();
      break;
    case OriginRule::Kind::pitch:
      replace_origin_pitch(rule.lag_begin, rule.lag_end);
      break;
  }
}

}  // namespace zp
