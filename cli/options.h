// The command line of `zerophase`: what it asks for, read with getopt_long,
// and the help text. Owns no file and runs nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capi/processor_settings.h"
#include "cli/formats.h"

namespace zp::cli {

enum class Verbosity { quiet, normal, verbose };

struct Options {
  std::vector<std::string> inputs;  // "-" is standard input
  std::string output;               // -o: one input's output ("-": standard output)
  std::string directory;            // -d: folder for every output
  // Every channel's processor: -m (the suppressor by default; rule is the
  // plain rule), -r (lag1, the rule that did better on the demo's speech),
  // -n (noise shaping, in the rule mode only; on by default, for the rumble
  // and hiss of real rooms), --attenuation-limit and --strength.
  ProcessorSettings processing{.mode = ZP_MODE_DENOISE, .noise_shaping = true};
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
