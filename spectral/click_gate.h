// How much of the origin rule's subtraction the suppressor keeps in a frame:
// all of it where the windowed frame holds a click (a few samples far above
// the frame's level), none where it holds speech or steady noise, which the
// suppressor's gain treats. It owns no state.
#pragma once

namespace zp {

// The windowed frame's crest factor, peak power over mean power: a frame up
// to CLICK_CREST_LOW keeps none of the rule's subtraction, one from
// CLICK_CREST_HIGH on keeps all of it, straight between. Speech and noise
// stay under about 25 (14 dB). Above CLICK_REFERENCE_RATE a click of the
// same length spans more of the 512 samples, so its crest falls with the
// rate: the crest is taken times rate / CLICK_REFERENCE_RATE there.
inline constexpr double CLICK_CREST_LOW = 40.0;
inline constexpr double CLICK_CREST_HIGH = 100.0;
inline constexpr double CLICK_REFERENCE_RATE = 16000.0;

// What the crest is taken times at sample_rate (Hz): 1 up to
// CLICK_REFERENCE_RATE, rate / CLICK_REFERENCE_RATE above.
double click_crest_scale(double sample_rate);

// The share 0..1 of the rule's subtraction to keep in a frame whose windowed
// samples have peak as their largest square (FrameMeasures::peak) and
// energy as the sum of their squares, the crest taken times crest_scale. A
// silent frame gives 0.
double click_share(double peak, double energy, double crest_scale);

}  // namespace zp
