// --latency, --help, --version and the refusal of anything else, for both
// live programs.
#include "realtime/live_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifndef ZP_VERSION
// Turns the command line into either a LiveOptions and LIVE_GO_ON, or an exit status the caller
// ends with. handle_live_arguments first answers a lone --help or --version, then walks the
// arguments and hands the value of --latency to parse_latency. The first argument it cannot accept
// stops the walk, with a message and the usage on standard error.
#define ZP_VERSION "unknown"
#endif

namespace zp {
namespace {

void print_usage(std::FILE* to, const char* program, const char* rule) {
  std::fprintf(to,
               "Usage: %s [--latency MS] [--help | --version]\n"
               "Streams the default sound input to the default output (16 kHz, mono, 16 bits).\n"
               "Space switches between Through (the input as it came in) and Processing\n"
               "(zero-phase noise reduction; origin rule: %s); Enter ends.\n"
               "--latency MS  keeps playback MS milliseconds ahead (%d to %d, in steps of 10;\n"
               "              default %d) and prints the delay measured from input to output.\n"
               "Exit status: 0 ended by Enter, Ctrl-C or a signal; 1 a sound device could not\n"
               "be opened or stopped working (the message says which and why); 2 an argument\n"
               "it does not take.\n",
               program, rule, static_cast<int>(LIVE_MIN_LATENCY_MS), static_cast<int>(LIVE_DEFAULT_LATENCY_MS),
               static_cast<int>(LIVE_DEFAULT_LATENCY_MS));
}

// A whole number of milliseconds, a multiple of 10 in the allowed range.
bool parse_latency(const char* text, std::int32_t& milliseconds) {
  // Demanding a leading digit refuses what strtol would accept by itself: blanks, a plus or a
  // minus sign. Null arrives here when --latency is the last argument.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // "40" passes; "40ms" leaves end on the 'm', 45 is no multiple of 10, and 90 is above the
  // maximum. A number too large for long comes back from strtol as LONG_MAX, so the range test
  // refuses it too.
  if (*end != '\0' || value < LIVE_MIN_LATENCY_MS || value > LIVE_DEFAULT_LATENCY_MS || value % 10 != 0) {
    return false;
  }
  // Written only on success, so a refused value leaves the caller's default in place.
  milliseconds = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

int handle_live_arguments(int argc, const char* const* argv, const char* program, const char* rule,
                          LiveOptions& options) {
#ifdef _WIN32
  // Every line the programs print ends in a line feed alone, as elsewhere.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  options = LiveOptions{};
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    print_usage(stdout, program, rule);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s (zerophase) %s\n", program, ZP_VERSION);
    return 0;
  }
  // --help and --version come alone: what follows them is refused.
  const bool first_is_option =
      argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0);
  // After a leading --help or --version this starts at the argument behind it, so "--help x"
  // complains about 'x' and not about --help.
  for (int i = first_is_option ? 2 : 1; i < argc; ++i) {
    // latency_given also guards against repetition: in "--latency 40 --latency 20" the second
    // --latency falls through to the refusal below.
    if (!first_is_option && std::strcmp(argv[i], "--latency") == 0 && !options.latency_given) {
      if (!parse_latency(i + 1 < argc ? argv[i + 1] : nullptr, options.latency_ms)) {
        // The quoted part appears only when there was a value to quote; with --latency last, the
        // three strings are empty.
        std::fprintf(stderr, "%s: --latency takes milliseconds, %d to %d in steps of 10%s%s%s\n", program,
                     static_cast<int>(LIVE_MIN_LATENCY_MS), static_cast<int>(LIVE_DEFAULT_LATENCY_MS),
                     i + 1 < argc ? " (not '" : "", i + 1 < argc ? argv[i + 1] : "", i + 1 < argc ? "')" : "");
        print_usage(stderr, program, rule);
        return LIVE_STATUS_USAGE;
      }
      options.latency_given = true;
      // Steps onto the value, and the loop's own increment then steps past it: with --latency at 1
      // and its value at 2, the next argument looked at is 3.
      ++i;
      continue;
    }
    std::fprintf(stderr, "%s: unexpected argument '%s'\n", program, argv[i]);
    print_usage(stderr, program, rule);
    return LIVE_STATUS_USAGE;
  }
  // Negative, so it cannot be confused with the statuses 0 and 2 returned above.
  return LIVE_GO_ON;
}

}  // namespace zp
