// One frame of the estimate: the count of frames and sub-windows and the
// ring's position; the per-bin steps are the denoise kernels'.
#include "spectral/minimum_noise_estimate.h"

#include <algorithm>
#include <cstddef>

#include "spectral/kernel_dispatch.h"
#include "spectral/portable_math.h"

namespace zp {

MinimumNoiseEstimate::MinimumNoiseEstimate(std::int32_t sample_rate, SimdPath path)
    : kernels_(&denoise_kernels_for(path)),
      subwindow_frames_(std::max<std::int32_t>(
          1, static_cast<std::int32_t>(MINIMUM_SUBWINDOW_SECONDS * sample_rate / HOP_SIZE + 0.5))),
      smoothing_(portable_exp(-1.0 / MINIMUM_SMOOTHING_FRAMES)) {
  reset();
}

void MinimumNoiseEstimate::reset() {
  bins_.smoothed.fill(0.0);
  bins_.subwindow_minimum.fill(MINIMUM_UNSET);
  bins_.subwindow_maximum.fill(0.0);
  for (PowerBins& m : bins_.past_minimum) m.fill(MINIMUM_UNSET);
  bins_.past_window_minimum.fill(MINIMUM_UNSET);
  bins_.noise.fill(MINIMUM_POWER_FLOOR);
  frames_in_subwindow_ = 0;
  frames_seen_ = 0;
  past_position_ = 0;
  started_ = false;
}

void MinimumNoiseEstimate::update(const MirroredPowerBins& power) {
  // Over the first sub-window the noise rises from zero to the biased
  // minimum: the minimum of a few frames may be speech's own.
  if (frames_seen_ < subwindow_frames_) ++frames_seen_;
  const double bias = MINIMUM_BIAS * frames_seen_ / subwindow_frames_;
  kernels_->track_minimum(bins_, power, !started_, smoothing_, bias);
  started_ = true;
  if (++frames_in_subwindow_ == subwindow_frames_) {
    frames_in_subwindow_ = 0;
    kernels_->end_subwindow(bins_, static_cast<std::size_t>(past_position_));
    past_position_ = (past_position_ + 1) % (MINIMUM_SUBWINDOWS - 1);
  }
}

}  // namespace zp
