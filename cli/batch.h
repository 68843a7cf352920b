// A run of the tool over its inputs: plans the outputs, processes the inputs
// on up to -j threads (one input's failure does not stop the others), and
// reports each failure and a summary. Owns the threads; one file's work is
// process_file's.
#pragma once

#include "cli/options.h"

namespace zp::cli {

// Exit status: 0 when every input was processed, 1 otherwise.
int run_batch(const Options& options);

}  // namespace zp::cli
