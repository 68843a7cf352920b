// The switch between two aligned streams of one signal (the input as it came
// in, and the processed output) without a click: at each switch the output
// moves from one stream to the other over CROSSFADE_MILLISECONDS with
// raised-cosine weights. Outside a fade the output is one stream exactly; a
// switch during a fade turns it back from where it is. No allocation.
#pragma once

#include <cstdint>

namespace zp {

inline constexpr double CROSSFADE_MILLISECONDS = 5.0;

// Samples a fade lasts at a sample rate (Hz): CROSSFADE_MILLISECONDS of it,
// rounded, at least 1.
std::int32_t crossfade_length(std::int32_t sample_rate);

class Crossfade {
 public:
  // Starts settled on the processed stream (processed) or on the input.
  Crossfade(std::int32_t sample_rate, bool processed);

  // The stream the output heads for; the fade starts at the next sample.
  void set_processed(bool processed) { processed_ = processed; }
  bool processed() const { return processed_; }

  // Whether the output is the target stream exactly from the next sample on.
  bool settled() const { return position_ == (processed_ ? length_ : 0); }

  // The next output sample from the two streams' samples at this position:
  // `input` exactly while settled on the input, `processed` exactly while
  // settled on the processed stream, their weighted sum during a fade.
  double mix(double input, double processed);

 private:
  std::int32_t length_;
  std::int32_t position_;  // 0: the input alone, length_: the processed stream alone
  bool processed_;
};

}  // namespace zp
