// The suppressor's noise estimate: a per-bin power spectrum of the noise,
// from each frame's powers, that follows steady coloured noise and hum from
// the first frames on and a noise whose level steps within a fraction of a
// second. It owns only its fixed-size state; it changes no frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "spectral/engine_tables.h"
#include "spectral/frame_constants.h"
#include "spectral/simd_path.h"

namespace zp {

template <std::size_t Bins>
struct DenoiseKernels;

// The suppressor's frames: the engine's (BIN_COUNT bins) and, at high rates,
// a longer one of its own. A frame of Bins bins is 2 (Bins - 1) samples long
// and comes every Bins - 1 samples.
inline constexpr std::size_t LONG_FRAME_SIZE = 2048;
inline constexpr std::size_t LONG_BIN_COUNT = LONG_FRAME_SIZE / 2 + 1;

// Bins rounded up to whole 8-lane vectors (the kernels step 4 lanes at a
// time; the engine's bins are padded as far).
constexpr std::size_t padded_bins(std::size_t bins) { return (bins + 7) / 8 * 8; }
static_assert(padded_bins(BIN_COUNT) == PADDED_BIN_COUNT);

// Bins 0..Bins-1 and, so that every loop runs on whole 4-lane vectors, the
// padding up to padded_bins(Bins), whose lanes no real bin reads.
template <std::size_t Bins>
using PowerBins = std::array<double, padded_bins(Bins)>;

// Powers with one more on each side, for the smoothing across bins: slot
// k + 1 holds bin k, slot 0 mirrors bin 1 and slot Bins + 1 bin Bins - 2;
// the slots beyond are padding.
template <std::size_t Bins>
using MirroredPowerBins = std::array<double, padded_bins(Bins) + 4>;

inline constexpr int MINIMUM_SUBWINDOWS = 8;  // the minimum's window, in sub-windows
inline constexpr double MINIMUM_SUBWINDOW_SECONDS = 0.6;
// The smoothed power's time constant, in frames whatever the rate (its
// variance, and so the distance of its minimum below the mean, then stay the
// same at every rate): the most, and the least factor per frame.
inline constexpr double MINIMUM_SMOOTHING_FRAMES = 5.0;
inline constexpr double MINIMUM_SMOOTHING_LEAST = 0.3;
inline constexpr double MINIMUM_BIAS = 2.8;         // the noise over its minimum (measured)
inline constexpr double MINIMUM_STEADY_RATIO = 3.0;  // a sub-window's range within this: steady noise
inline constexpr double MINIMUM_POWER_FLOOR = 1e-20;  // far below one 16-bit step
inline constexpr double MINIMUM_UNSET = 1e300;  // a minimum not yet taken

// The speech-presence step: a minimum over a short window, against which a
// bin whose smoothed power stands below PRESENCE_RATIO times it holds no
// speech; there the tracked noise follows the power within
// PRESENCE_NOISE_SECONDS, never above PRESENCE_CAP times the short minimum.
inline constexpr int PRESENCE_SUBWINDOWS = 4;  // the short minimum's window, in sub-windows
inline constexpr double PRESENCE_SUBWINDOW_SECONDS = 0.1;
inline constexpr double PRESENCE_RATIO = 5.0;
inline constexpr double PRESENCE_SECONDS = 0.03;  // the presence's time constant
inline constexpr double PRESENCE_NOISE_SECONDS = 0.15;
inline constexpr double PRESENCE_CAP = 2.0;
// A presence below this is taken as none: it would not change the tracked
// noise's factor, and a presence that decays on would reach subnormal numbers,
// which are slow.
inline constexpr double PRESENCE_LEAST = 1e-20;
// The rise the tracked noise may take over the minimum's noise in a frame:
// the largest step of RISE_LADDER (4 to 64, 1.5 dB apart) that the tracked
// noise has reached in RISE_SHARE of the voting bins, those whose noise stands
// within RISE_VOTE_FLOOR of the loudest bin's (a hum's or a tone's silent
// bins between do not vote); 1 when it reaches none.
inline constexpr std::size_t RISE_STEPS = 9;
inline constexpr double RISE_LADDER[RISE_STEPS] = {4.0,  5.656854249492381,  8.0,  11.313708498984761, 16.0,
                                                   22.627416997969522, 32.0, 45.254833995939045, 64.0};
inline constexpr double RISE_SHARE = 0.6;
inline constexpr double RISE_VOTE_FLOOR = 1e-5;

// The speech-presence step's weights of the frame before, per frame.
struct PresenceFactors {
  double presence_keep;  // the presence's
  double noise_keep;     // the tracked noise's where speech is absent
};

// The estimate's state per bin, which the kernels step.
template <std::size_t Bins>
struct MinimumNoiseBins {
  alignas(64) PowerBins<Bins> smoothed{};
  alignas(64) PowerBins<Bins> subwindow_minimum{};
  alignas(64) PowerBins<Bins> subwindow_maximum{};
  alignas(64) std::array<PowerBins<Bins>, MINIMUM_SUBWINDOWS - 1> past_minimum{};  // ring of completed sub-windows
  alignas(64) PowerBins<Bins> past_window_minimum{};  // the minimum over the ring
  alignas(64) PowerBins<Bins> noise{};  // bias times the window's minimum
  alignas(64) PowerBins<Bins> short_minimum{};  // the short sub-window's
  alignas(64) std::array<PowerBins<Bins>, PRESENCE_SUBWINDOWS - 1> short_past{};  // ring of completed ones
  alignas(64) PowerBins<Bins> short_window_minimum{};  // the minimum over the short ring
  alignas(64) PowerBins<Bins> presence{};  // 0..1, smoothed over frames
  alignas(64) PowerBins<Bins> tracked{};
  alignas(64) PowerBins<Bins> real{};  // 1 in bins 0..Bins-1, 0 in the padding
  alignas(64) PowerBins<Bins> followed{};  // the estimate: the noise, risen towards the tracked noise
  std::array<double, RISE_STEPS> rise_counts{};  // the voting bins that reached each step
  double voters = 0.0;
  double noise_peak = 0.0;  // the loudest bin's noise, of the frame before
  double vote_floor = 0.0;  // this frame's: a bin whose noise stands above it votes
  double ramp = 0.0;        // this frame's share of the noise's bias
};

// Minimum statistics (after R. Martin, 2001): the power, smoothed across three
// bins and over time with Martin's time-varying factor (full where the power
// stands at the noise, far less where it stands well above or below it, so
// that it falls fast into pauses), is tracked by its minimum over
// MINIMUM_SUBWINDOWS sub-windows, and the noise is MINIMUM_BIAS times that
// minimum. A bin that stays steady through a whole sub-window above the
// window's minimum holds a noise that has risen, and the window takes its
// level at once rather than after its length. Over the first sub-window (two
// in the long frame, whose first frames hold more of the speech's start) the
// noise rises from zero, so speech at the very start does not pass for noise.
// Where speech is absent (the speech-presence step above) a tracked noise
// follows the power within a few hundred milliseconds, and where the noise
// has risen across the spectrum (a broadband step of its level) the estimate
// rises with it at once, up to the common rise of the voting bins: a voice,
// whose steady harmonics fill only part of the spectrum, lifts too few bins.
template <std::size_t Bins>
class MinimumNoiseEstimate {
 public:
  // sample_rate in Hz: one frame every Bins - 1 samples; path: the kernels'
  // instruction set.
  explicit MinimumNoiseEstimate(std::int32_t sample_rate, SimdPath path = SimdPath::automatic);

  // Back to the state before the first frame.
  void reset();

  // One frame's powers |X[k]|^2, bins 0..Bins-1, mirrored at both ends.
  void update(const MirroredPowerBins<Bins>& power);

  // The noise power of each bin; never below MINIMUM_POWER_FLOOR.
  const PowerBins<Bins>& noise() const { return risen_ ? bins_.followed : bins_.noise; }

 private:
  static constexpr std::int32_t RAMP_SUBWINDOWS = Bins == LONG_BIN_COUNT ? 2 : 1;

  const DenoiseKernels<Bins>* kernels_;
  std::int32_t subwindow_frames_;
  std::int32_t short_frames_;
  double smoothing_;  // the most, per frame
  PresenceFactors presence_factors_;
  MinimumNoiseBins<Bins> bins_;
  std::int32_t frames_in_subwindow_ = 0;
  std::int32_t frames_seen_ = 0;  // counted up to RAMP_SUBWINDOWS sub-windows
  std::int32_t past_position_ = 0;
  std::int32_t frames_in_short_ = 0;
  std::int32_t short_position_ = 0;
  bool started_ = false;
  bool risen_ = false;  // the estimate is followed, not the noise (a rise of 1 leaves the noise)
};

extern template class MinimumNoiseEstimate<BIN_COUNT>;
extern template class MinimumNoiseEstimate<LONG_BIN_COUNT>;

}  // namespace zp
