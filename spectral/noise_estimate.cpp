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

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZP_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZP_VECTOR_CLONES
#endif

namespace zp {

namespace {

constexpr double INFINITE_POWER = std::numeric_limits<double>::infinity();

// min and max of two values (not references), which the per-bin loops need
// to vectorize.
inline double smaller(double a, double b) { return b < a ? b : a; }
inline double larger(double a, double b) { return b > a ? b : a; }
constexpr int HOP_SAMPLES = 256;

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
                        static_cast<double>(HOP_SAMPLES * NOISE_SUBWINDOWS);
  return std::max(1, static_cast<std::int32_t>(frames + 0.5));
}

}  // namespace

NoiseEstimate::NoiseEstimate(std::int32_t sample_rate)
    : subwindow_frames_(frames_per_subwindow(sample_rate)),
      window_m_(table_m(static_cast<double>(subwindow_frames_ * NOISE_SUBWINDOWS))) {
  reset();
}

void NoiseEstimate::reset() {
  smoothed_power_.fill(0.0);
  power_mean_.fill(0.0);
  power_square_mean_.fill(0.0);
  biased_power_.fill(0.0);
  subwindow_minimum_.fill(INFINITE_POWER);
  window_minimum_.fill(INFINITE_POWER);
  for (EstimateArray& past : past_minimum_) past.fill(INFINITE_POWER);
  noise_.fill(NOISE_FLOOR_ABSOLUTE);
  noise_power_.fill(NOISE_FLOOR_ABSOLUTE * NOISE_FLOOR_ABSOLUTE);
  frames_in_subwindow_ = 0;
  past_position_ = 0;
  started_ = false;
}

ZP_VECTOR_CLONES bool NoiseEstimate::update(const double* magnitude) {
  smooth_power(magnitude);
  compensate_bias();
  return track_minimum();
}

// Power smoothed over bins k-1, k, k+1 with weights 1/4, 1/2, 1/4 (the
// spectrum of a real frame is even, so bin -1 is bin 1 and bin 257 is bin
// 255), then over frames with Martin's optimal smoothing constant
// a = NOISE_SMOOTHING_MAX / (1 + (S/N - 1)^2), S the smoothed power and N the
// last noise power: close to the maximum in noise alone (low variance, so a
// minimum near the mean), close to 0 where speech stands far above the noise,
// so that the smoothed power falls back to the noise at once when it stops.
// Written as N^2 / (N^2 + (S - N)^2), one division. The first frame starts the
// recursion. Each loop is branch-free over the bins, so that it vectorizes.
ZP_VECTOR_CLONES void NoiseEstimate::smooth_power(const double* magnitude) {
  // Powers with ESTIMATE_STRIDE - 1 mirrored bins on each side (the spectrum
  // of a real frame is even about bins 0 and 256).
  constexpr std::size_t pad = ESTIMATE_STRIDE - 1;
  for (std::size_t k = 0; k < BIN_COUNT; ++k) frame_power_[pad + k] = magnitude[k] * magnitude[k];
  for (std::size_t i = 1; i <= pad; ++i) {
    frame_power_[pad - i] = frame_power_[pad + i];
    frame_power_[pad + BIN_COUNT - 1 + i] = frame_power_[pad + BIN_COUNT - 1 - i];
  }
  // A triangle of half-width ESTIMATE_STRIDE around each estimate bin: the
  // weights (S - |i|) / S^2 sum to 1 and, S a power of two, are exact.
  EstimateArray& p = bin_smoothed_;
  constexpr double scale = 1.0 / (ESTIMATE_STRIDE * ESTIMATE_STRIDE);
  for (std::size_t j = 0; j < ESTIMATE_BINS; ++j) {
    const std::size_t centre = pad + j * ESTIMATE_STRIDE;
    double sum = static_cast<double>(ESTIMATE_STRIDE) * frame_power_[centre];
    for (std::size_t i = 1; i < ESTIMATE_STRIDE; ++i) {
      sum += static_cast<double>(ESTIMATE_STRIDE - i) * (frame_power_[centre - i] + frame_power_[centre + i]);
    }
    p[j] = sum * scale;
  }
  if (!started_) {
    smoothed_power_ = p;
    power_mean_ = p;
    for (std::size_t k = 0; k < ESTIMATE_BINS; ++k) power_square_mean_[k] = p[k] * p[k];
    smoothing_.fill(0.0);
    started_ = true;
    return;
  }
  for (std::size_t k = 0; k < ESTIMATE_BINS; ++k) {
    const double n2 = noise_power_[k] * noise_power_[k];
    const double excess = smoothed_power_[k] - noise_power_[k];
    const double a = larger(NOISE_SMOOTHING_MIN, NOISE_SMOOTHING_MAX * n2 / (n2 + excess * excess));
    smoothed_power_[k] = a * smoothed_power_[k] + (1.0 - a) * p[k];
    smoothing_[k] = a;
  }
}

// The minimum of D smoothed powers lies below their mean, the further the
// more they vary. Martin's compensation: the variance of S from its first two
// moments (smoothed with b = min(a^2, 0.8)) gives 1/Q = var / (2 N^4), at most
// 1/2; then Q~ = (Q - 2 M(D)) / (1 - M(D)) and B = 1 + (D - 1) * 2 / Q~, and
// over all bins the global factor Bc = 1 + 2.12 sqrt(mean of 1/Q). The
// minimum is searched over Bc * B * S.
ZP_VECTOR_CLONES void NoiseEstimate::compensate_bias() {
  const double d = static_cast<double>(subwindow_frames_ * NOISE_SUBWINDOWS);
  const double m = window_m_;
  for (std::size_t k = 0; k < ESTIMATE_BINS; ++k) {
    const double s = smoothed_power_[k];
    const double b = smaller(smoothing_[k] * smoothing_[k], 0.8);
    power_mean_[k] = b * power_mean_[k] + (1.0 - b) * s;
    power_square_mean_[k] = b * power_square_mean_[k] + (1.0 - b) * s * s;
    const double variance = larger(0.0, power_square_mean_[k] - power_mean_[k] * power_mean_[k]);
    const double n2 = noise_power_[k] * noise_power_[k];
    const double inverse_q = smaller(0.5, variance / (2.0 * n2));
    inverse_q_[k] = inverse_q;
    const double inverse_q_tilde = (1.0 - m) * inverse_q / (1.0 - 2.0 * m * inverse_q);
    biased_power_[k] = (1.0 + (d - 1.0) * 2.0 * inverse_q_tilde) * s;
  }
  const double global = 1.0 + 2.12 * std::sqrt(sum_in_order(inverse_q_) / ESTIMATE_BINS);
  for (double& p : biased_power_) p *= global;
}

// The noise power, the minimum over the kept sub-windows and the current one
// never below the power of digital silence, follows every frame (the
// smoothing and the bias read it); its magnitude is published at the end of
// each sub-window.
ZP_VECTOR_CLONES bool NoiseEstimate::track_minimum() {
  constexpr double floor_power = NOISE_FLOOR_ABSOLUTE * NOISE_FLOOR_ABSOLUTE;
  for (std::size_t k = 0; k < ESTIMATE_BINS; ++k) {
    subwindow_minimum_[k] = smaller(subwindow_minimum_[k], biased_power_[k]);
    noise_power_[k] = larger(floor_power, smaller(window_minimum_[k], subwindow_minimum_[k]));
  }
  if (++frames_in_subwindow_ < subwindow_frames_) return false;
  end_subwindow();
  publish();
  return true;
}

// A completed sub-window replaces the oldest one kept; the window minimum is
// then found again over the kept ones (once per sub-window, not per frame).
void NoiseEstimate::end_subwindow() {
  past_minimum_[static_cast<std::size_t>(past_position_)] = subwindow_minimum_;
  past_position_ = (past_position_ + 1) % (NOISE_SUBWINDOWS - 1);
  window_minimum_ = past_minimum_[0];
  for (std::size_t s = 1; s < past_minimum_.size(); ++s) {
    for (std::size_t k = 0; k < ESTIMATE_BINS; ++k) {
      window_minimum_[k] = smaller(window_minimum_[k], past_minimum_[s][k]);
    }
  }
  // The new sub-window starts from the current frame, so the estimate never
  // jumps up for the lack of a minimum.
  subwindow_minimum_ = biased_power_;
  frames_in_subwindow_ = 0;
}

// The noise power as a magnitude at the estimate bins, straight lines in
// between. Once per sub-window only: the minimum moves slowly, and the square
// roots and everything built on the estimate are then done 1/V as often.
ZP_VECTOR_CLONES void NoiseEstimate::publish() {
  EstimateArray magnitude{};
  for (std::size_t j = 0; j < ESTIMATE_BINS; ++j) magnitude[j] = std::sqrt(noise_power_[j]);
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
