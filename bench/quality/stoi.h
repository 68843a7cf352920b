// Short-time objective intelligibility (STOI, Taal, Hendriks, Heusdens and
// Jensen, 2011): how well the temporal envelopes of a processed signal's
// one-third-octave bands follow the clean speech's, over 384 ms segments.
// A measuring tool only. Typical usage: double d = stoi(clean, processed, rate);
#pragma once

#include <vector>

namespace zpq {

// STOI of processed against clean (the same rate and length, aligned), about
// 0 for unrelated signals up to 1 for the clean speech itself (at any gain).
// Both are resampled to 10 kHz; frames where the clean speech is more than
// 40 dB below its loudest frame are left out. NaN when less than one 384 ms
// segment of speech remains.
double stoi(const std::vector<double>& clean, const std::vector<double>& processed, int rate);

// x resampled from rate to target Hz (both integers) by a windowed-sinc
// filter, cut off just below the lower rate's Nyquist frequency.
std::vector<double> resample(const std::vector<double>& x, int rate, int target);

}  // namespace zpq
