// The command line of `zerophase`: what it asks for, read with getopt_long,
// and the help text. Owns no file and runs nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capi/zerophase.h"
#include "cli/formats.h"

namespace zp::cli {

enum class Verbosity { quiet, normal, verbose };

struct Options {
  std::vector<std::string> inputs;  // "-" is standard input
  std::string output;               // -o: one input's output ("-": standard output)
  std::string directory;            // -d: folder for every output
  zp_mode mode = ZP_MODE_DENOISE;   // -m: the suppressor; ZP_MODE_RULE is the plain rule
  zp_rule rule = ZP_RULE_LAG1;      // the rule that did better on the demo's speech
  // -n: noise shaping, in the rule mode only. On by default: on the quality
  // benchmark (lag1) it gains 1 to 2 dB SNR on pink and brown noise at 8 and
  // 16 kHz, the rumble and hiss of real rooms, and costs at most 0.1 dB on
  // white noise and 0.2 dB on babble.
  bool noise_shaping = true;
  // The denoise mode's controls, as zp_set_attenuation_limit and zp_set_strength.
  double attenuation_limit_db = ZP_DEFAULT_ATTENUATION_LIMIT_DB;
  double strength = ZP_DEFAULT_STRENGTH;
  FormatWish format;
  double bitrate_kbps = 0.0;  // --bitrate for lossy outputs; 0: the input's
  bool force = false;
  bool skip_existing = false;  // an input whose output exists counts as done
  unsigned jobs = 0;  // 0: one per core
  Verbosity verbosity = Verbosity::normal;
};

// Either options to run with, or a status to end with at once (0 after
// --help or --version, 2 on a usage error) and the text to print: to
// standard output for status 0, standard error otherwise.
struct ParsedCommandLine {
  Options options;
  std::optional<int> exit_status;
  std::string text;
};

ParsedCommandLine parse_command_line(int argc, char** argv);

std::string help_text();

}  // namespace zp::cli
