#include "frame/crossfade.h"

#include <algorithm>
#include <cmath>

#include "spectral/engine_tables.h"

namespace zp {
namespace {

constexpr double PI = 3.141592653589793;

}  // namespace

std::int32_t crossfade_length(std::int32_t sample_rate) {
  const auto samples = std::lround(static_cast<double>(sample_rate) * CROSSFADE_MILLISECONDS / 1000.0);
  return static_cast<std::int32_t>(std::max(1L, samples));
}

Crossfade::Crossfade(std::int32_t sample_rate, bool processed)
    : length_(crossfade_length(sample_rate)), position_(processed ? length_ : 0), processed_(processed) {}

double Crossfade::mix(double input, double processed) {
  if (processed_ && position_ < length_) ++position_;
  if (!processed_ && position_ > 0) --position_;
  if (position_ == 0) return input;
  if (position_ == length_) return processed;
  // The processed stream's weight, (1 - cos(pi p / L)) / 2: the weights add
  // to 1, and their slope is 0 at both ends of the fade. A sample that is
  // not finite stays so in the sum.
  const double angle = PI * static_cast<double>(position_) / static_cast<double>(length_);
  const double weight = 0.5 * (1.0 - portable_cos(angle));
  return (1.0 - weight) * input + weight * processed;
}

}  // namespace zp
