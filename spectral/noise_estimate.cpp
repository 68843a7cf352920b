// Minimum statistics, one frame at a time: power per bin, smoothed across
// bins and over frames, its minimum over the last 3 s found through
// sub-window minima (so each frame costs a few operations per bin, not a
// search over the whole window), times a bias factor, square-rooted.
#include "spectral/noise_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

namespace zp {

namespace {

constexpr float INFINITE_POWER = std::numeric_limits<float>::infinity();

// min and max of two values (not references), which the per-bin loops need
// to vectorize.
inline float smaller(float a, float b) { return b < a ? b : a; }
inline float larger(float a, float b) { return b > a ? b : a; }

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

// |X|^2 as a float, at most NOISE_POWER_CEILING (also for an infinite or NaN
// |X|, which the comparison sends to the ceiling). The magnitude is bounded
// before it is squared, so that the bound stays one vector min in double.
inline float bounded_power(double m) {
  constexpr double ceiling = 0x1p25;  // the square root of NOISE_POWER_CEILING
  static_assert(ceiling * ceiling == NOISE_POWER_CEILING);
  const double bounded = m < ceiling ? m : ceiling;
  return static_cast<float>(bounded * bounded);
}

// |X[k]|^2, split into the even bins (the estimate bins) and the odd ones
// between them, so that the smoothing across bins reads both contiguously.
// The spectrum of a real frame is even about bins 0 and 256: bins -1 and 257
// are bins 1 and 255.
[[gnu::always_inline]] inline void take_power(NoiseEstimateBins& b, const double* magnitude) {
  for (std::size_t j = 0; j < ESTIMATE_BINS; ++j) b.even_power[j] = bounded_power(magnitude[2 * j]);
  for (std::size_t j = 0; j + 1 < ESTIMATE_BINS; ++j) {
    b.odd_power[j + 1] = bounded_power(magnitude[2 * j + 1]);
  }
  b.odd_power[0] = b.odd_power[1];
  b.odd_power[ESTIMATE_BINS] = b.odd_power[ESTIMATE_BINS - 1];
}

// The power of estimate bin j smoothed over a triangle of half-width 2
// around its spectrum bin: (P[2j-1] + 2 P[2j] + P[2j+1]) / 4, exact weights.
[[gnu::always_inline]] inline float smoothed_across_bins(const NoiseEstimateBins& b, std::size_t j) {
  return (2.0f * b.even_power[j] + (b.odd_power[j] + b.odd_power[j + 1])) * 0.25f;
}

// One pass over the estimate bins, each bin's power P (smoothed across bins)
// through two steps; N is the noise power of the frame before.
//
// Smoothing over frames, with Martin's optimal smoothing constant
// a = NOISE_SMOOTHING_MAX / (1 + (S/N - 1)^2), S the smoothed power: close to
// the maximum in noise alone (low variance, so a minimum near the mean),
// close to 0 where speech stands far above the noise, so that the smoothed
// power falls back to the noise at once when it stops. Written as
// N^2 / (N^2 + (S - N)^2), one division. The first frame starts the recursion
// (a = 0: S = P, its moments P and P^2).
//
// Bias: the minimum of D smoothed powers lies below their mean, the further
// the more they vary. Martin's compensation: the variance of S from its first
// two moments (smoothed with b = min(a^2, 0.8)) gives 1/Q = var / (2 N^2), at
// most 1/2; then Q~ = (Q - 2 M(D)) / (1 - M(D)) and B = 1 + (D - 1) * 2 / Q~.
// The global factor over all bins comes after (track_minimum).
[[gnu::always_inline]] inline void smooth_and_compensate(NoiseEstimateBins& b, bool first, float d,
                                                         float m) {
  const float recursion = first ? 0.0f : 1.0f;  // a factor, not a select, so the loop vectorizes
  for (std::size_t j = 0; j < ESTIMATE_BINS; ++j) {
    const float p = smoothed_across_bins(b, j);
    const float n2 = b.noise_power[j] * b.noise_power[j];
    // Taken now, beside the smoothing's division rather than after it: the
    // step's longest chain of dependent operations holds two divisions, not three.
    const float half_inverse_n2 = 0.5f / n2;
    const float excess = b.smoothed_power[j] - b.noise_power[j];
    const float optimal = larger(NOISE_SMOOTHING_MIN, NOISE_SMOOTHING_MAX * n2 / (n2 + excess * excess));
    const float a = recursion * optimal;
    const float s = a * b.smoothed_power[j] + (1.0f - a) * p;
    b.smoothed_power[j] = s;
    const float beta = smaller(a * a, 0.8f);
    b.power_mean[j] = beta * b.power_mean[j] + (1.0f - beta) * s;
    b.power_square_mean[j] = beta * b.power_square_mean[j] + (1.0f - beta) * s * s;
    const float variance = larger(0.0f, b.power_square_mean[j] - b.power_mean[j] * b.power_mean[j]);
    const float inverse_q = smaller(0.5f, variance * half_inverse_n2);
    b.inverse_q[j] = inverse_q;
    const float inverse_q_tilde = (1.0f - m) * inverse_q / (1.0f - 2.0f * m * inverse_q);
    b.biased_power[j] = (1.0f + (d - 1.0f) * 2.0f * inverse_q_tilde) * s;
  }
}

// Martin's global bias factor Bc = 1 + 2.12 sqrt(mean of 1/Q over the bins),
// then the noise power: the minimum of Bc * B * S over the kept sub-windows
// and the current one, never below the power of digital silence. It follows
// every frame (the smoothing and the bias read it).
[[gnu::always_inline]] inline void track_minimum(NoiseEstimateBins& b) {
  constexpr float floor_power = static_cast<float>(NOISE_FLOOR_ABSOLUTE * NOISE_FLOOR_ABSOLUTE);
  const float global = 1.0f + 2.12f * std::sqrt(sum_in_order(b.inverse_q) / static_cast<float>(ESTIMATE_BINS));
  for (std::size_t j = 0; j < ESTIMATE_BINS; ++j) {
    b.biased_power[j] *= global;
    b.subwindow_minimum[j] = smaller(b.subwindow_minimum[j], b.biased_power[j]);
    b.noise_power[j] = larger(floor_power, smaller(b.window_minimum[j], b.subwindow_minimum[j]));
  }
}

// One frame's step over all estimate bins, built for AVX2 and for the
// baseline and chosen at run time: the same operations in the same order, so
// the same floats either way (no contraction into fused multiply-adds).
ZP_VECTOR_CLONES void step_frame(NoiseEstimateBins& b, const double* magnitude, bool first,
                                 float d, float m) {
  take_power(b, magnitude);
  smooth_and_compensate(b, first, d, m);
  track_minimum(b);
}

}  // namespace

NoiseEstimate::NoiseEstimate(std::int32_t sample_rate)
    : subwindow_frames_(frames_per_subwindow(sample_rate)),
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
  step_frame(bins_, magnitude, !started_, window_frames_, window_m_);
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
      bins_.window_minimum[k] = smaller(bins_.window_minimum[k], past_minimum_[s][k]);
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
