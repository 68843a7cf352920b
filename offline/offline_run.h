// The whole life of an offline program (wavproc-lag1, wavproc-pitch): the
// command line, the console report, the output file and the sample loop that
// takes a 16-bit PCM WAV file through one FrameProcessor. The run owns its
// files and its processor.
#pragma once

#include <cstdint>

#include "frame/sample_conversion.h"
#include "spectral/origin_rule.h"

namespace zp {

// The offline programs' frame processor settings: the window's denominator,
// and the output conversion, the frame processor's double times 32767
// saturated to 16 bits (frame/sample_conversion.h).
inline constexpr std::int32_t OFFLINE_WINDOW_DENOMINATOR = 511;  // the window is 1 - cos(2 pi o / 511)
inline constexpr double OFFLINE_OUTPUT_FACTOR = 32767.0;

inline std::int16_t to_output_sample(double y) { return saturate_to_int16(y * OFFLINE_OUTPUT_FACTOR); }

// Exit statuses; a shell sees them as 255, 254, 253 and 252.
inline constexpr int STATUS_USAGE = -1;          // not exactly one argument
inline constexpr int STATUS_CANNOT_OPEN = -2;    // the input cannot be opened
inline constexpr int STATUS_REFUSED_INPUT = -3;  // not a mono or stereo 16-bit PCM WAV file,
                                                 // or it could not be read to its end
inline constexpr int STATUS_CANNOT_WRITE = -4;   // the output cannot be created or written,
                                                 // or would not fit a WAV file's sizes

// Runs one program: argv[1] is the input path. For a pitch rule the lag range
// is taken from the input's sample rate. Returns the exit status (0 when the
// whole input was processed and the output closed cleanly).
int run_offline(int argc, const char* const* argv, OriginRule::Kind rule_kind);

}  // namespace zp
