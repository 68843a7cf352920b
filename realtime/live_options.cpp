// --help, --version and the refusal of anything else, for both live programs.
#include "realtime/live_options.h"

#include <cstdio>
#include <cstring>

#ifndef ZP_VERSION
#define ZP_VERSION "unknown"
#endif

namespace zp {
namespace {

void print_usage(std::FILE* to, const char* program, const char* rule) {
  std::fprintf(to,
               "Usage: %s [--help | --version]\n"
               "Streams the default sound input to the default output (16 kHz, mono, 16 bits).\n"
               "Space switches between Through (the input as it came in) and Processing\n"
               "(zero-phase noise reduction; origin rule: %s); Enter ends.\n"
               "Exit status: 0 ended by Enter, Ctrl-C or a signal; 1 a sound device could not\n"
               "be opened or stopped working (the message says which and why); 2 an argument\n"
               "it does not take.\n",
               program, rule);
}

}  // namespace

int handle_live_arguments(int argc, const char* const* argv, const char* program,
                          const char* rule) {
  if (argc <= 1) return LIVE_GO_ON;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    print_usage(stdout, program, rule);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s (zerophase) %s\n", program, ZP_VERSION);
    return 0;
  }
  // The first argument not taken: argv[1], unless it is an option that came
  // with more.
  const bool first_is_option =
      std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
  const int refused = first_is_option ? 2 : 1;
  std::fprintf(stderr, "%s: unexpected argument '%s'\n", program, argv[refused]);
  print_usage(stderr, program, rule);
  return LIVE_STATUS_USAGE;
}

}  // namespace zp
