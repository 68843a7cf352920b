// One input to one output: open, check, choose the output format, write to
// a temporary file (or standard output), process, close, rename. Owns the
// two files for the time of the call; the sample loop is denoise's.
#pragma once

#include <cstddef>
#include <string>

#include "cli/options.h"
#include "cli/output_plan.h"
#include "cli/progress.h"
#include "cli/temporary_files.h"

namespace zp::cli {

// What happened to one input.
struct FileResult {
  std::string failure;  // the reason, empty on success
  std::string report;   // the -v line on success
  std::string warning;  // a line shown whatever the verbosity (a cut input processed as far as it goes)
};

// An input as messages name it: its path, or "standard input" for "-".
std::string display_name(const std::string& input);

// Processes one planned input; its channels share up to `channel_threads`
// threads (denoise).
FileResult process_file(const Plan& plan, const Options& options, TemporaryFiles& temporary_files,
                        Progress& progress, std::size_t slot, unsigned channel_threads);

}  // namespace zp::cli
