// Minimum statistics, one frame at a time: power per bin, smoothed across
// bins and over frames, its minimum over the last 3 s found through
// sub-window minima (so each frame costs a few operations per bin, not a
// search over the whole window), times a bias factor, square-rooted. The
// step of every frame is a noise kernel (noise_kernel.inc); the sub-windows,
// the publishing and the constants of the window are here.
#include "spectral/noise_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

#include "spectral/kernel_dispatch.h"

namespace zp {

namespace {

constexpr float INFINITE_POWER = std::numeric_limits<float>::infinity();

// Martin's M(D) at the window lengths of his table, in frames; linear in
// between, held at the last entry beyond it.
struct MinimumTableEntry {
  double frames;
  double m;
};
constexpr MinimumTableEntry MINIMUM_TABLE[] = {
    {1, 0.0},     {2, 0.26},    {5, 0.48},   {8, 0.58},    {10, 0.61},
    {15, 0.668},  {20, 0.705},  {30, 0.762}, {40, 0.8},    {60, 0.841},
    {80, 0.865},  {120, 0.89},  {140, 0.9},  {160, 0.91},
};

double table_m(double d) {
  const auto* previous = std::begin(MINIMUM_TABLE);
  for (const MinimumTableEntry& e : MINIMUM_TABLE) {
    if (d <= e.frames) {
      if (e.frames == previous->frames) return e.m;
      const double t = (d - previous->frames) / (e.frames - previous->frames);
      return previous->m + t * (e.m - previous->m);
    }
    previous = &e;
  }
  return previous->m;
}

std::int32_t frames_per_subwindow(std::int32_t sample_rate) {
  // round(rate * seconds / (hop * sub-windows)), at least one frame.
  const double frames = static_cast<double>(sample_rate) * NOISE_WINDOW_SECONDS /
                        static_cast<double>(HOP_SIZE * NOISE_SUBWINDOWS);
  return std::max(1, static_cast<std::int32_t>(frames + 0.5));
}

}  // namespace

NoiseEstimate::NoiseEstimate(std::int32_t sample_rate, SimdPath path)
    : kernels_(&noise_kernels_for(path)),
      subwindow_frames_(frames_per_subwindow(sample_rate)),
      window_frames_(static_cast<float>(subwindow_frames_ * NOISE_SUBWINDOWS)),
      window_m_(static_cast<float>(table_m(static_cast<double>(window_frames_)))) {
  reset();
}

void NoiseEstimate::reset() {
  bins_ = NoiseEstimateBins{};
  bins_.subwindow_minimum.fill(INFINITE_POWER);
  bins_.window_minimum.fill(INFINITE_POWER);
  bins_.noise_power.fill(static_cast<float>(NOISE_FLOOR_ABSOLUTE * NOISE_FLOOR_ABSOLUTE));
  for (EstimateArray& past : past_minimum_) past.fill(INFINITE_POWER);
  noise_.fill(NOISE_FLOOR_ABSOLUTE);
  frames_in_subwindow_ = 0;
  past_position_ = 0;
  completed_subwindows_ = 0;
  started_ = false;
}

bool NoiseEstimate::update(const double* magnitude) {
  kernels_->step_frame(bins_, magnitude, !started_, window_frames_, window_m_);
  started_ = true;
  if (++frames_in_subwindow_ < subwindow_frames_) return false;
  end_subwindow();
  // Published only once the window is full: before, a recording that starts
  // with speech would have its speech taken for the noise.
  if (completed_subwindows_ < NOISE_FIRST_PUBLISHED) ++completed_subwindows_;
  if (completed_subwindows_ < NOISE_FIRST_PUBLISHED) return false;
  publish();
  return true;
}

// A completed sub-window replaces the oldest one kept; the window minimum is
// then found again over the kept ones (once per sub-window, not per frame).
void NoiseEstimate::end_subwindow() {
  past_minimum_[static_cast<std::size_t>(past_position_)] = bins_.subwindow_minimum;
  past_position_ = (past_position_ + 1) % (NOISE_SUBWINDOWS - 1);
  bins_.window_minimum = past_minimum_[0];
  for (std::size_t s = 1; s < past_minimum_.size(); ++s) {
    for (std::size_t k = 0; k < ESTIMATE_BINS; ++k) {
      bins_.window_minimum[k] = std::min(bins_.window_minimum[k], past_minimum_[s][k]);
    }
  }
  // The new sub-window starts from the current frame, so the estimate never
  // jumps up for the lack of a minimum.
  bins_.subwindow_minimum = bins_.biased_power;
  frames_in_subwindow_ = 0;
}

// The noise power as a magnitude at the estimate bins, straight lines in
// between. Once per sub-window only: the minimum moves slowly, and the square
// roots and everything built on the estimate are then done 1/V as often.
void NoiseEstimate::publish() {
  std::array<double, ESTIMATE_BINS> magnitude{};
  for (std::size_t j = 0; j < ESTIMATE_BINS; ++j) {
    magnitude[j] = std::sqrt(static_cast<double>(bins_.noise_power[j]));
  }
  // Straight lines between the estimate bins; i / S is exact.
  for (std::size_t j = 0; j + 1 < ESTIMATE_BINS; ++j) {
    for (std::size_t i = 0; i < ESTIMATE_STRIDE; ++i) {
      const double w = static_cast<double>(i) / ESTIMATE_STRIDE;
      noise_[j * ESTIMATE_STRIDE + i] = (1.0 - w) * magnitude[j] + w * magnitude[j + 1];
    }
  }
  noise_[BIN_COUNT - 1] = magnitude[ESTIMATE_BINS - 1];
}

}  // namespace zp
