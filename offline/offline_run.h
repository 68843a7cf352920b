// The whole life of an offline program (wavproc-lag1, wavproc-pitch): the
// command line, the console report, the output file and the sample loop that
// takes a 16-bit PCM WAV file through one FrameProcessor. The run owns its
// files and its processor.
#pragma once

#include "spectral/origin_rule.h"

namespace zp {

// Exit statuses; a shell sees them as 255, 254, 253 and 252.
inline constexpr int STATUS_USAGE = -1;          // not exactly one argument
inline constexpr int STATUS_CANNOT_OPEN = -2;    // the input cannot be opened
inline constexpr int STATUS_REFUSED_INPUT = -3;  // the input is not a 16-bit PCM WAV file
inline constexpr int STATUS_CANNOT_WRITE = -4;   // the output cannot be created or written

// Runs one program: argv[1] is the input path. For a pitch rule the lag range
// is taken from the input's sample rate. Returns the exit status (0 when the
// whole input was processed and the output closed cleanly).
int run_offline(int argc, const char* const* argv, OriginRule::Kind rule_kind);

}  // namespace zp
