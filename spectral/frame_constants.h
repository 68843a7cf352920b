// Sizes and exact constants shared by both formulations of the spectral
// engine and by the frame processor: the 512-point frame, its 256-sample hop,
// the 257 bins that a real frame's spectrum is made of, and 2*pi as the one
// double every angle is formed from. No state, no code.
#pragma once

namespace zp {

inline constexpr int FRAME_SIZE = 512;            // samples per frame and points per transform
inline constexpr int HOP_SIZE = 256;              // samples between two frames
inline constexpr int SLOT_COUNT = FRAME_SIZE + 1;  // lags 0..512 of a zero-phase signal; 512 holds 0
inline constexpr int BIN_COUNT = FRAME_SIZE / 2 + 1;  // bins 0..256; the rest mirror them
inline constexpr double TWO_PI = 6.283185307179586;
inline constexpr double INVERSE_FRAME_SIZE = 0.001953125;  // 1/512, exact
// The pitch rule's compensation 1/(1 + cos(2*pi*T/511)) uses 511 for every
// program, whatever its window.
inline constexpr double COMPENSATION_DENOMINATOR = 511.0;

}  // namespace zp
