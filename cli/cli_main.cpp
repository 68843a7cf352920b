// Help and version go to standard output with status 0; usage errors to
// standard error with status 2; everything else is the batch's.
#include "cli/cli_main.h"

#include <cstdio>

#include "cli/batch.h"
#include "cli/options.h"

namespace zp::cli {

int run_cli(int argc, char** argv) {
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  if (parsed.exit_status) {
    std::fputs(parsed.text.c_str(), *parsed.exit_status == 0 ? stdout : stderr);
    return *parsed.exit_status;
  }
  return run_batch(parsed.options);
}

}  // namespace zp::cli
