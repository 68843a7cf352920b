// The live programs' command line: none is needed to stream; --latency MS
// asks for less delay; --help and --version print to standard output and
// end the program; anything else is refused with the usage on standard
// error. It knows nothing of devices.
#pragma once

#include <cstdint>

namespace zp {

inline constexpr int LIVE_STATUS_USAGE = 2;  // an argument the program does not take
inline constexpr int LIVE_GO_ON = -1;        // stream

// How far ahead of the input playback is kept: the silence queued at the
// start, a whole number of 10 ms blocks, from one block up to the 80 ms
// of the default.
inline constexpr std::int32_t LIVE_MIN_LATENCY_MS = 10;
inline constexpr std::int32_t LIVE_DEFAULT_LATENCY_MS = 80;

struct LiveOptions {
  std::int32_t latency_ms = LIVE_DEFAULT_LATENCY_MS;
  bool latency_given = false;  // --latency was on the command line: the measured delay is printed
};

// `program` names the program, `rule` its origin rule in words. Returns
// LIVE_GO_ON with `options` filled in, or the exit status to end with: 0
// after --help or --version, LIVE_STATUS_USAGE for anything else.
int handle_live_arguments(int argc, const char* const* argv, const char* program, const char* rule,
                          LiveOptions& options);

}  // namespace zp
