// The fast engine's pitch rule: the new lag-0 value of a frame's zero-phase
// signal from the largest positive value in a half-open lag range, times the
// compensation 1/(1 + cos(2 pi T/511)) from the build-time table. It reads
// the signal and changes nothing; the engine applies the result.
#pragma once

#include <cstdint>

namespace zp {

// zero_phase holds lags 0..256 of an even zero-phase signal: a lag u in
// 257..511 reads as lag 512 - u, lag 512 as 0.0; the range is cut to 0..512.
// Among equal largest values the smallest lag wins; without a positive value
// the lag is 0, which halves zero_phase[0]. An estimate above zero_phase[0]
// (lag 0 is the signal's largest value) is no estimate: zero_phase[0] is
// returned unchanged.
double pitch_origin(const double* zero_phase, std::int32_t lag_begin, std::int32_t lag_end);

}  // namespace zp
