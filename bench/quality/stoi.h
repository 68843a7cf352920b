// Short-time objective intelligibility (STOI, Taal, Hendriks, Heusdens and
// Jensen, 2011): how well the temporal envelopes of a processed signal's
// one-third-octave bands follow the clean speech's, over 384 ms segments.
// A measuring tool only. Typical usage: double d = stoi(clean, processed, rate);
#pragma once

#include <cstddef>
#include <vector>

namespace zpq {

using Signal = std::vector<double>;
using Envelopes = std::vector<std::vector<double>>;  // [band][frame]

// The clean speech's side of STOI, for scoring many signals against it.
class StoiReference {
 public:
  StoiReference(const Signal& clean, int rate);

 private:
  friend double stoi(const StoiReference& reference, const Signal& processed);
  int rate_;
  std::size_t length_;              // at 10 kHz
  std::vector<std::size_t> kept_;   // the frames that hold speech
  Envelopes envelopes_;             // of those frames
};

// STOI of processed (as long as the clean speech, aligned) against reference.
double stoi(const StoiReference& reference, const Signal& processed);

// STOI of processed against clean (the same rate and length, aligned): 1 for
// the clean speech itself (at any gain), about 0 for unrelated speech; steady
// noise alone scores near 0.4, as the clipping makes its envelope follow the
// speech's dips.
// Both are resampled to 10 kHz; frames where the clean speech is more than
// 40 dB below its loudest frame are left out. NaN when less than one 384 ms
// segment of speech remains.
double stoi(const Signal& clean, const Signal& processed, int rate);

// x resampled from rate to target Hz (both integers) by a windowed-sinc
// filter, cut off just below the lower rate's Nyquist frequency.
Signal resample(const Signal& x, int rate, int target);

}  // namespace zpq
