// One frame of the estimate: the count of frames and sub-windows and the
// ring's position; the per-bin steps are the denoise kernels'.
#include "spectral/minimum_noise_estimate.h"

#include <algorithm>
#include <cstddef>

#include "spectral/kernel_dispatch.h"
#include "spectral/portable_math.h"

namespace zp {
namespace {

// The frames of `hop` samples nearest to `seconds` at the rate, at least 1.
std::int32_t frames_in(double seconds, std::int32_t sample_rate, std::size_t hop) {
  return std::max<std::int32_t>(
      1, static_cast<std::int32_t>(seconds * sample_rate / static_cast<double>(hop) + 0.5));
}

}  // namespace

template <std::size_t Bins>
MinimumNoiseEstimate<Bins>::MinimumNoiseEstimate(std::int32_t sample_rate, SimdPath path)
    : kernels_(&denoise_kernels_for<Bins>(path)),
      subwindow_frames_(frames_in(MINIMUM_SUBWINDOW_SECONDS, sample_rate, Bins - 1)),
      short_frames_(frames_in(PRESENCE_SUBWINDOW_SECONDS, sample_rate, Bins - 1)),
      smoothing_(portable_exp(-1.0 / MINIMUM_SMOOTHING_FRAMES)) {
  const double frame_seconds = static_cast<double>(Bins - 1) / sample_rate;
  presence_factors_.presence_keep = portable_exp(-frame_seconds / PRESENCE_SECONDS);
  presence_factors_.noise_keep = portable_exp(-frame_seconds / PRESENCE_NOISE_SECONDS);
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
  bins_.short_minimum.fill(MINIMUM_UNSET);
  for (PowerBins<Bins>& m : bins_.short_past) m.fill(MINIMUM_UNSET);
  bins_.short_window_minimum.fill(MINIMUM_UNSET);
  bins_.presence.fill(1.0);
  bins_.tracked.fill(0.0);
  bins_.real.fill(0.0);
  for (std::size_t k = 0; k < Bins; ++k) bins_.real[k] = 1.0;
  bins_.followed.fill(MINIMUM_POWER_FLOOR);
  bins_.noise_peak = 0.0;
  frames_in_short_ = 0;
  short_position_ = 0;
  frames_in_subwindow_ = 0;
  frames_seen_ = 0;
  past_position_ = 0;
  started_ = false;
  risen_ = false;
}

template <std::size_t Bins>
void MinimumNoiseEstimate<Bins>::update(const MirroredPowerBins<Bins>& power) {
  // Over the first sub-windows the noise rises from zero to the biased
  // minimum: the minimum of a few frames may be speech's own.
  const std::int32_t ramp_frames = RAMP_SUBWINDOWS * subwindow_frames_;
  if (frames_seen_ < ramp_frames) ++frames_seen_;
  const double bias = MINIMUM_BIAS * frames_seen_ / ramp_frames;
  kernels_->track_minimum(bins_, power, !started_, smoothing_, bias, presence_factors_);
  started_ = true;
  // The counts fall step by step: the last step reached is the rise. The
  // steps past the first are counted only where the first is reached.
  double rise = 1.0;
  const double needed = RISE_SHARE * bins_.voters;
  if (bins_.rise_counts[0] >= needed) {
    kernels_->count_rise(bins_);
    for (std::size_t j = 0; j < RISE_STEPS; ++j) {
      if (bins_.rise_counts[j] >= needed) rise = RISE_LADDER[j];
    }
  }
  // max(noise, min(tracked, noise)) is the noise itself.
  risen_ = rise != 1.0;
  if (risen_) kernels_->follow_rise(bins_, rise);
  if (++frames_in_short_ == short_frames_) {
    frames_in_short_ = 0;
    kernels_->end_short_subwindow(bins_, static_cast<std::size_t>(short_position_));
    short_position_ = (short_position_ + 1) % (PRESENCE_SUBWINDOWS - 1);
  }
  if (++frames_in_subwindow_ == subwindow_frames_) {
    frames_in_subwindow_ = 0;
    kernels_->end_subwindow(bins_, static_cast<std::size_t>(past_position_));
    past_position_ = (past_position_ + 1) % (MINIMUM_SUBWINDOWS - 1);
  }
}

template class MinimumNoiseEstimate<BIN_COUNT>;
template class MinimumNoiseEstimate<LONG_BIN_COUNT>;

}  // namespace zp
