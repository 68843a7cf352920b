// The origin rule a program runs between zero-phase analysis and synthesis:
// a small value fixed at start-up. It selects one of the workspace's two
// rewrites of zero_phase[0]; it holds no state of its own.
#pragma once

#include <cstdint>

#include "spectral/transform_workspace.h"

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

  void apply(TransformWorkspace& workspace) const;
};

}  // namespace zp
