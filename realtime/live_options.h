// The live programs' command line: none is needed to stream; --help and
// --version print to standard output and end the program; anything else is
// refused with the usage on standard error. It knows nothing of devices.
#pragma once

namespace zp {

inline constexpr int LIVE_STATUS_USAGE = 2;  // an argument the program does not take
inline constexpr int LIVE_GO_ON = -1;        // no argument: stream

// `program` names the program, `rule` its origin rule in words. Returns
// LIVE_GO_ON, or the exit status to end with: 0 after --help or --version,
// LIVE_STATUS_USAGE for anything else.
int handle_live_arguments(int argc, const char* const* argv, const char* program, const char* rule);

}  // namespace zp
