// The `zerophase` program as a function, so the entry point stays one line.
#pragma once

namespace zp::cli {

// Reads the command line, runs the batch, returns the exit status.
int run_cli(int argc, char** argv);

}  // namespace zp::cli
