// The layout of the demo's generated input, shared by the generator and the
// measuring tool: 16 kHz mono, voiced syllables with gaps, a long silent
// stretch, white noise throughout and clicks in the gaps. Positions are in
// samples of the input; the offline programs' output lags it by
// PROCESSING_DELAY samples, zerophase's is in step with it.
#pragma once

#include <array>
#include <cstdint>

namespace zp::demo {

inline constexpr std::int32_t RATE = 16000;
inline constexpr std::int32_t LENGTH = 4 * RATE;  // 4 s
inline constexpr std::int32_t PROCESSING_DELAY = 512;

struct Span {
  std::int32_t begin;  // first sample
  std::int32_t end;    // first sample after
};

// Voiced syllables (each with its own first and second formant, Hz).
struct Syllable {
  Span span;
  double formant1;
  double formant2;
};
inline constexpr std::array<Syllable, 8> SYLLABLES = {{
    {{2400, 6000}, 700.0, 1220.0},
    {{7600, 10400}, 300.0, 2300.0},
    {{12000, 16000}, 570.0, 840.0},
    {{17600, 20800}, 440.0, 1020.0},
    {{36800, 40800}, 660.0, 1700.0},
    {{42400, 45600}, 300.0, 870.0},
    {{47200, 51200}, 530.0, 1840.0},
    {{52800, 57600}, 640.0, 1190.0},
}};

// No voice from 1.4 s to 2.2 s.
inline constexpr Span SILENCE = {22400, 35200};

// One-sample clicks, each in a gap between syllables or in the silence.
inline constexpr std::array<std::int32_t, 8> CLICKS = {
    1200, 6800, 11200, 16800, 26000, 31000, 46400, 60000};
inline constexpr double CLICK_AMPLITUDE = 0.8;
inline constexpr double NOISE_AMPLITUDE = 0.02;  // white, uniform in +-0.02: -38.8 dBFS RMS

}  // namespace zp::demo
