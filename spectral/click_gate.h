// How much of the origin rule's subtraction the suppressor keeps in a frame:
// all of it where the windowed frame holds a click (a few samples far above
// the frame's level), none where it holds speech or steady noise, which the
// suppressor's gain treats. It owns no state.
#pragma once

namespace zp {

// The windowed frame's crest factor, peak power over mean power: a frame up
// to CLICK_CREST_LOW keeps none of the rule's subtraction, one from
// CLICK_CREST_HIGH on keeps all of it, straight between. Speech and noise
// stay under about 25 (14 dB).
inline constexpr double CLICK_CREST_LOW = 40.0;
inline constexpr double CLICK_CREST_HIGH = 100.0;

// The share 0..1 of the rule's subtraction to keep in a frame whose windowed
// samples have peak as their largest square (the denoise kernels'
// peak_power) and energy as the sum of their squares. A silent frame gives 0.
double click_share(double peak, double energy);

}  // namespace zp
