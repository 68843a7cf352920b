// The origin rule a program runs between zero-phase analysis and synthesis:
// a small value fixed at start-up, the adjacent-lag rule or the pitch rule
// with its half-open lag range. It holds no state and applies nothing itself:
// each engine formulation applies it to its own zero-phase signal. The
// adjacent rule is the one the library, the zerophase tool and the plugins
// call lag1; capi/zerophase.cpp maps their names to these.
#pragma once

#include <cstdint>

namespace zp {

struct OriginRule {
  enum class Kind { adjacent, pitch };

  Kind kind = Kind::adjacent;
  std::int32_t lag_begin = 0;  // pitch only: first lag searched
  std::int32_t lag_end = 0;    // pitch only: first lag not searched

  static constexpr OriginRule adjacent() { return {Kind::adjacent, 0, 0}; }
  static constexpr OriginRule pitch(std::int32_t begin, std::int32_t end) {
    return {Kind::pitch, begin, end};
  }
};

// The programs' pitch ranges, which every program and test takes from here:
// offline, from the input's sample rate in Hz, the periods of 300 Hz up to
// 100 Hz (excluded) in samples; live at 16 kHz, the same range fixed.
inline constexpr std::int32_t PITCH_LAG_BEGIN_DIVISOR = 300;
inline constexpr std::int32_t PITCH_LAG_END_DIVISOR = 100;
constexpr OriginRule offline_pitch_rule(std::int32_t sample_rate) {
  return OriginRule::pitch(sample_rate / PITCH_LAG_BEGIN_DIVISOR, sample_rate / PITCH_LAG_END_DIVISOR);
}
inline constexpr OriginRule LIVE_PITCH_RULE = OriginRule::pitch(53, 160);

}  // namespace zp
