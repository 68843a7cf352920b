// One frame of the estimate: the count of frames and sub-windows and the
// ring's position; the per-bin steps are the denoise kernels'.
#include "spectral/minimum_noise_estimate.h"

#include <algorithm>
#include <cstddef>

#include "spectral/kernel_dispatch.h"
#include "spectral/portable_math.h"

namespace zp {

template <std::size_t Bins>
MinimumNoiseEstimate<Bins>::MinimumNoiseEstimate(std::int32_t sample_rate, SimdPath path)
    : kernels_(&denoise_kernels_for<Bins>(path)),
      subwindow_frames_(std::max<std::int32_t>(
          1, static_cast<std::int32_t>(MINIMUM_SUBWINDOW_SECONDS * sample_rate /
                                       static_cast<double>(Bins - 1) + 0.5))),
      smoothing_(portable_exp(-1.0 / MINIMUM_SMOOTHING_FRAMES)) {
  reset();
}

template <std::size_t Bins>
void MinimumNoiseEstimate<Bins>::reset() {
  bins_.smoothed.fill(0.0);
  bins_.subwindow_minimum.fill(MINIMUM_UNSET);
  bins_.subwindow_maximum.fill(0.0);
  for (PowerBins<Bins>& m : bins_.past_minimum) m.fill(MINIMUM_UNSET);
  bins_.past_window_minimum.fill(MINIMUM_UNSET);
  bins_.noise.fill(MINIMUM_POWER_FLOOR);
  frames_in_subwindow_ = 0;
  frames_seen_ = 0;
  past_position_ = 0;
  started_ = false;
}

template <std::size_t Bins>
void MinimumNoiseEstimate<Bins>::update(const MirroredPowerBins<Bins>& power) {
  // Over the first sub-windows the noise rises from zero to the biased
  // minimum: the minimum of a few frames may be speech's own.
  const std::int32_t ramp_frames = RAMP_SUBWINDOWS * subwindow_frames_;
  if (frames_seen_ < ramp_frames) ++frames_seen_;
  const double bias = MINIMUM_BIAS * frames_seen_ / ramp_frames;
  kernels_->track_minimum(bins_, power, !started_, smoothing_, bias);
  started_ = true;
  if (++frames_in_subwindow_ == subwindow_frames_) {
    frames_in_subwindow_ = 0;
    kernels_->end_subwindow(bins_, static_cast<std::size_t>(past_position_));
    past_position_ = (past_position_ + 1) % (MINIMUM_SUBWINDOWS - 1);
  }
}

template class MinimumNoiseEstimate<BIN_COUNT>;
template class MinimumNoiseEstimate<LONG_BIN_COUNT>;

}  // namespace zp
