// The origin rule a program runs between zero-phase analysis and synthesis:
// a small value fixed at start-up, the adjacent-lag rule or the pitch rule
// with its half-open lag range. It holds no state and applies nothing itself:
// each engine formulation applies it to its own zero-phase signal.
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

}  // namespace zp
