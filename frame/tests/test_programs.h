// The program configurations the frame processor tests run in: each
// program's window denominator, origin rule (the offline pitch range at 16,
// 44.1 and 48 kHz) and output factor, and the sample rate of its inputs.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "spectral/origin_rule.h"

namespace zp {

struct TestProgram {
  const char* name;  // also a test name: letters, digits and '_' only
  std::int32_t window_denominator;
  OriginRule rule;
  double output_factor;  // y times this, truncated, is the 16-bit sample
  double rate;
};

inline constexpr TestProgram TEST_PROGRAMS[] = {
    {"wavproc_lag1", 511, OriginRule::adjacent(), 32767.0, 16000.0},
    {"wavproc_pitch_16kHz", 511, offline_pitch_rule(16000), 32767.0, 16000.0},
    {"wavproc_pitch_44kHz", 511, offline_pitch_rule(44100), 32767.0, 44100.0},
    {"wavproc_pitch_48kHz", 511, offline_pitch_rule(48000), 32767.0, 48000.0},
    {"liveproc_lag1", 512, OriginRule::adjacent(), 32768.0, 16000.0},
    {"liveproc_pitch", 512, LIVE_PITCH_RULE, 32768.0, 16000.0},
};
inline constexpr int TEST_PROGRAM_COUNT = sizeof(TEST_PROGRAMS) / sizeof(TEST_PROGRAMS[0]);

// An output y as the 16-bit word the tests compare: y times the output
// factor, truncated, wrapped like a 16-bit store.
inline std::int16_t to_pcm(double y, double factor) {
  return static_cast<std::int16_t>(static_cast<std::int64_t>(y * factor));
}

// |got - want| in LSB, taken as a difference of 16-bit words, so that a wrap
// at full scale counts as 1.
inline int pcm_difference(std::int16_t got, std::int16_t want) {
  return std::abs(static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(got - want))));
}

}  // namespace zp
